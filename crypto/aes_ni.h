#pragma once
// AES with the CPU's AES instructions, over the byte-order schedule kept in AesKey. Called by the
// AES core only after crypto_detail::UseAesHardware() and only for a key whose hwReady is set.
#include <cstdint>

#include "crypto/aes.h"

namespace sc::aes_detail {

// Builds key.hwRoundKeys from the key's material, size and direction and sets key.hwReady.
void AesNiSetKey(AesKey& key) noexcept;

// Whole blocks; `in` and `out` may be the same buffer. The CBC functions take the chaining
// value in `iv` and leave the last ciphertext block there.
void AesNiEcb(const AesKey& key, const std::uint8_t* in, std::uint8_t* out,
              std::int64_t blocks) noexcept;
void AesNiCbcEncrypt(const AesKey& key, std::uint8_t iv[AES_BLOCK_SIZE], const std::uint8_t* in,
                     std::uint8_t* out, std::int64_t blocks) noexcept;
// Any number of streams, AES_CBC_LANES at a time; one ending makes room for the next.
void AesNiCbcEncryptStreams(const AesKey& key, CbcStream* streams, int count) noexcept;
void AesNiCbcDecrypt(const AesKey& key, std::uint8_t iv[AES_BLOCK_SIZE], const std::uint8_t* in,
                     std::uint8_t* out, std::int64_t blocks) noexcept;

}  // namespace sc::aes_detail
