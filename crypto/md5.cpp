#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/hash_internal.h"

namespace sc {
namespace {

constexpr std::uint32_t kInit[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// K[i] = floor(abs(sin(i + 1)) * 2^32), as tabled in RFC 1321.
constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline std::uint32_t RotL(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Md5Compress(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
               (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = b + RotL(a + f + kK[i] + m[g], kShift[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    hash_detail::Wipe(m, sizeof m);
}

}  // namespace

Md5Context::~Md5Context() {
    hash_detail::Wipe(this, sizeof *this);
}

void Md5Context::Reset() noexcept {
    std::memcpy(state_, kInit, sizeof state_);
    byteCount_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Context::Update(const void* data, std::size_t length) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t fill = static_cast<std::size_t>(byteCount_ % 64);
    byteCount_ += length;
    while (length > 0) {
        if (fill == 0 && length >= 64) {
            Md5Compress(state_, p);
            p += 64;
            length -= 64;
            continue;
        }
        const std::size_t n = std::min(length, 64 - fill);
        std::memcpy(buffer_ + fill, p, n);
        fill += n;
        p += n;
        length -= n;
        if (fill == 64) {
            Md5Compress(state_, buffer_);
            fill = 0;
        }
    }
}

void Md5Context::Final(std::uint8_t out[MD5_DIGEST_SIZE]) noexcept {
    const std::uint64_t bits = byteCount_ * 8;
    std::size_t fill = static_cast<std::size_t>(byteCount_ % 64);
    buffer_[fill++] = 0x80;
    if (fill > 56) {
        std::memset(buffer_ + fill, 0, 64 - fill);
        Md5Compress(state_, buffer_);
        fill = 0;
    }
    std::memset(buffer_ + fill, 0, 56 - fill);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Md5Compress(state_, buffer_);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (8 * k));
    }
    hash_detail::Wipe(this, sizeof *this);
    Reset();
}

Status Md5Digest(const void* data, std::size_t length, std::uint8_t out[MD5_DIGEST_SIZE]) noexcept {
    Md5Context context;
    context.Update(data, length);
    context.Final(out);
    return DTWERR_OK;
}

}  // namespace sc
