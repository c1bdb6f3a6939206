#pragma once
// AES block cipher (128-, 192- and 256-bit keys) with ECB and CBC chaining on whole 16-byte
// blocks. Only the cipher adapters (cipher.h) call this core directly. The CPU's AES
// instructions are used when it has them (crypto/cpu_features.h), the round tables otherwise.
#include <cstdint>

namespace sc {

inline constexpr std::uint8_t AES_DIR_ENCRYPT = 0;
inline constexpr std::uint8_t AES_DIR_DECRYPT = 1;

inline constexpr std::uint8_t CIPHER_MODE_ECB = 1;
inline constexpr std::uint8_t CIPHER_MODE_CBC = 2;

inline constexpr int AES_BLOCK_SIZE = 16;
inline constexpr int AES_MAX_KEY_BYTES = 32;
inline constexpr int AES_MAX_ROUND_KEYS = 60;
inline constexpr int AES_MAX_ROUNDS = 14;

// Results of the core. Positive results of the block functions are bit counts.
inline constexpr int AES_OK = 1;
inline constexpr int AES_BAD_KEY_DIR = -1;
inline constexpr int AES_BAD_KEY_LENGTH = -2;
inline constexpr int AES_BAD_KEY_INSTANCE = -3;
inline constexpr int AES_BAD_CIPHER_MODE = -4;
inline constexpr int AES_BAD_CIPHER_STATE = -5;

// One direction of one key. Holds key material: wipe it (SecureZero) before releasing.
struct AesKey {
    std::uint8_t direction = AES_DIR_ENCRYPT;
    std::int32_t keyBits = 0;
    std::uint8_t keyMaterial[AES_MAX_KEY_BYTES] = {};
    int rounds = 0;
    // Encryption schedule for an encrypting key, equivalent-inverse schedule for a decrypting one.
    std::uint32_t roundKeys[AES_MAX_ROUND_KEYS] = {};
    // The same schedule as 16-byte blocks in byte order for the CPU's AES instructions, built
    // (with aesimc for a decrypting key) only when the CPU has them; hwReady tells.
    alignas(16) std::uint8_t hwRoundKeys[AES_BLOCK_SIZE * (AES_MAX_ROUNDS + 1)] = {};
    bool hwReady = false;
};

struct AesChain {
    std::uint8_t mode = 0;
    std::uint8_t iv[AES_BLOCK_SIZE] = {};
};

// 1 on success; -3 without key, -1 for a direction other than 0/1, -2 for keyBits other than
// 128/192/256. keyBytes (binary, keyBits/8 bytes) may be null: the schedule is then built from
// the material already in the key.
[[nodiscard]] int AesSetKey(AesKey* key, int direction, int keyBits, const std::uint8_t* keyBytes);

// 1 on success; -4 for a mode other than ECB/CBC. A null iv means 16 zero bytes.
[[nodiscard]] int AesStartChain(AesChain* chain, int mode, const std::uint8_t* iv);

// Process floor(lengthBits / 128) blocks and return the number of bits processed. -5 when chain
// or key is missing or the key belongs to the other direction; 0 when `in` is missing or
// lengthBits <= 0. In CBC mode chain->iv carries the chaining value across calls. `in` and `out`
// may be the same buffer.
std::int64_t AesEncryptBlocks(AesChain* chain, const AesKey* key, const std::uint8_t* in,
                              std::int64_t lengthBits, std::uint8_t* out);
std::int64_t AesDecryptBlocks(AesChain* chain, const AesKey* key, const std::uint8_t* in,
                              std::int64_t lengthBits, std::uint8_t* out);

// One CBC stream of a batch: `blocks` whole blocks from `in` to `out` (may be the same buffer,
// but no stream may overlap another), chained from and back into the 16 bytes at `iv`.
struct CbcStream {
    std::uint8_t* iv = nullptr;
    const std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    std::int64_t blocks = 0;
};

// A single CBC stream's chain waits on the latency of every round; this many independent
// streams side by side keep the AES unit busy instead.
inline constexpr int AES_CBC_LANES = 8;

// CBC-encrypts every stream, each exactly as AesEncryptBlocks in CBC mode would, streams of any
// length (0 leaves its iv as it is). AES_OK; -5 for a missing key or stream list, or a
// decrypting key; -3 for a negative count.
[[nodiscard]] int AesCbcEncryptStreams(const AesKey* key, CbcStream* streams, int count);

}  // namespace sc
