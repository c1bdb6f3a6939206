#pragma once
// Keys of format-1 archives: an MD5-stretched AES-128 key and CBC IV, both derived from the
// password alone (every entry uses the same pair), and the password check against the
// container header.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/cipher.h"
#include "engine/legacy/legacy_format.h"
#include "platform/status.h"

namespace sc::legacy {

inline constexpr std::size_t kKeySize = 16;
inline constexpr std::size_t kIvSize = 16;

// Iteration factors above this are refused before any derivation: a hostile header could
// otherwise demand 43 billion hash rounds.
inline constexpr std::uint32_t kMaxIterationFactor = 50000;

// `password` is the password's bytes without terminator. Version 110 and later stretch the key
// with 10 x factor rounds. 0, or DTWERR_SC_HASH.
[[nodiscard]] Status Md5StretchKey(std::string_view password, std::uint16_t version,
                                   std::uint32_t factor, std::span<std::uint8_t, kKeySize> key);

// Version 110 and later stretch the IV with `factor` rounds (not 10 x factor). 0, or
// DTWERR_SC_HASH.
[[nodiscard]] Status Md5StretchIv(std::string_view password, std::uint16_t version,
                                  std::uint32_t factor, std::span<std::uint8_t, kIvSize> iv);

// The adapter of a stored `algorithm` as this reader knows it: only AES-128, else nullptr.
const CipherAdapter* LegacyCipher(std::uint16_t algorithm) noexcept;

// A key object for one direction through the adapter of `algorithm`. DTWERR_SC_BAD_ALGORITHM
// for an algorithm without adapter, DTWERR_SC_KEY_SIZE when the adapter's key is longer than 32
// bytes, DTWERR_SC_KEY when the object cannot be made.
[[nodiscard]] Status MakeLegacyKey(std::uint16_t algorithm, std::span<const std::uint8_t> key,
                                   bool encrypt, CipherKeyPtr& out);

// 0 when `password` opens the archive of `header`; DTWERR_SC_PASSWORD when the check value
// differs; the key errors of MakeLegacyKey; DTWERR_SC_CRYPT when encryption fails.
[[nodiscard]] Status CheckLegacyPassword(std::string_view password, const ContainerHeader& header);
// The same check with the key Md5StretchKey made for the header.
[[nodiscard]] Status CheckLegacyPassword(std::span<const std::uint8_t, kKeySize> key,
                                         const ContainerHeader& header);

}  // namespace sc::legacy
