#pragma once
// Cipher adapters: the engine reaches AES only through the adapter of an archive's algorithm
// identifier, found with CipherFind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/aes.h"
#include "platform/status.h"

namespace sc {

// An archive's cipher. The numbers are the ones stored in archive and history headers and in
// the settings; AlgorithmFromStored is the only way from such a number to an Algorithm.
enum class Algorithm : int { kAes128 = 14, kAes256 = 15 };

// The algorithm a stored number names, or nothing for a number this build does not know.
constexpr std::optional<Algorithm> AlgorithmFromStored(int stored) noexcept {
    switch (stored) {
        case static_cast<int>(Algorithm::kAes128):
            return Algorithm::kAes128;
        case static_cast<int>(Algorithm::kAes256):
            return Algorithm::kAes256;
        default:
            return std::nullopt;
    }
}

// The number stored for `algorithm`.
constexpr int StoredValue(Algorithm algorithm) noexcept {
    return static_cast<int>(algorithm);
}

// Key object flags: algorithm identifier in the low byte, one direction bit, and 0x4000 which
// the engine always sets. The adapters read only CIPHER_KEY_ENCRYPT.
inline constexpr std::uint32_t CIPHER_KEY_DECRYPT = 0x0100;
inline constexpr std::uint32_t CIPHER_KEY_ENCRYPT = 0x0200;
inline constexpr std::uint32_t CIPHER_KEY_ALWAYS = 0x4000;

// The flags the engine passes for a key object of `algorithm`.
constexpr std::uint32_t CipherKeyFlags(Algorithm algorithm, bool encrypt) noexcept {
    return (static_cast<std::uint32_t>(StoredValue(algorithm)) & 0xFFu) | CIPHER_KEY_ALWAYS |
           (encrypt ? CIPHER_KEY_ENCRYPT : CIPHER_KEY_DECRYPT);
}

// Local results of the adapters (no status names).
inline constexpr Status CIPHER_BAD_OBJECT = -1;      // key object not readable
inline constexpr Status CIPHER_BAD_KEY_LENGTH = -2;  // key length is not the adapter's
inline constexpr Status CIPHER_BAD_LENGTH = -5;      // length not a multiple of 16, or no buffer
inline constexpr Status CIPHER_BAD_IV = -6;          // chaining mode without an iv buffer

// A key for one direction. Created by CipherCreateKey (heap, zero-filled), released by
// CipherDestroyKey, which wipes it.
struct CipherKeyObject {
    std::uint32_t flags = 0;
    std::uint32_t encrypt = 0;  // 1 when flags has CIPHER_KEY_ENCRYPT
    AesKey aes;
};

// One stream of CipherEncryptCbcStreams; iv holds the chaining value, updated on return.
struct CipherCbcStream {
    const std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    std::size_t length = 0;
    std::uint8_t* iv = nullptr;
};

class CipherAdapter {
  public:
    constexpr CipherAdapter(sc::Algorithm algorithm, int keyLength) noexcept
        : algorithm_(algorithm), keyLength_(keyLength) {}

    constexpr sc::Algorithm Algorithm() const noexcept { return algorithm_; }

    // 0; writes 16 or 32.
    [[nodiscard]] Status CipherKeyLength(int* out) const;

    // 0; -2 if `length` is not the adapter's key length (no object is made); -30051 when
    // allocation fails. The object's direction comes from CIPHER_KEY_ENCRYPT in `flags`.
    [[nodiscard]] Status CipherCreateKey(const std::uint8_t* key, int length, std::uint32_t flags,
                                         CipherKeyObject** out) const;

    // 0; -30079 for a null object. Wipes and frees the object.
    [[nodiscard]] Status CipherDestroyKey(CipherKeyObject* object) const;

    // 0; copies `length` bytes of material unchanged into `blob`.
    [[nodiscard]] Status CipherPrepareKey(const std::uint8_t* material, int length,
                                          std::uint32_t flags, std::uint8_t* blob) const;

    // Encrypts or decrypts (by the object's direction) `length` bytes from `in` to `out` (may be
    // the same buffer). 0 on success; -1 null object; -6 null iv in CBC; -5 length not a multiple
    // of 16 or a null in/out with length > 0; -30061 unknown mode. In CBC, iv is the chaining
    // value and on return holds the last ciphertext block, so consecutive calls with the same
    // iv buffer continue one stream. ECB ignores iv. A failing call writes nothing.
    [[nodiscard]] Status CipherCrypt(const CipherKeyObject* object, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t length, int mode,
                                     std::uint8_t* iv) const;

    // The batch form of CBC encryption (CipherCrypt with CIPHER_MODE_CBC on an encrypting
    // object, once per stream): every stream is encrypted as its own CBC stream, the streams
    // side by side where the CPU gains from it. Each stream's `length` is in bytes; in/out may be
    // the same buffer, streams must not overlap each other. 0 on success; -1 null object or a
    // decrypting one; -6 a stream without iv; -5 a length not a multiple of 16, or a null in/out
    // with length > 0, or a null list with count > 0. A failing call writes nothing.
    [[nodiscard]] Status CipherEncryptCbcStreams(const CipherKeyObject* object,
                                                 CipherCbcStream* streams, int count) const;

  private:
    sc::Algorithm algorithm_;
    int keyLength_;
};

// The adapter of an algorithm. A stored number that names none (AlgorithmFromStored gives
// nothing) has no adapter; the engine reports DTWERR_SC_BAD_ALGORITHM then.
const CipherAdapter* CipherFind(Algorithm algorithm) noexcept;

// The algorithm a key object was made for: the low byte of its flags; nothing for a flags value
// that names none.
constexpr std::optional<Algorithm> KeyAlgorithm(const CipherKeyObject& object) noexcept {
    return AlgorithmFromStored(static_cast<int>(object.flags & 0xFFu));
}

// Wipes and frees a key object made by any adapter; ignores null.
void CipherReleaseKey(CipherKeyObject* object) noexcept;

struct CipherKeyDeleter {
    void operator()(CipherKeyObject* object) const noexcept { CipherReleaseKey(object); }
};
// Sole owner of a key object.
using CipherKeyPtr = std::unique_ptr<CipherKeyObject, CipherKeyDeleter>;

// CipherCreateKey into an owner. Same results; `out` is reset only on success.
[[nodiscard]] Status CipherCreateKey(const CipherAdapter& adapter,
                                     std::span<const std::uint8_t> key, std::uint32_t flags,
                                     CipherKeyPtr& out);

}  // namespace sc
