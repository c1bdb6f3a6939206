#include "crypto/aes_ni.h"

#include "crypto/cpu_features.h"

#if SC_CRYPTO_X86

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/secure_memory.h"

// Function-level targets keep the rest of the build on the baseline instruction set; nothing
// here runs unless the CPU reported the features.
#define SC_AESNI __attribute__((target("aes,sse4.1")))

namespace sc::aes_detail {
namespace {

// Blocks in flight in the parallel modes: enough to cover the latency of the round instruction.
constexpr int kLanes = 8;

constexpr std::uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

SC_AESNI inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SC_AESNI inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline const __m128i* Schedule(const AesKey& key) {
    return reinterpret_cast<const __m128i*>(key.hwRoundKeys);
}

// The key expansion on little-endian words (first key byte in the low byte), with the S-box of
// aeskeygenassist: its word 0 is SubWord(x) and word 1 RotWord(SubWord(x)), given x in word 1.
SC_AESNI void ExpandKey(const std::uint8_t* material, int nk, int rounds, std::uint32_t* w) {
    const int total = 4 * (rounds + 1);
    std::memcpy(w, material, 4 * static_cast<std::size_t>(nk));
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0 || (nk > 6 && i % nk == 4)) {
            const __m128i assist =
                _mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(t)), 0);
            if (i % nk == 0) {
                t = static_cast<std::uint32_t>(_mm_extract_epi32(assist, 1)) ^ kRcon[i / nk - 1];
            } else {
                t = static_cast<std::uint32_t>(_mm_cvtsi128_si32(assist));
            }
        }
        w[i] = w[i - nk] ^ t;
    }
}

template <int Nr>
SC_AESNI inline __m128i EncryptOne(const __m128i* rk, __m128i b) {
    b = _mm_xor_si128(b, rk[0]);
    for (int r = 1; r < Nr; ++r) b = _mm_aesenc_si128(b, rk[r]);
    return _mm_aesenclast_si128(b, rk[Nr]);
}

// Decrypts one block and xors `mask` in with the last round key.
template <int Nr>
SC_AESNI inline __m128i DecryptOne(const __m128i* rk, __m128i b, __m128i mask) {
    b = _mm_xor_si128(b, rk[0]);
    for (int r = 1; r < Nr; ++r) b = _mm_aesdec_si128(b, rk[r]);
    return _mm_aesdeclast_si128(b, _mm_xor_si128(rk[Nr], mask));
}

template <int Nr, bool Encrypt>
SC_AESNI void Ecb(const __m128i* rk, const std::uint8_t* in, std::uint8_t* out,
                  std::int64_t blocks) {
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(Load(in + 16 * i), rk[0]);
        for (int r = 1; r < Nr; ++r) {
            const __m128i k = rk[r];
#pragma GCC unroll 8
            for (int i = 0; i < kLanes; ++i) {
                b[i] = Encrypt ? _mm_aesenc_si128(b[i], k) : _mm_aesdec_si128(b[i], k);
            }
        }
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            b[i] =
                Encrypt ? _mm_aesenclast_si128(b[i], rk[Nr]) : _mm_aesdeclast_si128(b[i], rk[Nr]);
            Store(out + 16 * i, b[i]);
        }
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        Store(out, Encrypt ? EncryptOne<Nr>(rk, Load(in))
                           : DecryptOne<Nr>(rk, Load(in), _mm_setzero_si128()));
    }
}

// Each block waits for the previous ciphertext: one block at a time. The next input (with the
// first round key) is folded into the last round key, aesenclast(s, k ^ x) = aesenclast(s, k) ^ x,
// so that no xor lies on the chain between two blocks.
template <int Nr>
SC_AESNI void CbcEncrypt(const __m128i* rk, std::uint8_t* ivBytes, const std::uint8_t* in,
                         std::uint8_t* out, std::int64_t blocks) {
    if (blocks <= 0) return;
    __m128i b = _mm_xor_si128(_mm_xor_si128(Load(in), rk[0]), Load(ivBytes));
    for (;; in += 16, out += 16) {
        for (int r = 1; r < Nr; ++r) b = _mm_aesenc_si128(b, rk[r]);
        if (--blocks == 0) break;
        const __m128i next = _mm_xor_si128(Load(in + 16), rk[0]);
        b = _mm_aesenclast_si128(b, _mm_xor_si128(rk[Nr], next));
        Store(out, _mm_xor_si128(b, next));
    }
    const __m128i last = _mm_aesenclast_si128(b, rk[Nr]);
    Store(out, last);
    Store(ivBytes, last);
}

// Chaining values of the streams being encrypted side by side, and where each stands.
struct LaneSet {
    __m128i chain[AES_CBC_LANES];
    const std::uint8_t* in[AES_CBC_LANES];
    std::uint8_t* out[AES_CBC_LANES];
    std::int64_t left[AES_CBC_LANES];
    CbcStream* stream[AES_CBC_LANES];
};

// `steps` blocks of each of the first N lanes, one block of every lane per step: the N chains
// are independent, so their rounds overlap. Each lane loads its block before storing it, which
// keeps in-place streams right.
template <int Nr, int N>
SC_AESNI void CbcEncryptLanes(const __m128i* rk, LaneSet& lanes, std::int64_t steps) {
    __m128i c[N];
    const std::uint8_t* in[N];
    std::uint8_t* out[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        c[i] = lanes.chain[i];
        in[i] = lanes.in[i];
        out[i] = lanes.out[i];
    }
    for (std::int64_t s = 0; s < steps; ++s) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            c[i] = _mm_xor_si128(c[i], _mm_xor_si128(Load(in[i]), rk[0]));
        }
        for (int r = 1; r < Nr; ++r) {
            const __m128i k = rk[r];
#pragma GCC unroll 8
            for (int i = 0; i < N; ++i) c[i] = _mm_aesenc_si128(c[i], k);
        }
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            c[i] = _mm_aesenclast_si128(c[i], rk[Nr]);
            Store(out[i], c[i]);
            in[i] += 16;
            out[i] += 16;
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        lanes.chain[i] = c[i];
        lanes.in[i] = in[i];
        lanes.out[i] = out[i];
        lanes.left[i] -= steps;
    }
}

template <int Nr>
SC_AESNI void CbcEncryptStreams(const __m128i* rk, CbcStream* streams, int count) {
    LaneSet lanes;
    int active = 0;
    int next = 0;
    for (;;) {
        // Fill free lanes with the next streams that have blocks.
        for (; active < AES_CBC_LANES && next < count; ++next) {
            CbcStream& stream = streams[next];
            if (stream.blocks <= 0) continue;
            lanes.chain[active] = Load(stream.iv);
            lanes.in[active] = stream.in;
            lanes.out[active] = stream.out;
            lanes.left[active] = stream.blocks;
            lanes.stream[active] = &stream;
            ++active;
        }
        if (active == 0) return;
        std::int64_t steps = lanes.left[0];
        for (int i = 1; i < active; ++i) steps = std::min(steps, lanes.left[i]);
        switch (active) {
            case 1: {
                // A lone stream takes the single-stream code, which keeps the xor off its chain.
                std::uint8_t iv[AES_BLOCK_SIZE];
                Store(iv, lanes.chain[0]);
                CbcEncrypt<Nr>(rk, iv, lanes.in[0], lanes.out[0], steps);
                lanes.chain[0] = Load(iv);
                lanes.in[0] += 16 * steps;
                lanes.out[0] += 16 * steps;
                lanes.left[0] -= steps;
                break;
            }
            case 2:
                CbcEncryptLanes<Nr, 2>(rk, lanes, steps);
                break;
            case 3:
                CbcEncryptLanes<Nr, 3>(rk, lanes, steps);
                break;
            case 4:
                CbcEncryptLanes<Nr, 4>(rk, lanes, steps);
                break;
            case 5:
                CbcEncryptLanes<Nr, 5>(rk, lanes, steps);
                break;
            case 6:
                CbcEncryptLanes<Nr, 6>(rk, lanes, steps);
                break;
            case 7:
                CbcEncryptLanes<Nr, 7>(rk, lanes, steps);
                break;
            default:
                CbcEncryptLanes<Nr, 8>(rk, lanes, steps);
                break;
        }
        // Retire the finished lanes, moving the last lane into each gap.
        for (int i = 0; i < active;) {
            if (lanes.left[i] > 0) {
                ++i;
                continue;
            }
            Store(lanes.stream[i]->iv, lanes.chain[i]);
            --active;
            lanes.chain[i] = lanes.chain[active];
            lanes.in[i] = lanes.in[active];
            lanes.out[i] = lanes.out[active];
            lanes.left[i] = lanes.left[active];
            lanes.stream[i] = lanes.stream[active];
        }
    }
}

// Decryption has no such chain: kLanes blocks at once. All ciphertext of a group is loaded
// before any plaintext is stored, so in-place operation works.
template <int Nr>
SC_AESNI void CbcDecrypt(const __m128i* rk, std::uint8_t* ivBytes, const std::uint8_t* in,
                         std::uint8_t* out, std::int64_t blocks) {
    __m128i iv = Load(ivBytes);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i c[kLanes];
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            c[i] = Load(in + 16 * i);
            b[i] = _mm_xor_si128(c[i], rk[0]);
        }
        for (int r = 1; r < Nr; ++r) {
            const __m128i k = rk[r];
#pragma GCC unroll 8
            for (int i = 0; i < kLanes; ++i) b[i] = _mm_aesdec_si128(b[i], k);
        }
        b[0] = _mm_aesdeclast_si128(b[0], _mm_xor_si128(rk[Nr], iv));
#pragma GCC unroll 8
        for (int i = 1; i < kLanes; ++i) {
            b[i] = _mm_aesdeclast_si128(b[i], _mm_xor_si128(rk[Nr], c[i - 1]));
        }
        iv = c[kLanes - 1];
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) Store(out + 16 * i, b[i]);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = Load(in);
        Store(out, DecryptOne<Nr>(rk, c, iv));
        iv = c;
    }
    Store(ivBytes, iv);
}

SC_AESNI void BuildSchedule(AesKey& key) {
    const int rounds = key.rounds;
    std::uint32_t w[AES_MAX_ROUND_KEYS];
    ExpandKey(key.keyMaterial, key.keyBits / 32, rounds, w);
    auto* rk = reinterpret_cast<__m128i*>(key.hwRoundKeys);
    if (key.direction == AES_DIR_ENCRYPT) {
        std::memcpy(key.hwRoundKeys, w, 16 * static_cast<std::size_t>(rounds + 1));
    } else {
        // Equivalent inverse cipher: reversed order, InvMixColumns on the inner round keys.
        const auto* ek = reinterpret_cast<const std::uint8_t*>(w);
        std::memcpy(key.hwRoundKeys, ek + 16 * rounds, 16);
        for (int r = 1; r < rounds; ++r) {
            _mm_store_si128(rk + r, _mm_aesimc_si128(Load(ek + 16 * (rounds - r))));
        }
        std::memcpy(key.hwRoundKeys + 16 * rounds, ek, 16);
    }
    SecureZero(w, sizeof w);
}

}  // namespace

void AesNiSetKey(AesKey& key) noexcept {
    BuildSchedule(key);
    key.hwReady = true;
}

// The round count is 10, 12 or 14 (set by AesSetKey); each has its own unrolled code.
void AesNiEcb(const AesKey& key, const std::uint8_t* in, std::uint8_t* out,
              std::int64_t blocks) noexcept {
    const __m128i* rk = Schedule(key);
    const bool encrypt = key.direction == AES_DIR_ENCRYPT;
    switch (key.rounds) {
        case 10:
            return encrypt ? Ecb<10, true>(rk, in, out, blocks)
                           : Ecb<10, false>(rk, in, out, blocks);
        case 12:
            return encrypt ? Ecb<12, true>(rk, in, out, blocks)
                           : Ecb<12, false>(rk, in, out, blocks);
        default:
            return encrypt ? Ecb<14, true>(rk, in, out, blocks)
                           : Ecb<14, false>(rk, in, out, blocks);
    }
}

void AesNiCbcEncrypt(const AesKey& key, std::uint8_t iv[AES_BLOCK_SIZE], const std::uint8_t* in,
                     std::uint8_t* out, std::int64_t blocks) noexcept {
    const __m128i* rk = Schedule(key);
    switch (key.rounds) {
        case 10:
            return CbcEncrypt<10>(rk, iv, in, out, blocks);
        case 12:
            return CbcEncrypt<12>(rk, iv, in, out, blocks);
        default:
            return CbcEncrypt<14>(rk, iv, in, out, blocks);
    }
}

void AesNiCbcEncryptStreams(const AesKey& key, CbcStream* streams, int count) noexcept {
    const __m128i* rk = Schedule(key);
    switch (key.rounds) {
        case 10:
            return CbcEncryptStreams<10>(rk, streams, count);
        case 12:
            return CbcEncryptStreams<12>(rk, streams, count);
        default:
            return CbcEncryptStreams<14>(rk, streams, count);
    }
}

void AesNiCbcDecrypt(const AesKey& key, std::uint8_t iv[AES_BLOCK_SIZE], const std::uint8_t* in,
                     std::uint8_t* out, std::int64_t blocks) noexcept {
    const __m128i* rk = Schedule(key);
    switch (key.rounds) {
        case 10:
            return CbcDecrypt<10>(rk, iv, in, out, blocks);
        case 12:
            return CbcDecrypt<12>(rk, iv, in, out, blocks);
        default:
            return CbcDecrypt<14>(rk, iv, in, out, blocks);
    }
}

}  // namespace sc::aes_detail

#endif  // SC_CRYPTO_X86
