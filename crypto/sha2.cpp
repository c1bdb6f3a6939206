#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/hash_internal.h"

namespace sc {
namespace {

constexpr std::uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint64_t kSha384Init[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint64_t kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

inline std::uint32_t RotR32(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
inline std::uint64_t RotR64(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

void Sha256Compress(std::uint64_t state[8], const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | block[4 * t + 3];
    }
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = RotR32(w[t - 15], 7) ^ RotR32(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = RotR32(w[t - 2], 17) ^ RotR32(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint32_t>(state[i]);
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t s1 = RotR32(v[4], 6) ^ RotR32(v[4], 11) ^ RotR32(v[4], 25);
        const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + ch + kK256[t] + w[t];
        const std::uint32_t s0 = RotR32(v[0], 2) ^ RotR32(v[0], 13) ^ RotR32(v[0], 22);
        const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t t2 = s0 + maj;
        v[7] = v[6];
        v[6] = v[5];
        v[5] = v[4];
        v[4] = v[3] + t1;
        v[3] = v[2];
        v[2] = v[1];
        v[1] = v[0];
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) {
        state[i] = static_cast<std::uint32_t>(static_cast<std::uint32_t>(state[i]) + v[i]);
    }
    hash_detail::Wipe(w, sizeof w);
    hash_detail::Wipe(v, sizeof v);
}

std::size_t BlockSize(const Sha2Context& c) {
    return c.digestSize == 32 ? 64 : 128;
}

void Compress(Sha2Context& c, const std::uint8_t* block) {
    if (c.digestSize == 32) {
        Sha256Compress(c.state, block);
    } else {
        hash_detail::Sha512Compress(c.state, block);
    }
}

}  // namespace

namespace hash_detail {

void Sha512Compress(std::uint64_t state[8], const std::uint8_t* block) noexcept {
    std::uint64_t w[80];
    for (int t = 0; t < 16; ++t) {
        std::uint64_t x = 0;
        for (int k = 0; k < 8; ++k) x = (x << 8) | block[8 * t + k];
        w[t] = x;
    }
    for (int t = 16; t < 80; ++t) {
        const std::uint64_t s0 = RotR64(w[t - 15], 1) ^ RotR64(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const std::uint64_t s1 = RotR64(w[t - 2], 19) ^ RotR64(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 80; ++t) {
        const std::uint64_t s1 = RotR64(e, 14) ^ RotR64(e, 18) ^ RotR64(e, 41);
        const std::uint64_t ch = (e & f) ^ (~e & g);
        const std::uint64_t t1 = h + s1 + ch + kK512[t] + w[t];
        const std::uint64_t s0 = RotR64(a, 28) ^ RotR64(a, 34) ^ RotR64(a, 39);
        const std::uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + s0 + maj;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    hash_detail::Wipe(w, sizeof w);
}

}  // namespace hash_detail

Sha2Context::~Sha2Context() {
    hash_detail::Wipe(this, sizeof *this);
}

Status Sha2Begin(int digestSize, Sha2Context* context) noexcept {
    std::size_t size;
    switch (digestSize) {
        case 32:
        case 256:
            size = 32;
            break;
        case 48:
        case 384:
            size = 48;
            break;
        case 64:
        case 512:
            size = 64;
            break;
        default:
            return -1;
    }
    if (context == nullptr) return -1;
    context->digestSize = size;
    if (size == 32) {
        for (int i = 0; i < 8; ++i) context->state[i] = kSha256Init[i];
    } else {
        std::memcpy(context->state, size == 48 ? kSha384Init : hash_detail::kSha512Init,
                    sizeof context->state);
    }
    context->countLow = 0;
    context->countHigh = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
    return DTWERR_OK;
}

void Sha2Update(const void* data, std::size_t length, Sha2Context* context) noexcept {
    Sha2Context& c = *context;
    const std::size_t blockSize = BlockSize(c);
    std::size_t fill = static_cast<std::size_t>(c.countLow % blockSize);
    const std::uint64_t before = c.countLow;
    c.countLow += length;
    if (c.countLow < before) ++c.countHigh;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        if (fill == 0 && length >= blockSize) {
            Compress(c, p);
            p += blockSize;
            length -= blockSize;
            continue;
        }
        const std::size_t n = std::min(length, blockSize - fill);
        std::memcpy(c.buffer + fill, p, n);
        fill += n;
        p += n;
        length -= n;
        if (fill == blockSize) {
            Compress(c, c.buffer);
            fill = 0;
        }
    }
}

void Sha2End(std::uint8_t* out, Sha2Context* context) noexcept {
    Sha2Context& c = *context;
    const std::size_t blockSize = BlockSize(c);
    const std::size_t lengthField = blockSize / 8;  // 8 bytes for SHA-256, 16 for SHA-384/512
    std::size_t fill = static_cast<std::size_t>(c.countLow % blockSize);
    c.buffer[fill++] = 0x80;
    if (fill > blockSize - lengthField) {
        std::memset(c.buffer + fill, 0, blockSize - fill);
        Compress(c, c.buffer);
        fill = 0;
    }
    std::memset(c.buffer + fill, 0, blockSize - fill);
    // Message length in bits, big-endian, in the last lengthField bytes.
    const std::uint64_t bitsLow = c.countLow << 3;
    const std::uint64_t bitsHigh = (c.countHigh << 3) | (c.countLow >> 61);
    for (int i = 0; i < 8; ++i) {
        c.buffer[blockSize - 1 - i] = static_cast<std::uint8_t>(bitsLow >> (8 * i));
        if (lengthField == 16) {
            c.buffer[blockSize - 9 - i] = static_cast<std::uint8_t>(bitsHigh >> (8 * i));
        }
    }
    Compress(c, c.buffer);
    if (c.digestSize == 32) {
        for (int i = 0; i < 8; ++i) {
            for (int k = 0; k < 4; ++k) {
                out[4 * i + k] = static_cast<std::uint8_t>(c.state[i] >> (24 - 8 * k));
            }
        }
    } else {
        for (std::size_t i = 0; i < c.digestSize / 8; ++i) {
            for (int k = 0; k < 8; ++k) {
                out[8 * i + k] = static_cast<std::uint8_t>(c.state[i] >> (56 - 8 * k));
            }
        }
    }
    const std::size_t size = c.digestSize;
    hash_detail::Wipe(&c, sizeof c);
    c.digestSize = size;
}

}  // namespace sc
