#include <algorithm>
#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/hash.h"
#include "crypto/hash_internal.h"
#include "crypto/sha1_ni.h"

namespace sc {
namespace hash_detail {

namespace {
inline std::uint32_t RotL(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void PortableCompress(std::uint32_t state[5], const std::uint8_t* block) noexcept {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | block[4 * t + 3];
    }
    for (int t = 16; t < 80; ++t) w[t] = RotL(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Four branch-free groups of 20 rounds, one per round function.
    auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
        const std::uint32_t temp = RotL(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = RotL(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999, w[t]);
    for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (int t = 40; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6, w[t]);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    hash_detail::Wipe(w, sizeof w);
}

}  // namespace

void Sha1Compress(std::uint32_t state[5], const std::uint8_t* block) noexcept {
    Sha1CompressBlocks(state, block, 1);
}

void Sha1CompressBlocks(std::uint32_t state[5], const std::uint8_t* data,
                        std::size_t blocks) noexcept {
#if SC_CRYPTO_X86
    if (crypto_detail::UseSha1Hardware()) {
        Sha1CompressBlocksNi(state, data, blocks);
        return;
    }
#endif
    for (; blocks > 0; --blocks, data += 64) PortableCompress(state, data);
}

}  // namespace hash_detail

Sha1Context::~Sha1Context() {
    hash_detail::Wipe(this, sizeof *this);
}

void Sha1Context::Reset() noexcept {
    std::memcpy(state_, hash_detail::kSha1Init, sizeof state_);
    bitCount_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
    fill_ = 0;
}

void Sha1Context::Update(const void* data, std::size_t length) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bitCount_ += static_cast<std::uint64_t>(length) * 8;
    while (length > 0) {
        if (fill_ == 0 && length >= 64) {
            const std::size_t blocks = length / 64;
            hash_detail::Sha1CompressBlocks(state_, p, blocks);
            p += 64 * blocks;
            length -= 64 * blocks;
            continue;
        }
        const std::size_t n = std::min(length, 64 - fill_);
        std::memcpy(buffer_ + fill_, p, n);
        fill_ += n;
        p += n;
        length -= n;
        if (fill_ == 64) {
            hash_detail::Sha1Compress(state_, buffer_);
            fill_ = 0;
        }
    }
}

void Sha1Context::Final(std::uint8_t out[SHA1_DIGEST_SIZE]) noexcept {
    const std::uint64_t bits = bitCount_;
    buffer_[fill_++] = 0x80;
    if (fill_ > 56) {
        std::memset(buffer_ + fill_, 0, 64 - fill_);
        hash_detail::Sha1Compress(state_, buffer_);
        fill_ = 0;
    }
    std::memset(buffer_ + fill_, 0, 56 - fill_);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    hash_detail::Sha1Compress(state_, buffer_);
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    hash_detail::Wipe(this, sizeof *this);
    Reset();
}

Status Sha1Digest(const void* data, std::size_t length,
                  std::uint8_t out[SHA1_DIGEST_SIZE]) noexcept {
    Sha1Context context;
    context.Update(data, length);
    context.Final(out);
    return DTWERR_OK;
}

}  // namespace sc
