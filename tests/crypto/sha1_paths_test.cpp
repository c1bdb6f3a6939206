// The portable SHA-1 compression and the SHA instructions give the same, standard, digests.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/crypto_path.h"
#include "crypto/hash.h"
#include "crypto/hex_util.h"

namespace sc {
namespace {

using test::CryptoPath;
using test::ToHex;

using Bytes = std::vector<std::uint8_t>;

class Sha1PathTest : public test::CryptoPathTest {
  protected:
    bool CpuHasInstructions() const override { return crypto_detail::CpuHasSha1(); }
    bool InstructionsInUse() const override { return crypto_detail::UseSha1Hardware(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha1PathTest,
                         testing::Values(CryptoPath::Portable, CryptoPath::Accelerated),
                         test::CryptoPathName);

std::string Digest(std::span<const std::uint8_t> data) {
    std::uint8_t out[SHA1_DIGEST_SIZE];
    EXPECT_EQ(Sha1Digest(data.data(), data.size(), out), 0);
    return ToHex(out);
}

// The context fed in pieces of the given sizes, cycling, until the data is used up.
std::string DigestInPieces(std::span<const std::uint8_t> data,
                           const std::vector<std::size_t>& sizes) {
    Sha1Context context;
    for (std::size_t done = 0, i = 0; done < data.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], data.size() - done);
        context.Update(data.subspan(done, n));
        done += n;
    }
    std::uint8_t out[SHA1_DIGEST_SIZE];
    context.Final(out);
    return ToHex(out);
}

struct Vector {
    std::string message;
    const char* digest;
};

TEST_P(Sha1PathTest, StandardVectors) {
    const Vector vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.message.substr(0, 20) + " (" + std::to_string(v.message.size()) + ")");
        const auto data = test::Bytes(v.message);
        EXPECT_EQ(Digest(data), v.digest);
        // Partial blocks before, between and after runs of whole blocks.
        EXPECT_EQ(DigestInPieces(data, {1, 63, 64, 65, 1000, 4103}), v.digest);
    }
}

std::vector<std::string> DigestMany(const std::vector<Bytes>& messages) {
    std::vector<std::span<const std::uint8_t>> spans(messages.begin(), messages.end());
    std::vector<std::array<std::uint8_t, SHA1_DIGEST_SIZE>> out(messages.size());
    Sha1DigestMany(spans, out);
    std::vector<std::string> hex;
    for (const auto& digest : out) hex.push_back(ToHex(digest));
    return hex;
}

// Messages hashed together give each one's own digest, whatever their number and lengths:
// lengths around the padding edges, a whole chunk, and mixes where one stream ends long before
// the other. The single-stream digest is itself checked against the standard vectors above.
TEST_P(Sha1PathTest, ManyMessagesGiveEachOwnDigest) {
    {
        const Bytes abc = {'a', 'b', 'c'};
        const Bytes million(1000000, 'a');
        EXPECT_EQ(DigestMany({million, abc, Bytes{}}),
                  (std::vector<std::string>{"34aa973cd4c4daa4f61eeb2bdbad27316534016f",
                                            "a9993e364706816aba3e25717850c26c9cd0d89d",
                                            "da39a3ee5e6b4b0d3255bfef95601890afd80709"}));
    }
    const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 127, 128, 4096, 524288};
    const unsigned seed = 20261213;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Bytes pool(524288 + 1000);
    for (auto& b : pool) b = static_cast<std::uint8_t>(random());
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t count = trial % 6;  // 0..5: an odd stream left over, more than a pair
        std::vector<Bytes> messages;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n =
                random() % 4 == 0 ? random() % 2000 : lengths[random() % std::size(lengths)];
            const std::size_t offset = random() % 1000;
            messages.emplace_back(pool.begin() + offset, pool.begin() + offset + n);
        }
        std::vector<std::string> expected;
        for (const Bytes& message : messages) expected.push_back(Digest(message));
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ASSERT_EQ(DigestMany(messages), expected);
    }
    // Equal contents in both streams, and the same message at unequal lengths.
    const Bytes chunk(pool.begin(), pool.begin() + 524288);
    const Bytes shorter(pool.begin(), pool.begin() + 524288 - 65);
    EXPECT_EQ(
        DigestMany({chunk, chunk, shorter, chunk}),
        (std::vector<std::string>{Digest(chunk), Digest(chunk), Digest(shorter), Digest(chunk)}));
}

// Random messages of 0..1000 bytes: the same digest on both paths, whole and in pieces.
TEST(Sha1CrossCheckTest, RandomMessagesGiveSameDigestOnBothPaths) {
    if (!crypto_detail::CpuHasSha1()) GTEST_SKIP() << "this CPU lacks the SHA instructions";
    const unsigned seed = 20240612;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int trial = 0; trial < 1000; ++trial) {
        Bytes message(random() % 1001);
        for (auto& b : message) b = static_cast<std::uint8_t>(random());
        const std::vector<std::size_t> pieces = {random() % 130 + 1, random() % 130 + 1};
        std::string portable, portablePieces, accelerated, acceleratedPieces;
        {
            test::ScopedCryptoPath path(CryptoPath::Portable);
            portable = Digest(message);
            portablePieces = DigestInPieces(message, pieces);
        }
        {
            test::ScopedCryptoPath path(CryptoPath::Accelerated);
            accelerated = Digest(message);
            acceleratedPieces = DigestInPieces(message, pieces);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << message.size() << " bytes");
        ASSERT_EQ(accelerated, portable);
        ASSERT_EQ(acceleratedPieces, portable);
        ASSERT_EQ(portablePieces, portable);
    }
}

}  // namespace
}  // namespace sc
