#pragma once
// SHA-1 compression with the CPU's SHA instructions. Called only after
// crypto_detail::UseSha1Hardware().
#include <cstddef>
#include <cstdint>

namespace sc::hash_detail {

// `blocks` consecutive 64-byte blocks.
void Sha1CompressBlocksNi(std::uint32_t state[5], const std::uint8_t* data,
                          std::size_t blocks) noexcept;

}  // namespace sc::hash_detail
