#include "crypto/pkcs5.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "crypto/hash.h"
#include "crypto/hash_internal.h"
#include "platform/codepage.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

// The conversion buffer holds 260 UTF-16 units including the terminator.
constexpr std::size_t kPasswordUnits = 260;

struct Sha1Traits {
    using Word = std::uint32_t;
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kDigest = 20;
    static constexpr std::size_t kLengthField = 8;
    static constexpr std::size_t kWords = 5;
    static void Init(Word* s) { std::memcpy(s, hash_detail::kSha1Init, sizeof(Word) * kWords); }
    static void Compress(Word* s, const std::uint8_t* block) {
        hash_detail::Sha1Compress(s, block);
    }
};

struct Sha512Traits {
    using Word = std::uint64_t;
    static constexpr std::size_t kBlock = 128;
    static constexpr std::size_t kDigest = 64;
    static constexpr std::size_t kLengthField = 16;
    static constexpr std::size_t kWords = 8;
    static void Init(Word* s) { std::memcpy(s, hash_detail::kSha512Init, sizeof(Word) * kWords); }
    static void Compress(Word* s, const std::uint8_t* block) {
        hash_detail::Sha512Compress(s, block);
    }
};

// The iteration U(j+1) = H(P || U(j)), T ^= U(j+1) for one fixed P: the blocks made of P alone
// are hashed once and the final padded block(s) are prepared once, so each step costs only the
// compressions that involve U. U lives inside the prepared block, T as words.
template <class H>
class FixedPrfChain {
  public:
    using Word = typename H::Word;
    static constexpr std::size_t kWordBytes = sizeof(Word);
    static constexpr std::size_t kDigestWords = H::kDigest / kWordBytes;

    FixedPrfChain(const std::uint8_t* p, std::size_t pLength, const std::uint8_t* u1) {
        H::Init(prefix_);
        const std::size_t full = pLength / H::kBlock;
        for (std::size_t b = 0; b < full; ++b) H::Compress(prefix_, p + b * H::kBlock);
        uOffset_ = pLength % H::kBlock;
        std::memset(tail_, 0, sizeof tail_);
        if (uOffset_ > 0) std::memcpy(tail_, p + full * H::kBlock, uOffset_);
        const std::size_t used = uOffset_ + H::kDigest + 1 + H::kLengthField;
        tailBlocks_ = used <= H::kBlock ? 1 : 2;
        tail_[uOffset_ + H::kDigest] = 0x80;
        const std::uint64_t total = static_cast<std::uint64_t>(pLength) + H::kDigest;
        std::uint8_t* end = tail_ + tailBlocks_ * H::kBlock;
        for (int i = 0; i < 8; ++i)
            end[-1 - i] = static_cast<std::uint8_t>((total << 3) >> (8 * i));
        if (H::kLengthField == 16) end[-9] = static_cast<std::uint8_t>(total >> 61);

        std::memcpy(tail_ + uOffset_, u1, H::kDigest);
        for (std::size_t i = 0; i < kDigestWords; ++i) {
            Word w = 0;
            for (std::size_t k = 0; k < kWordBytes; ++k) w = (w << 8) | u1[i * kWordBytes + k];
            t_[i] = w;
        }
    }

    FixedPrfChain(const FixedPrfChain&) = delete;
    FixedPrfChain& operator=(const FixedPrfChain&) = delete;

    ~FixedPrfChain() {
        SecureZero(prefix_, sizeof prefix_);
        SecureZero(tail_, sizeof tail_);
        SecureZero(t_, sizeof t_);
    }

    void Step() {
        Word s[H::kWords];
        std::memcpy(s, prefix_, sizeof s);
        H::Compress(s, tail_);
        if (tailBlocks_ == 2) H::Compress(s, tail_ + H::kBlock);
        std::uint8_t* u = tail_ + uOffset_;
        for (std::size_t i = 0; i < kDigestWords; ++i) {
            t_[i] ^= s[i];
            for (std::size_t k = 0; k < kWordBytes; ++k) {
                u[i * kWordBytes + k] =
                    static_cast<std::uint8_t>(s[i] >> (8 * (kWordBytes - 1 - k)));
            }
        }
    }

    void Result(std::uint8_t* out) const {
        for (std::size_t i = 0; i < kDigestWords; ++i) {
            for (std::size_t k = 0; k < kWordBytes; ++k) {
                out[i * kWordBytes + k] =
                    static_cast<std::uint8_t>(t_[i] >> (8 * (kWordBytes - 1 - k)));
            }
        }
    }

  private:
    Word prefix_[H::kWords];
    Word t_[kDigestWords];
    std::uint8_t tail_[2 * H::kBlock];
    std::size_t uOffset_ = 0;
    std::size_t tailBlocks_ = 1;
};

bool Known(Pkcs5Hash hash) {
    return hash == Pkcs5Hash::kSha1 || hash == Pkcs5Hash::kSha512;
}

void Prf(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength, const std::uint8_t* x,
         std::size_t xLength, std::uint8_t* out) {
    if (hash == Pkcs5Hash::kSha512) {
        Sha2Context context;
        (void)Sha2Begin(64, &context);  // a supported size cannot fail
        Sha2Update(p, pLength, &context);
        Sha2Update(x, xLength, &context);
        Sha2End(out, &context);
    } else {
        Sha1Context context;
        context.Update(p, pLength);
        context.Update(x, xLength);
        context.Final(out);
    }
}

template <class H>
void Iterate(const std::uint8_t* p, std::size_t pLength, std::uint32_t iterations,
             const std::uint8_t* u1, std::uint8_t* out) {
    FixedPrfChain<H> chain(p, pLength, u1);
    for (std::uint32_t j = 1; j < iterations; ++j) chain.Step();
    chain.Result(out);
}

Status Block(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength, const std::uint8_t* salt,
             std::size_t saltLength, std::uint32_t iterations, std::uint32_t index,
             std::uint8_t* out) {
    std::uint8_t u[PKCS5_MAX_DIGEST];
    {
        const std::size_t length = saltLength + 4;
        std::unique_ptr<std::uint8_t[]> message(new (std::nothrow) std::uint8_t[length]);
        if (!message) return DTWERR_NO_MEMORY;
        if (saltLength > 0) std::memcpy(message.get(), salt, saltLength);
        for (int k = 0; k < 4; ++k) {
            message[saltLength + k] = static_cast<std::uint8_t>(index >> (8 * k));
        }
        Prf(hash, p, pLength, message.get(), length, u);
        SecureZero(message.get(), length);
    }
    if (hash == Pkcs5Hash::kSha512) {
        Iterate<Sha512Traits>(p, pLength, iterations, u, out);
    } else {
        Iterate<Sha1Traits>(p, pLength, iterations, u, out);
    }
    SecureZero(u, sizeof u);
    return DTWERR_OK;
}

Status Derive(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength, const std::uint8_t* salt,
              std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out,
              std::size_t dkLength) {
    const std::size_t hLength = Pkcs5DigestSize(hash);
    std::uint8_t t[PKCS5_MAX_DIGEST];
    std::uint32_t index = 1;
    for (std::size_t offset = 0; offset < dkLength; offset += hLength, ++index) {
        const Status status = Block(hash, p, pLength, salt, saltLength, iterations, index, t);
        if (status != DTWERR_OK) {
            SecureZero(t, sizeof t);
            return status;
        }
        std::memcpy(out + offset, t, std::min(hLength, dkLength - offset));
    }
    SecureZero(t, sizeof t);
    return DTWERR_OK;
}

bool BadBuffer(const void* data, std::size_t length) {
    return data == nullptr && length > 0;
}

}  // namespace

std::size_t Pkcs5DigestSize(Pkcs5Hash hash) noexcept {
    switch (hash) {
        case Pkcs5Hash::kSha1:
            return SHA1_DIGEST_SIZE;
        case Pkcs5Hash::kSha512:
            return SHA512_DIGEST_SIZE;
    }
    return 0;
}

void Pkcs5Prf(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength, const std::uint8_t* x,
              std::size_t xLength, std::uint8_t* out) noexcept {
    if (Known(hash)) Prf(hash, p, pLength, x, xLength, out);
}

Status Pkcs5Block(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength,
                  const std::uint8_t* salt, std::size_t saltLength, std::uint32_t iterations,
                  std::uint32_t index, std::uint8_t* out) noexcept {
    if (!Known(hash) || BadBuffer(p, pLength) || BadBuffer(salt, saltLength) || out == nullptr) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    return Block(hash, p, pLength, salt, saltLength, iterations, index, out);
}

Status Pkcs5Derive(Pkcs5Hash hash, const std::uint8_t* p, std::size_t pLength,
                   const std::uint8_t* salt, std::size_t saltLength, std::uint32_t iterations,
                   std::uint8_t* out, std::size_t dkLength) noexcept {
    if (!Known(hash) || BadBuffer(p, pLength) || BadBuffer(salt, saltLength) ||
        BadBuffer(out, dkLength)) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    return Derive(hash, p, pLength, salt, saltLength, iterations, out, dkLength);
}

Status Pkcs5PasswordKey(Pkcs5Hash hash, const char* password, const std::uint8_t* salt,
                        std::size_t saltLength, std::uint8_t* out, std::size_t outLength) noexcept {
    if (password == nullptr) return -1;
    if (salt == nullptr) return -2;
    if (saltLength == 0) return -3;
    if (out == nullptr) return -4;
    if (outLength == 0) return -5;
    if (!Known(hash)) return DTWERR_ILLEGAL_ARGUMENT;

    const std::string_view ansi(password);
    std::uint8_t p[2 * kPasswordUnits];
    std::size_t pLength;
    try {
        std::u16string wide = codepage::AnsiToUtf16(ansi);
        if (wide.size() + 1 <= kPasswordUnits) {
            for (std::size_t i = 0; i < wide.size(); ++i) {
                p[2 * i] = static_cast<std::uint8_t>(wide[i]);
                p[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
            }
            p[2 * wide.size()] = 0;
            p[2 * wide.size() + 1] = 0;
            pLength = 2 * (wide.size() + 1);
            SecureZero(wide.data(), wide.size() * sizeof(char16_t));
        } else {
            SecureZero(wide.data(), wide.size() * sizeof(char16_t));
            pLength = 0;  // too long for the buffer: the password's own bytes are used
        }
    } catch (const std::bad_alloc&) {
        return DTWERR_NO_MEMORY;
    }

    Status status;
    if (pLength > 0) {
        status =
            Derive(hash, p, pLength, salt, saltLength, PKCS5_PASSWORD_ITERATIONS, out, outLength);
    } else {
        status = Derive(hash, reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size(), salt,
                        saltLength, PKCS5_PASSWORD_ITERATIONS, out, outLength);
    }
    SecureZero(p, sizeof p);
    return status;
}

void Sha1StretchKey(std::string_view password, std::span<const std::uint8_t, 16> iv,
                    std::uint32_t iterationFactor, std::span<std::uint8_t, 16> key) noexcept {
    std::uint8_t b[48] = {};
    std::memcpy(b, password.data(), std::min<std::size_t>(password.size(), sizeof b));
    std::memcpy(b + 32, iv.data(), iv.size());

    // Both hashes of a round fit one block each; the blocks are padded once and K is kept inside
    // them: whole[0..31] is K, first20[0..19] is K[0..19].
    std::uint8_t whole[64] = {};
    std::uint8_t first20[64] = {};
    (void)Sha1Digest(b, sizeof b, whole);
    whole[32] = 0x80;
    whole[62] = 0x01;  // 256 bits
    first20[20] = 0x80;
    first20[62] = 0x00;
    first20[63] = 0xA0;  // 160 bits
    std::uint32_t s[5];
    auto storeWords = [&s](std::uint8_t* out, int words) {
        for (int i = 0; i < words; ++i) {
            out[4 * i] = static_cast<std::uint8_t>(s[i] >> 24);
            out[4 * i + 1] = static_cast<std::uint8_t>(s[i] >> 16);
            out[4 * i + 2] = static_cast<std::uint8_t>(s[i] >> 8);
            out[4 * i + 3] = static_cast<std::uint8_t>(s[i]);
        }
    };
    const std::uint64_t rounds =
        std::uint64_t{10} * std::min(iterationFactor, SHA1_STRETCH_MAX_FACTOR);
    for (std::uint64_t r = 0; r < rounds; ++r) {
        std::memcpy(s, hash_detail::kSha1Init, sizeof s);
        hash_detail::Sha1Compress(s, whole);
        storeWords(whole, 5);
        storeWords(first20, 5);
        std::memcpy(s, hash_detail::kSha1Init, sizeof s);
        hash_detail::Sha1Compress(s, first20);
        storeWords(whole + 20, 3);
    }
    std::memcpy(key.data(), whole, key.size());
    SecureZero(b, sizeof b);
    SecureZero(whole, sizeof whole);
    SecureZero(first20, sizeof first20);
    SecureZero(s, sizeof s);
}

}  // namespace sc
