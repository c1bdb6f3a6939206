#include "crypto/cipher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/secure_memory.h"

namespace sc {
namespace {

constexpr CipherAdapter kAes128(Algorithm::kAes128, 16);
constexpr CipherAdapter kAes256(Algorithm::kAes256, 32);

}  // namespace

Status CipherAdapter::CipherKeyLength(int* out) const {
    if (out == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    *out = keyLength_;
    return DTWERR_OK;
}

Status CipherAdapter::CipherCreateKey(const std::uint8_t* key, int length, std::uint32_t flags,
                                      CipherKeyObject** out) const {
    if (out == nullptr) return DTWERR_BAD_HANDLE;
    if (key == nullptr || length != keyLength_) return CIPHER_BAD_KEY_LENGTH;
    auto* object = new (std::nothrow) CipherKeyObject{};
    if (object == nullptr) return DTWERR_NO_MEMORY;
    object->flags = flags;
    object->encrypt = (flags & CIPHER_KEY_ENCRYPT) != 0 ? 1 : 0;
    // Cannot fail: the object exists, the direction is 0 or 1 and the length is the adapter's.
    (void)AesSetKey(&object->aes, object->encrypt == 1 ? AES_DIR_ENCRYPT : AES_DIR_DECRYPT,
                    length * 8, key);
    *out = object;
    return DTWERR_OK;
}

Status CipherAdapter::CipherDestroyKey(CipherKeyObject* object) const {
    if (object == nullptr) return DTWERR_BAD_HANDLE;
    CipherReleaseKey(object);
    return DTWERR_OK;
}

Status CipherAdapter::CipherPrepareKey(const std::uint8_t* material, int length,
                                       std::uint32_t /*flags*/, std::uint8_t* blob) const {
    if (length < 0 || (length > 0 && (material == nullptr || blob == nullptr))) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    if (length > 0) std::memmove(blob, material, static_cast<std::size_t>(length));
    return DTWERR_OK;
}

Status CipherAdapter::CipherCrypt(const CipherKeyObject* object, const std::uint8_t* in,
                                  std::uint8_t* out, std::size_t length, int mode,
                                  std::uint8_t* iv) const {
    if (object == nullptr) return CIPHER_BAD_OBJECT;
    if (mode != CIPHER_MODE_ECB && iv == nullptr) return CIPHER_BAD_IV;
    if (mode != CIPHER_MODE_ECB && mode != CIPHER_MODE_CBC) return DTWERR_BAD_MODE;
    if (length % AES_BLOCK_SIZE != 0) return CIPHER_BAD_LENGTH;
    if (length == 0) return DTWERR_OK;
    // A missing buffer would otherwise pass as success having done nothing.
    if (in == nullptr || out == nullptr) return CIPHER_BAD_LENGTH;

    AesChain chain;
    (void)AesStartChain(&chain, mode, mode == CIPHER_MODE_CBC ? iv : nullptr);
    const auto bits = static_cast<std::int64_t>(length) * 8;
    if (object->encrypt == 1) {
        (void)AesEncryptBlocks(&chain, &object->aes, in, bits, out);
    } else {
        (void)AesDecryptBlocks(&chain, &object->aes, in, bits, out);
    }
    if (mode == CIPHER_MODE_CBC) std::memcpy(iv, chain.iv, AES_BLOCK_SIZE);
    SecureZero(&chain, sizeof chain);
    return DTWERR_OK;
}

Status CipherAdapter::CipherEncryptCbcStreams(const CipherKeyObject* object,
                                              CipherCbcStream* streams, int count) const {
    if (object == nullptr || object->encrypt != 1) return CIPHER_BAD_OBJECT;
    if (count < 0 || (streams == nullptr && count > 0)) return CIPHER_BAD_LENGTH;
    for (int i = 0; i < count; ++i) {
        const CipherCbcStream& stream = streams[i];
        if (stream.iv == nullptr) return CIPHER_BAD_IV;
        if (stream.length % AES_BLOCK_SIZE != 0) return CIPHER_BAD_LENGTH;
        if (stream.length > 0 && (stream.in == nullptr || stream.out == nullptr)) {
            return CIPHER_BAD_LENGTH;
        }
    }
    // The core's lanes, a group at a time: no allocation, whatever the count.
    CbcStream group[AES_CBC_LANES];
    for (int first = 0; first < count; first += AES_CBC_LANES) {
        const int n = std::min(count - first, AES_CBC_LANES);
        for (int i = 0; i < n; ++i) {
            const CipherCbcStream& stream = streams[first + i];
            group[i] = CbcStream{stream.iv, stream.in, stream.out,
                                 static_cast<std::int64_t>(stream.length / AES_BLOCK_SIZE)};
        }
        (void)AesCbcEncryptStreams(&object->aes, group, n);
    }
    return DTWERR_OK;
}

const CipherAdapter* CipherFind(Algorithm algorithm) noexcept {
    switch (algorithm) {
        case Algorithm::kAes128:
            return &kAes128;
        case Algorithm::kAes256:
            return &kAes256;
    }
    return nullptr;
}

void CipherReleaseKey(CipherKeyObject* object) noexcept {
    if (object == nullptr) return;
    SecureZero(object, sizeof *object);
    delete object;
}

Status CipherCreateKey(const CipherAdapter& adapter, std::span<const std::uint8_t> key,
                       std::uint32_t flags, CipherKeyPtr& out) {
    if (key.size() > AES_MAX_KEY_BYTES) return CIPHER_BAD_KEY_LENGTH;
    CipherKeyObject* object = nullptr;
    const Status status =
        adapter.CipherCreateKey(key.data(), static_cast<int>(key.size()), flags, &object);
    if (status == DTWERR_OK) out.reset(object);
    return status;
}

}  // namespace sc
