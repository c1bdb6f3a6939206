// The portable SHA-1 compression and the SHA instructions give the same, standard, digests.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/crypto_path.h"
#include "crypto/hash.h"
#include "tests/common/hex.h"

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
