#include "engine/legacy/legacy_keys.h"

#include <cstring>

#include "crypto/hash.h"
#include "platform/secure_memory.h"

namespace sc::legacy {
namespace {

// "Ironvault" and seven zero bytes, encrypted in ECB under the password key.
constexpr std::uint8_t kCheckPlaintext[kCheckValueSize] = {'I', 'r', 'o', 'n', 'v', 'a', 'u', 'l',
                                                           't', 0,   0,   0,   0,   0,   0,   0};

// Wipes the bytes it guards on every way out.
class Wiper {
  public:
    Wiper(void* data, std::size_t size) noexcept : data_(data), size_(size) {}
    Wiper(const Wiper&) = delete;
    Wiper& operator=(const Wiper&) = delete;
    ~Wiper() { SecureZero(data_, size_); }

  private:
    void* data_;
    std::size_t size_;
};

bool Md5(const void* data, std::size_t length, std::uint8_t* out) {
    return Md5Digest(data, length, out) == 0;
}

}  // namespace

Status Md5StretchKey(std::string_view password, std::uint16_t version, std::uint32_t factor,
                     std::span<std::uint8_t, kKeySize> key) {
    std::uint8_t b[32] = {};
    Wiper wipe(b, sizeof b);
    if (!Md5(password.data(), password.size(), b) || !Md5(b, 16, b + 16)) return DTWERR_SC_HASH;
    if (version >= kStretchedVersion) {
        const std::uint64_t rounds = 10ULL * factor;
        for (std::uint64_t i = 0; i < rounds; ++i) {
            if (!Md5(b, 32, b) || !Md5(b, 16, b + 16)) return DTWERR_SC_HASH;
        }
    }
    std::memcpy(key.data(), b, kKeySize);
    return DTWERR_OK;
}

Status Md5StretchIv(std::string_view password, std::uint16_t version, std::uint32_t factor,
                    std::span<std::uint8_t, kIvSize> iv) {
    std::uint8_t p[16] = {};
    std::uint8_t q[16] = {};
    Wiper wipeP(p, sizeof p);
    Wiper wipeQ(q, sizeof q);
    if (!Md5(password.data(), password.size(), p) || !Md5(p, 16, q)) return DTWERR_SC_HASH;
    if (version >= kStretchedVersion) {
        for (std::uint32_t i = 0; i < factor; ++i) {
            if (!Md5(q, 16, p) || !Md5(p, 16, q)) return DTWERR_SC_HASH;
        }
    }
    std::memcpy(iv.data(), q, kIvSize);
    return DTWERR_OK;
}

const CipherAdapter* LegacyCipher(std::uint16_t algorithm) noexcept {
    return AlgorithmFromStored(algorithm) == Algorithm::kAes128 ? CipherFind(Algorithm::kAes128)
                                                                : nullptr;
}

Status MakeLegacyKey(std::uint16_t algorithm, std::span<const std::uint8_t> key, bool encrypt,
                     CipherKeyPtr& out) {
    const CipherAdapter* adapter = LegacyCipher(algorithm);
    if (adapter == nullptr) return DTWERR_SC_BAD_ALGORITHM;
    int length = 0;
    if (adapter->CipherKeyLength(&length) != 0) return DTWERR_SC_KEY;
    if (length > AES_MAX_KEY_BYTES) return DTWERR_SC_KEY_SIZE;
    if (length < 0 || static_cast<std::size_t>(length) > key.size()) return DTWERR_SC_KEY;

    const std::uint32_t flags = CipherKeyFlags(adapter->Algorithm(), encrypt);
    std::uint8_t blob[AES_MAX_KEY_BYTES] = {};
    Wiper wipe(blob, sizeof blob);
    if (adapter->CipherPrepareKey(key.data(), length, flags, blob) != 0) return DTWERR_SC_KEY;
    CipherKeyObject* object = nullptr;
    if (adapter->CipherCreateKey(blob, length, flags, &object) != 0 || object == nullptr) {
        return DTWERR_SC_KEY;
    }
    out.reset(object);
    return DTWERR_OK;
}

Status CheckLegacyPassword(std::string_view password, const ContainerHeader& header) {
    std::uint8_t key[kKeySize] = {};
    Wiper wipe(key, sizeof key);
    const Status status = Md5StretchKey(password, header.version, header.iterationFactor, key);
    if (status != DTWERR_OK) return status;
    return CheckLegacyPassword(std::span<const std::uint8_t, kKeySize>(key), header);
}

Status CheckLegacyPassword(std::span<const std::uint8_t, kKeySize> key,
                           const ContainerHeader& header) {
    CipherKeyPtr object;
    const Status status = MakeLegacyKey(header.algorithm, key, true, object);
    if (status != DTWERR_OK) return status;

    std::uint8_t check[kCheckValueSize] = {};
    if (LegacyCipher(header.algorithm)
            ->CipherCrypt(object.get(), kCheckPlaintext, check, sizeof check, CIPHER_MODE_ECB,
                          nullptr) != 0) {
        return DTWERR_SC_CRYPT;
    }
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < kCheckValueSize; ++i) diff |= check[i] ^ header.checkValue[i];
    return diff == 0 ? DTWERR_OK : DTWERR_SC_PASSWORD;
}

}  // namespace sc::legacy
