#pragma once
// Password-based key derivation. Pkcs5Derive has the shape of PBKDF2 but is its own function:
// the PRF is the plain hash H(P || X), block indexes are little-endian, and the password bytes P
// are prepared by Pkcs5PasswordKey. Archives depend on every one of these details.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/status.h"

namespace sc {

// The hash of a derivation, chosen by each caller.
enum class Pkcs5Hash : int {
    kSha1 = 1,    // 20-byte digest
    kSha512 = 2,  // 64-byte digest
};
#if defined(SC_FUZZ_CHEAP_KDF)
// Fuzz builds only: a fuzz target would otherwise spend nearly all its time deriving keys. Its
// seed files are made for these counts. The knob is refused anywhere but in a sanitized clang
// build, so no release can be built with it.
#if !defined(__clang__)
#error "SC_FUZZ_CHEAP_KDF belongs to the clang fuzz build"
#elif !__has_feature(address_sanitizer)
#error "SC_FUZZ_CHEAP_KDF belongs to the sanitized fuzz build"
#endif
inline constexpr std::uint32_t PKCS5_PASSWORD_ITERATIONS = 3;
inline constexpr std::uint32_t SHA1_STRETCH_MAX_FACTOR = 1;
#else
inline constexpr std::uint32_t PKCS5_PASSWORD_ITERATIONS = 30000;
inline constexpr std::uint32_t SHA1_STRETCH_MAX_FACTOR = UINT32_MAX;  // no limit
#endif
inline constexpr std::size_t PKCS5_MAX_DIGEST = 64;

// Digest size of `hash`: 20 or 64; 0 for a value that names no hash.
[[nodiscard]] std::size_t Pkcs5DigestSize(Pkcs5Hash hash) noexcept;

// out = H(P || X); out holds Pkcs5DigestSize(hash) bytes. Nothing is written for a value that
// names no hash.
void Pkcs5Prf(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength, const std::uint8_t* x,
              std::size_t xLength, std::uint8_t* out) noexcept;

// Block i (from 1) of the derivation into out (one digest). 0 or -30051; -30067 for a value
// that names no hash.
[[nodiscard]] Status Pkcs5Block(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength,
                                const std::uint8_t* salt, std::size_t saltLength,
                                std::uint32_t iterations, std::uint32_t index,
                                std::uint8_t* out) noexcept;

// dkLength bytes of derived key into out. 0 or the first failing block's code; -30067 for a
// value that names no hash.
[[nodiscard]] Status Pkcs5Derive(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength,
                                 const std::uint8_t* salt, std::size_t saltLength,
                                 std::uint32_t iterations, std::uint8_t* out,
                                 std::size_t dkLength) noexcept;

// Key from a zero-terminated Windows-1252 password: P is its UTF-16LE text with the terminating
// zero unit (2 x (characters + 1) bytes), 30000 iterations. Passwords of more than 259 characters
// do not fit the 260-unit conversion buffer; P is then the password's own bytes without the
// terminator. 0; -1 no password, -2 no salt, -3 salt length 0, -4 no out, -5 out length 0,
// -30051 out of memory, -30067 for a value that names no hash.
[[nodiscard]] Status Pkcs5PasswordKey(Pkcs5Hash hash, const char* password,
                                      const std::uint8_t* salt, std::size_t saltLength,
                                      std::uint8_t* out, std::size_t outLength) noexcept;

// Password key of AES-128 archives: 16 key bytes from the first 32 password bytes (Windows-1252,
// no terminator), the archive's 16-byte IV field and its iteration factor (10 x factor rounds;
// the factor is capped at SHA1_STRETCH_MAX_FACTOR).
void Sha1StretchKey(std::string_view password, std::span<const std::uint8_t, 16> iv,
                    std::uint32_t iterationFactor, std::span<std::uint8_t, 16> key) noexcept;

}  // namespace sc
