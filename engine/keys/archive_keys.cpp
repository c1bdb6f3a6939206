#include "engine/archive_keys.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "crypto/pkcs5.h"
#include "crypto/random.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

constexpr char kFnUtil[] = "SCUtilArchive";

// Key bytes that are wiped when they go out of scope.
template <std::size_t N>
struct SecretBytes {
    std::array<std::uint8_t, N> bytes{};
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { SecureZero(bytes.data(), bytes.size()); }
};

// The adapter that serves a key object: its algorithm is the low byte of its flags.
const CipherAdapter* AdapterOf(const CipherKeyObject* key) {
    if (key == nullptr) return nullptr;
    const std::optional<Algorithm> algorithm = KeyAlgorithm(*key);
    return algorithm ? CipherFind(*algorithm) : nullptr;
}

Status CbcWithIv(const CipherKeyObject* key, std::span<const std::uint8_t, 16> iv,
                 const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    const CipherAdapter* adapter = AdapterOf(key);
    if (adapter == nullptr) return DTWERR_SC_CRYPT;
    std::uint8_t chain[16];
    std::memcpy(chain, iv.data(), sizeof chain);
    const Status status = adapter->CipherCrypt(key, in, out, length, CIPHER_MODE_CBC, chain);
    SecureZero(chain, sizeof chain);
    return status == DTWERR_OK ? DTWERR_OK : DTWERR_SC_CRYPT;
}

}  // namespace

void ReleaseKey(CipherKeyObject* key) noexcept {
    CipherReleaseKey(key);
}

void ReleaseKeySlots(ContentKeySlots& slots) noexcept {
    ReleaseKey(slots.encrypt);
    ReleaseKey(slots.decrypt);
    slots.encrypt = nullptr;
    slots.decrypt = nullptr;
}

Status ArchiveKeyLength(Algorithm algorithm, int& length) {
    const CipherAdapter* adapter = CipherFind(algorithm);
    if (adapter == nullptr) return DTWERR_SC_BAD_ALGORITHM;
    int n = 0;
    if (adapter->CipherKeyLength(&n) != DTWERR_OK || n <= 0) return DTWERR_SC_KEY;
    if (n > 32) return DTWERR_SC_KEY_SIZE;
    length = n;
    return DTWERR_OK;
}

Status DerivePasswordKey(Algorithm algorithm, const char* password,
                         std::span<const std::uint8_t, 16> keyWrapIv, std::uint32_t iterationFactor,
                         std::array<std::uint8_t, 32>& key, int& length) {
    int n = 0;
    if (const Status status = ArchiveKeyLength(algorithm, n); status != DTWERR_OK) return status;
    const char* text = password != nullptr ? password : "";
    key.fill(0);
    if (algorithm == Algorithm::kAes128) {
        Sha1StretchKey(text, keyWrapIv, iterationFactor,
                       std::span<std::uint8_t, 16>(key.data(), 16));
    } else {
        static constexpr std::uint8_t kZeroSalt[16] = {};
        if (Pkcs5PasswordKey(Pkcs5Hash::kSha512, text, kZeroSalt, sizeof kZeroSalt, key.data(),
                             static_cast<std::size_t>(n)) != DTWERR_OK) {
            SecureZero(key.data(), key.size());
            return DTWERR_SC_KDF;
        }
    }
    length = n;
    return DTWERR_OK;
}

Status MakePasswordKeys(Algorithm algorithm, const char* password,
                        std::span<const std::uint8_t, 16> keyWrapIv, std::uint32_t iterationFactor,
                        KeyPair& out) {
    SecretBytes<32> key;
    int length = 0;
    if (const Status status =
            DerivePasswordKey(algorithm, password, keyWrapIv, iterationFactor, key.bytes, length);
        status != DTWERR_OK) {
        return status;
    }
    const CipherAdapter& adapter = *CipherFind(algorithm);
    const std::span<const std::uint8_t> bytes(key.bytes.data(), static_cast<std::size_t>(length));
    KeyPair pair;
    if (CipherCreateKey(adapter, bytes, CipherKeyFlags(algorithm, true), pair.encrypt) !=
            DTWERR_OK ||
        CipherCreateKey(adapter, bytes, CipherKeyFlags(algorithm, false), pair.decrypt) !=
            DTWERR_OK) {
        return DTWERR_SC_KEY;
    }
    out = std::move(pair);
    return DTWERR_OK;
}

Status WrapDataKey(const KeyPair& passwordKeys, std::span<const std::uint8_t, 16> keyWrapIv,
                   std::span<const std::uint8_t, kDataKeySize> in,
                   std::span<std::uint8_t, kDataKeySize> out) {
    return CbcWithIv(passwordKeys.encrypt.get(), keyWrapIv, in.data(), out.data(), kDataKeySize);
}

Status UnwrapDataKey(const KeyPair& passwordKeys, std::span<const std::uint8_t, 16> keyWrapIv,
                     std::span<const std::uint8_t, kDataKeySize> in,
                     std::span<std::uint8_t, kDataKeySize> out) {
    return CbcWithIv(passwordKeys.decrypt.get(), keyWrapIv, in.data(), out.data(), kDataKeySize);
}

Status MakeContentKeys(Algorithm algorithm, std::span<const std::uint8_t, kDataKeySize> dataKey,
                       ContentKeySlots& slots) {
    ReleaseKeySlots(slots);
    int length = 0;
    if (const Status status = ArchiveKeyLength(algorithm, length); status != DTWERR_OK) {
        return status;
    }
    const CipherAdapter& adapter = *CipherFind(algorithm);
    const auto bytes = dataKey.first(static_cast<std::size_t>(length));
    CipherKeyPtr encrypt;
    CipherKeyPtr decrypt;
    if (CipherCreateKey(adapter, bytes, CipherKeyFlags(algorithm, true), encrypt) != DTWERR_OK ||
        CipherCreateKey(adapter, bytes, CipherKeyFlags(algorithm, false), decrypt) != DTWERR_OK) {
        return DTWERR_SC_KEY;
    }
    slots.encrypt = encrypt.release();
    slots.decrypt = decrypt.release();
    return DTWERR_OK;
}

Status LoadContentKeys(const ArchiveHeader& header, const char* password, ContentKeySlots& slots) {
    ReleaseKeySlots(slots);
    const std::optional<Algorithm> algorithm = AlgorithmFromStored(header.algorithm);
    if (!algorithm) return DTWERR_SC_BAD_ALGORITHM;
    KeyPair passwordKeys;
    if (const Status status = MakePasswordKeys(*algorithm, password, header.keyWrapIv,
                                               header.iterationFactor, passwordKeys);
        status != DTWERR_OK) {
        return status;
    }
    SecretBytes<kDataKeySize> dataKey;
    if (UnwrapDataKey(passwordKeys, header.keyWrapIv, header.wrappedKey, dataKey.bytes) !=
        DTWERR_OK) {
        return DTWERR_SC_CRYPT;
    }
    return MakeContentKeys(*algorithm, dataKey.bytes, slots);
}

Status ComputeCheckValue(const CipherKeyObject* contentEncrypt,
                         std::span<std::uint8_t, kCheckValueSize> out) {
    const CipherAdapter* adapter = AdapterOf(contentEncrypt);
    if (adapter == nullptr) return DTWERR_SC_CRYPT;
    std::uint8_t block[kCheckValueSize] = {};
    std::memcpy(block, kCheckText, sizeof kCheckText - 1);
    const Status status = adapter->CipherCrypt(contentEncrypt, block, out.data(), sizeof block,
                                               CIPHER_MODE_ECB, nullptr);
    return status == DTWERR_OK ? DTWERR_OK : DTWERR_SC_CRYPT;
}

Status CryptZeroIv(const CipherKeyObject* key, std::span<const std::uint8_t> in,
                   std::span<std::uint8_t> out) {
    if (in.size() != out.size()) return DTWERR_SC_CRYPT;
    if (in.empty()) return DTWERR_OK;
    static constexpr std::uint8_t kZeroIv[16] = {};
    return CbcWithIv(key, kZeroIv, in.data(), out.data(), in.size());
}

namespace {

void SetEngineWarmup() {
    static std::once_flag warmup;
    std::call_once(warmup, [] { srnd::SetWarmupSeconds(1); });
}

}  // namespace

Status EngineRandom(std::span<std::uint8_t> out) {
    SetEngineWarmup();
    return srnd::Generate(out);
}

EngineRandomWarmup::Duration::Duration() {
    SetEngineWarmup();
}

EngineRandomWarmup::EngineRandomWarmup() = default;

std::array<char, 26> FormatArchiveIdentifier(std::span<const std::uint8_t, 16> guid) {
    const std::uint8_t* g = guid.data();
    char tail[9] = {};
    std::memcpy(tail, g + 8, 8);  // "%8.8s" stops at the first zero byte
    char text[32] = {};
    std::snprintf(text, sizeof text, "%8.8X%4.4X%4.4X%8.8s ", static_cast<unsigned>(LoadLe32(g)),
                  static_cast<unsigned>(LoadLe16(g + 4)), static_cast<unsigned>(LoadLe16(g + 6)),
                  tail);
    std::array<char, 26> out{};
    std::memcpy(out.data(), text, std::min(std::strlen(text), out.size() - 1));
    return out;
}

Status NewArchiveIdentifier(std::array<char, 26>& out) {
    std::uint8_t guid[16];
    if (const Status status = EngineRandom(guid); status != DTWERR_OK) return status;
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);  // version 4 (third field)
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    out = FormatArchiveIdentifier(guid);
    return DTWERR_OK;
}

Status EncryptArchiveData(std::optional<Algorithm> algorithm, const std::uint8_t* data,
                          std::size_t length, const char* password, CipherKeyObject*& keySlot,
                          std::uint8_t iv[16], std::uint8_t* out, std::size_t& outLength) {
    if (length > kChunkSize) return kUtilBadLength;
    const std::size_t rounded = (length + 15) & ~static_cast<std::size_t>(15);
    if (rounded > kChunkSize) return kUtilBadLength;
    if (outLength < rounded) {
        outLength = rounded;
        return kUtilOutTooSmall;
    }
    if (iv == nullptr || (length > 0 && data == nullptr) || (rounded > 0 && out == nullptr)) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    // The rounding bytes are zeros.
    SecureBuffer buffer(rounded);
    if (length > 0) std::memcpy(buffer.data(), data, length);

    if (keySlot == nullptr) {
        KeyPair keys;
        const Status status =
            algorithm
                ? MakePasswordKeys(*algorithm, password, std::span<const std::uint8_t, 16>(iv, 16),
                                   kIterationFactor, keys)
                : DTWERR_SC_BAD_ALGORITHM;
        if (status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtil, 116, status, "Error creating a key value");
            return status;
        }
        keySlot = keys.encrypt.release();
    }
    const CipherAdapter* adapter = AdapterOf(keySlot);
    if (adapter == nullptr || adapter->CipherCrypt(keySlot, buffer.data(), buffer.data(), rounded,
                                                   CIPHER_MODE_CBC, iv) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnUtil, 134, DTWERR_SC_CRYPT, "Error enryption data");
        return DTWERR_SC_CRYPT;
    }
    if (rounded > 0) std::memcpy(out, buffer.data(), rounded);
    outLength = rounded;
    return DTWERR_OK;
}

Status DecryptArchiveData(std::optional<Algorithm> algorithm, const std::uint8_t* data,
                          std::size_t length, const char* password, CipherKeyObject*& keySlot,
                          std::uint8_t iv[16], std::uint8_t* out, std::size_t copyLength) {
    // Copying more than was decrypted would hand out stale buffer bytes.
    if (length % 16 != 0 || length > kChunkSize || copyLength > length) return kUtilBadLength;
    if (iv == nullptr || (length > 0 && data == nullptr) || (copyLength > 0 && out == nullptr)) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    SecureBuffer buffer(length);
    if (length > 0) std::memcpy(buffer.data(), data, length);

    if (keySlot == nullptr) {
        KeyPair keys;
        const Status status =
            algorithm
                ? MakePasswordKeys(*algorithm, password, std::span<const std::uint8_t, 16>(iv, 16),
                                   kIterationFactor, keys)
                : DTWERR_SC_BAD_ALGORITHM;
        if (status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtil, 187, status, "Error creating a key value");
            return status;
        }
        keySlot = keys.decrypt.release();
    }
    const CipherAdapter* adapter = AdapterOf(keySlot);
    if (adapter == nullptr || adapter->CipherCrypt(keySlot, buffer.data(), buffer.data(), length,
                                                   CIPHER_MODE_CBC, iv) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnUtil, 204, DTWERR_SC_CRYPT, "Error enryption data");
        return DTWERR_SC_CRYPT;
    }
    if (copyLength > 0) std::memcpy(out, buffer.data(), copyLength);
    return DTWERR_OK;
}

}  // namespace sc
