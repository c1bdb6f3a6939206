#pragma once
// Compression functions and initial values, for code that hashes many messages of one fixed
// shape and reuses a precomputed padded block (the key derivation loop).
#include <string.h>

#include <cstddef>
#include <cstdint>

namespace sc::hash_detail {

inline constexpr std::uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                               0xC3D2E1F0};
inline constexpr std::uint64_t kSha512Init[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Wipe for per-block and per-message state: a plain memset the compiler may not drop, cheaper
// than a byte-wise volatile loop on the hot path.
inline void Wipe(void* data, std::size_t size) noexcept {
    explicit_bzero(data, size);
}

// One 64-byte block.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t* block) noexcept;
// `blocks` consecutive 64-byte blocks.
void Sha1CompressBlocks(std::uint32_t state[5], const std::uint8_t* data,
                        std::size_t blocks) noexcept;
// One 128-byte block.
void Sha512Compress(std::uint64_t state[8], const std::uint8_t* block) noexcept;

}  // namespace sc::hash_detail
