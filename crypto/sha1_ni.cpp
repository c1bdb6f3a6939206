#include "crypto/sha1_ni.h"

#include "crypto/cpu_features.h"

#if SC_CRYPTO_X86

#include <immintrin.h>

#include <utility>

// Function-level targets keep the rest of the build on the baseline instruction set; nothing
// here runs unless the CPU reported the features.
#define SC_SHANI __attribute__((target("sha,sse4.1")))

namespace sc::hash_detail {
namespace {

// Rounds 4g..4g+3. The instructions hold four message words per register with the earliest in
// the top lane, and A..D of the state with A on top; m is a ring of the last four word groups.
// prev carries E (in its top lane) into group 0 and afterwards the state before the previous
// group, from which sha1nexte takes the next E.
template <int G>
SC_SHANI inline void Rounds4(__m128i& abcd, __m128i& prev, __m128i (&m)[4]) {
    if constexpr (G >= 4) {
        // W[t] from W[t-16..t-13], W[t-12..t-9], W[t-8..t-5] and W[t-4..t-1].
        m[G % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(m[G % 4], m[(G + 1) % 4]), m[(G + 2) % 4]),
            m[(G + 3) % 4]);
    }
    const __m128i e = G == 0 ? _mm_add_epi32(prev, m[0]) : _mm_sha1nexte_epu32(prev, m[G % 4]);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

template <int... G>
SC_SHANI inline void AllRounds(__m128i& abcd, __m128i& prev, __m128i (&m)[4],
                               std::integer_sequence<int, G...>) {
    (Rounds4<G>(abcd, prev, m), ...);
}

SC_SHANI void Compress(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
    // Big-endian words, the first in the top lane: all 16 bytes reversed.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e;
        __m128i m[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        __m128i prev = e;
        AllRounds(abcd, prev, m, std::make_integer_sequence<int, 20>{});
        e = _mm_sha1nexte_epu32(prev, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace

void Sha1CompressBlocksNi(std::uint32_t state[5], const std::uint8_t* data,
                          std::size_t blocks) noexcept {
    Compress(state, data, blocks);
}

}  // namespace sc::hash_detail

#endif  // SC_CRYPTO_X86
