#include "crypto/aes.h"

#include <array>
#include <cstring>

#include "crypto/aes_ni.h"
#include "crypto/cpu_features.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

using Table = std::array<std::uint32_t, 256>;
using ByteTable = std::array<std::uint8_t, 256>;

constexpr std::uint8_t XTime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::uint8_t RotL8(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr ByteTable MakeSbox() {
    ByteTable s{};
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse in GF(2^8) (0 maps to 0), then the affine transformation.
        std::uint8_t inv = 0;
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (GfMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                inv = static_cast<std::uint8_t>(y);
                break;
            }
        }
        s[x] = static_cast<std::uint8_t>(inv ^ RotL8(inv, 1) ^ RotL8(inv, 2) ^ RotL8(inv, 3) ^
                                         RotL8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr ByteTable MakeInvSbox(const ByteTable& s) {
    ByteTable si{};
    for (int x = 0; x < 256; ++x) si[s[x]] = static_cast<std::uint8_t>(x);
    return si;
}

constexpr std::uint32_t Word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

constexpr std::uint32_t RotR32(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Round table k is table 0 rotated right by 8k bits.
constexpr Table Rotated(const Table& t, int k) {
    Table r{};
    for (int i = 0; i < 256; ++i) r[i] = k == 0 ? t[i] : RotR32(t[i], 8 * k);
    return r;
}

constexpr ByteTable kSbox = MakeSbox();
constexpr ByteTable kInvSbox = MakeInvSbox(kSbox);

constexpr Table MakeTe0() {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = kSbox[x];
        t[x] = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    }
    return t;
}

constexpr Table MakeTd0() {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = kInvSbox[x];
        t[x] = Word(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11));
    }
    return t;
}

constexpr Table kTe0 = MakeTe0();
constexpr Table kTe1 = Rotated(kTe0, 1);
constexpr Table kTe2 = Rotated(kTe0, 2);
constexpr Table kTe3 = Rotated(kTe0, 3);
constexpr Table kTd0 = MakeTd0();
constexpr Table kTd1 = Rotated(kTd0, 1);
constexpr Table kTd2 = Rotated(kTd0, 2);
constexpr Table kTd3 = Rotated(kTd0, 3);

static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);
static_assert(kInvSbox[0x63] == 0x00);
static_assert(kTe0[0] == 0xC66363A5u && kTd0[0] == 0x51F4A750u);

constexpr std::uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                     0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

inline std::uint32_t Load32(const std::uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t B0(std::uint32_t x) {
    return x >> 24;
}
inline std::uint32_t B1(std::uint32_t x) {
    return (x >> 16) & 0xFF;
}
inline std::uint32_t B2(std::uint32_t x) {
    return (x >> 8) & 0xFF;
}
inline std::uint32_t B3(std::uint32_t x) {
    return x & 0xFF;
}

inline std::uint32_t SubWord(std::uint32_t x) {
    return Word(kSbox[B0(x)], kSbox[B1(x)], kSbox[B2(x)], kSbox[B3(x)]);
}

// FIPS-197 key expansion into 4 * (rounds + 1) words.
void ExpandKey(const std::uint8_t* key, int nk, int rounds, std::uint32_t* w) {
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) w[i] = Load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = SubWord((t << 8) | (t >> 24)) ^ kRcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
}

// Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
void InvertSchedule(int rounds, std::uint32_t* w) {
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    }
    for (int i = 4; i < 4 * rounds; ++i) {
        const std::uint32_t x = w[i];
        // Td(S[b]) is InvMixColumns applied to the byte b alone.
        w[i] = kTd0[kSbox[B0(x)]] ^ kTd1[kSbox[B1(x)]] ^ kTd2[kSbox[B2(x)]] ^ kTd3[kSbox[B3(x)]];
    }
}

void EncryptBlock(const AesKey& key, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t* rk = key.roundKeys;
    std::uint32_t s0 = Load32(in) ^ rk[0];
    std::uint32_t s1 = Load32(in + 4) ^ rk[1];
    std::uint32_t s2 = Load32(in + 8) ^ rk[2];
    std::uint32_t s3 = Load32(in + 12) ^ rk[3];
    for (int r = 1; r < key.rounds; ++r) {
        rk += 4;
        const std::uint32_t t0 = kTe0[B0(s0)] ^ kTe1[B1(s1)] ^ kTe2[B2(s2)] ^ kTe3[B3(s3)] ^ rk[0];
        const std::uint32_t t1 = kTe0[B0(s1)] ^ kTe1[B1(s2)] ^ kTe2[B2(s3)] ^ kTe3[B3(s0)] ^ rk[1];
        const std::uint32_t t2 = kTe0[B0(s2)] ^ kTe1[B1(s3)] ^ kTe2[B2(s0)] ^ kTe3[B3(s1)] ^ rk[2];
        const std::uint32_t t3 = kTe0[B0(s3)] ^ kTe1[B1(s0)] ^ kTe2[B2(s1)] ^ kTe3[B3(s2)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    Store32(out, Word(kSbox[B0(s0)], kSbox[B1(s1)], kSbox[B2(s2)], kSbox[B3(s3)]) ^ rk[0]);
    Store32(out + 4, Word(kSbox[B0(s1)], kSbox[B1(s2)], kSbox[B2(s3)], kSbox[B3(s0)]) ^ rk[1]);
    Store32(out + 8, Word(kSbox[B0(s2)], kSbox[B1(s3)], kSbox[B2(s0)], kSbox[B3(s1)]) ^ rk[2]);
    Store32(out + 12, Word(kSbox[B0(s3)], kSbox[B1(s0)], kSbox[B2(s1)], kSbox[B3(s2)]) ^ rk[3]);
}

void DecryptBlock(const AesKey& key, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t* rk = key.roundKeys;
    std::uint32_t s0 = Load32(in) ^ rk[0];
    std::uint32_t s1 = Load32(in + 4) ^ rk[1];
    std::uint32_t s2 = Load32(in + 8) ^ rk[2];
    std::uint32_t s3 = Load32(in + 12) ^ rk[3];
    for (int r = 1; r < key.rounds; ++r) {
        rk += 4;
        const std::uint32_t t0 = kTd0[B0(s0)] ^ kTd1[B1(s3)] ^ kTd2[B2(s2)] ^ kTd3[B3(s1)] ^ rk[0];
        const std::uint32_t t1 = kTd0[B0(s1)] ^ kTd1[B1(s0)] ^ kTd2[B2(s3)] ^ kTd3[B3(s2)] ^ rk[1];
        const std::uint32_t t2 = kTd0[B0(s2)] ^ kTd1[B1(s1)] ^ kTd2[B2(s0)] ^ kTd3[B3(s3)] ^ rk[2];
        const std::uint32_t t3 = kTd0[B0(s3)] ^ kTd1[B1(s2)] ^ kTd2[B2(s1)] ^ kTd3[B3(s0)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    Store32(out,
            Word(kInvSbox[B0(s0)], kInvSbox[B1(s3)], kInvSbox[B2(s2)], kInvSbox[B3(s1)]) ^ rk[0]);
    Store32(out + 4,
            Word(kInvSbox[B0(s1)], kInvSbox[B1(s0)], kInvSbox[B2(s3)], kInvSbox[B3(s2)]) ^ rk[1]);
    Store32(out + 8,
            Word(kInvSbox[B0(s2)], kInvSbox[B1(s1)], kInvSbox[B2(s0)], kInvSbox[B3(s3)]) ^ rk[2]);
    Store32(out + 12,
            Word(kInvSbox[B0(s3)], kInvSbox[B1(s2)], kInvSbox[B2(s1)], kInvSbox[B3(s0)]) ^ rk[3]);
}

}  // namespace

int AesSetKey(AesKey* key, int direction, int keyBits, const std::uint8_t* keyBytes) {
    if (key == nullptr) return AES_BAD_KEY_INSTANCE;
    if (direction != AES_DIR_ENCRYPT && direction != AES_DIR_DECRYPT) return AES_BAD_KEY_DIR;
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return AES_BAD_KEY_LENGTH;

    key->direction = static_cast<std::uint8_t>(direction);
    key->keyBits = keyBits;
    if (keyBytes != nullptr) std::memcpy(key->keyMaterial, keyBytes, keyBits / 8);
    const int nk = keyBits / 32;
    key->rounds = nk + 6;
    ExpandKey(key->keyMaterial, nk, key->rounds, key->roundKeys);
    if (direction == AES_DIR_DECRYPT) InvertSchedule(key->rounds, key->roundKeys);
    // Built whenever the CPU can use it, so that the choice of path may change after the key.
    key->hwReady = false;
#if SC_CRYPTO_X86
    if (crypto_detail::CpuHasAes()) aes_detail::AesNiSetKey(*key);
#endif
    return AES_OK;
}

int AesStartChain(AesChain* chain, int mode, const std::uint8_t* iv) {
    if (mode != CIPHER_MODE_ECB && mode != CIPHER_MODE_CBC) return AES_BAD_CIPHER_MODE;
    if (chain == nullptr) return AES_BAD_CIPHER_STATE;
    chain->mode = static_cast<std::uint8_t>(mode);
    if (iv != nullptr) {
        std::memcpy(chain->iv, iv, AES_BLOCK_SIZE);
    } else {
        std::memset(chain->iv, 0, AES_BLOCK_SIZE);
    }
    return AES_OK;
}

std::int64_t AesEncryptBlocks(AesChain* chain, const AesKey* key, const std::uint8_t* in,
                              std::int64_t lengthBits, std::uint8_t* out) {
    if (chain == nullptr || key == nullptr || key->direction != AES_DIR_ENCRYPT) {
        return AES_BAD_CIPHER_STATE;
    }
    if (in == nullptr || lengthBits <= 0) return 0;
    const std::int64_t blocks = lengthBits / 128;
#if SC_CRYPTO_X86
    if (key->hwReady && crypto_detail::UseAesHardware()) {
        if (chain->mode == CIPHER_MODE_ECB) {
            aes_detail::AesNiEcb(*key, in, out, blocks);
        } else if (chain->mode == CIPHER_MODE_CBC) {
            aes_detail::AesNiCbcEncrypt(*key, chain->iv, in, out, blocks);
        } else {
            return AES_BAD_CIPHER_STATE;
        }
        return 128 * blocks;
    }
#endif
    if (chain->mode == CIPHER_MODE_ECB) {
        for (std::int64_t b = 0; b < blocks; ++b, in += 16, out += 16) EncryptBlock(*key, in, out);
    } else if (chain->mode == CIPHER_MODE_CBC) {
        std::uint8_t x[16];
        for (std::int64_t b = 0; b < blocks; ++b, in += 16, out += 16) {
            for (int k = 0; k < 16; ++k) x[k] = static_cast<std::uint8_t>(in[k] ^ chain->iv[k]);
            EncryptBlock(*key, x, out);
            std::memcpy(chain->iv, out, 16);
        }
        SecureZero(x, sizeof x);
    } else {
        return AES_BAD_CIPHER_STATE;
    }
    return 128 * blocks;
}

int AesCbcEncryptStreams(const AesKey* key, CbcStream* streams, int count) {
    if (key == nullptr || key->direction != AES_DIR_ENCRYPT || (streams == nullptr && count > 0)) {
        return AES_BAD_CIPHER_STATE;
    }
    if (count < 0) return AES_BAD_KEY_INSTANCE;
#if SC_CRYPTO_X86
    if (key->hwReady && crypto_detail::UseAesHardware()) {
        aes_detail::AesNiCbcEncryptStreams(*key, streams, count);
        return AES_OK;
    }
#endif
    // The table-driven rounds gain nothing from interleaving: one stream after the other.
    for (int i = 0; i < count; ++i) {
        CbcStream& stream = streams[i];
        if (stream.blocks <= 0) continue;
        AesChain chain;
        (void)AesStartChain(&chain, CIPHER_MODE_CBC, stream.iv);
        (void)AesEncryptBlocks(&chain, key, stream.in, 128 * stream.blocks, stream.out);
        std::memcpy(stream.iv, chain.iv, AES_BLOCK_SIZE);
        SecureZero(&chain, sizeof chain);
    }
    return AES_OK;
}

std::int64_t AesDecryptBlocks(AesChain* chain, const AesKey* key, const std::uint8_t* in,
                              std::int64_t lengthBits, std::uint8_t* out) {
    if (chain == nullptr || key == nullptr || key->direction != AES_DIR_DECRYPT) {
        return AES_BAD_CIPHER_STATE;
    }
    if (in == nullptr || lengthBits <= 0) return 0;
    const std::int64_t blocks = lengthBits / 128;
#if SC_CRYPTO_X86
    if (key->hwReady && crypto_detail::UseAesHardware()) {
        if (chain->mode == CIPHER_MODE_ECB) {
            aes_detail::AesNiEcb(*key, in, out, blocks);
        } else if (chain->mode == CIPHER_MODE_CBC) {
            aes_detail::AesNiCbcDecrypt(*key, chain->iv, in, out, blocks);
        } else {
            return AES_BAD_CIPHER_STATE;
        }
        return 128 * blocks;
    }
#endif
    if (chain->mode == CIPHER_MODE_ECB) {
        for (std::int64_t b = 0; b < blocks; ++b, in += 16, out += 16) DecryptBlock(*key, in, out);
    } else if (chain->mode == CIPHER_MODE_CBC) {
        std::uint8_t c[16];
        for (std::int64_t b = 0; b < blocks; ++b, in += 16, out += 16) {
            // Keep the ciphertext before it may be overwritten by an in-place decryption.
            std::memcpy(c, in, 16);
            DecryptBlock(*key, c, out);
            for (int k = 0; k < 16; ++k) out[k] ^= chain->iv[k];
            std::memcpy(chain->iv, c, 16);
        }
    } else {
        return AES_BAD_CIPHER_STATE;
    }
    return 128 * blocks;
}

}  // namespace sc
