#include "crypto/pkcs5.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crypto/hash.h"
#include "tests/common/hex.h"

namespace sc {
namespace {

using test::Hex;
using test::ToHex;
using Buffer = std::vector<std::uint8_t>;

Buffer Concat(std::initializer_list<Buffer> parts) {
    Buffer out;
    for (const Buffer& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The plain hash of `hash`, computed without the derivation code.
Buffer PlainHash(Pkcs5Hash hash, const Buffer& data) {
    if (hash == Pkcs5Hash::kSha1) {
        Buffer out(20);
        (void)Sha1Digest(data.data(), data.size(), out.data());
        return out;
    }
    Buffer out(64);
    Sha2Context context;
    EXPECT_EQ(Sha2Begin(512, &context), 0);
    Sha2Update(data.data(), data.size(), &context);
    Sha2End(out.data(), &context);
    return out;
}

Buffer Pattern(std::size_t length, std::uint8_t seed) {
    Buffer out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + 13 * i);
    return out;
}

// A value that names no hash is refused and nothing is written.
TEST(Pkcs5Test, HashValuesAndRefusedValues) {
    EXPECT_EQ(Pkcs5DigestSize(Pkcs5Hash::kSha1), 20u);
    EXPECT_EQ(Pkcs5DigestSize(Pkcs5Hash::kSha512), 64u);
    const Buffer p = Pattern(8, 1);
    const Buffer salt = Pattern(16, 2);
    for (int value : {0, 3, -1}) {
        SCOPED_TRACE(value);
        const auto hash = static_cast<Pkcs5Hash>(value);
        EXPECT_EQ(Pkcs5DigestSize(hash), 0u);
        Buffer out(64, 0xCC);
        EXPECT_EQ(Pkcs5Block(hash, p.data(), p.size(), salt.data(), salt.size(), 2, 1, out.data()),
                  DTWERR_ILLEGAL_ARGUMENT);
        EXPECT_EQ(
            Pkcs5Derive(hash, p.data(), p.size(), salt.data(), salt.size(), 2, out.data(), 32),
            DTWERR_ILLEGAL_ARGUMENT);
        EXPECT_EQ(Pkcs5PasswordKey(hash, "pw", salt.data(), salt.size(), out.data(), 32),
                  DTWERR_ILLEGAL_ARGUMENT);
        Pkcs5Prf(hash, p.data(), p.size(), salt.data(), salt.size(), out.data());
        EXPECT_EQ(out, Buffer(64, 0xCC));
    }
}

// T = U1 ^ ... ^ Uc with U1 = H(P || S || INT_LE(i)) and Uj = H(P || Uj-1), for password
// lengths around the block sizes of both hashes (the derivation reuses a prepared final block).
TEST(Pkcs5Test, BlockFollowsPlainHashChain) {
    const Buffer salt = Pattern(16, 0x33);
    const std::size_t pLengths[] = {0, 2, 18, 43, 44, 55, 64, 100, 127, 128, 200, 520};
    for (Pkcs5Hash hash : {Pkcs5Hash::kSha1, Pkcs5Hash::kSha512}) {
        for (std::size_t pLength : pLengths) {
            SCOPED_TRACE(testing::Message()
                         << "hash " << static_cast<int>(hash) << " P length " << pLength);
            const Buffer p = Pattern(pLength, 0x61);
            const std::uint32_t index = 3;
            Buffer u = PlainHash(hash, Concat({p, salt, {3, 0, 0, 0}}));
            Buffer expected = u;
            for (int j = 1; j < 4; ++j) {
                u = PlainHash(hash, Concat({p, u}));
                for (std::size_t k = 0; k < u.size(); ++k) expected[k] ^= u[k];
            }
            Buffer block(u.size());
            ASSERT_EQ(Pkcs5Block(hash, p.data(), p.size(), salt.data(), salt.size(), 4, index,
                                 block.data()),
                      0);
            EXPECT_EQ(ToHex(block), ToHex(expected));

            Buffer prf(u.size());
            Pkcs5Prf(hash, p.data(), p.size(), salt.data(), salt.size(), prf.data());
            EXPECT_EQ(prf, PlainHash(hash, Concat({p, salt})));
        }
    }
}

TEST(Pkcs5Test, SingleIterationIsHashOfPasswordSaltAndIndexOne) {
    const Buffer p = {'p', 0, 'w', 0, 0, 0};
    const Buffer salt = Pattern(16, 0);
    for (Pkcs5Hash hash : {Pkcs5Hash::kSha1, Pkcs5Hash::kSha512}) {
        const Buffer h = PlainHash(hash, Concat({p, salt, {1, 0, 0, 0}}));
        Buffer out(10);
        ASSERT_EQ(
            Pkcs5Derive(hash, p.data(), p.size(), salt.data(), salt.size(), 1, out.data(), 10), 0);
        EXPECT_EQ(out, Buffer(h.begin(), h.begin() + 10)) << static_cast<int>(hash);
    }
}

// Output is blocks 1, 2, ... laid end to end, the last one cut to what is left.
TEST(Pkcs5Test, OutputLengthSelectsBlocks) {
    const Buffer p = Pattern(12, 7);
    const Buffer salt = Pattern(8, 9);
    auto block = [&](Pkcs5Hash hash, std::uint32_t i, std::size_t size) {
        Buffer out(size);
        EXPECT_EQ(Pkcs5Block(hash, p.data(), p.size(), salt.data(), salt.size(), 2, i, out.data()),
                  0);
        return out;
    };
    struct Case {
        Pkcs5Hash hash;
        std::size_t dkLength;
        int fullBlocks;
        std::size_t lastBytes;
    };
    const Case cases[] = {
        {Pkcs5Hash::kSha512, 32, 0, 32},
        {Pkcs5Hash::kSha1, 100, 5, 0},
        {Pkcs5Hash::kSha1, 50, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dkLen " << c.dkLength);
        const std::size_t hLength = Pkcs5DigestSize(c.hash);
        Buffer expected;
        for (int i = 1; i <= c.fullBlocks; ++i) {
            const Buffer b = block(c.hash, static_cast<std::uint32_t>(i), hLength);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        if (c.lastBytes > 0) {
            const Buffer b = block(c.hash, static_cast<std::uint32_t>(c.fullBlocks + 1), hLength);
            expected.insert(expected.end(), b.begin(), b.begin() + c.lastBytes);
        }
        Buffer out(c.dkLength + 1, 0xCC);
        ASSERT_EQ(Pkcs5Derive(c.hash, p.data(), p.size(), salt.data(), salt.size(), 2, out.data(),
                              c.dkLength),
                  0);
        EXPECT_EQ(out.back(), 0xCC);  // nothing beyond dkLen
        out.pop_back();
        EXPECT_EQ(out, expected);
    }
}

// Values from an independent implementation of the derivation: P is the UTF-16LE text of the
// Windows-1252 password with its terminator, 30000 iterations.
struct KnownAnswer {
    Pkcs5Hash hash;
    const char* password;
    Buffer salt;
    std::size_t dkLength;
    const char* key;
};

const std::vector<KnownAnswer>& KnownAnswers() {
    static const std::vector<KnownAnswer> cases = {
        {Pkcs5Hash::kSha512, "password", Buffer(16, 0), 32,
         "aa3f0027cd775b3150ab2c6417e499cb572f8099cc7ba1511a8e8d062c80f6eb"},
        {Pkcs5Hash::kSha512, "", Buffer(16, 0), 32,
         "a70aa702b26636cca85a595276469c18ffcc58a96e5b2d6a2541537f080ce2b1"},
        {Pkcs5Hash::kSha512, "caf\xE9 \x80", Buffer(16, 0), 32,  // "café €"
         "a7743937939e8a9d2dca3f6b9ee71b14aa72a8e40f8de9493d7017ffba2f54ce"},
        {Pkcs5Hash::kSha1, "password", Hex("0001020304050607"), 50,
         "6510644eae7502cea49d7deb54e53241b173683ad03e621955b8e8c0f0e3c883b5550f765126ce2eafc2"
         "daec2990888fbe08"},
    };
    return cases;
}

std::string PasswordKeyHex(const KnownAnswer& c) {
    Buffer out(c.dkLength);
    const Status status =
        Pkcs5PasswordKey(c.hash, c.password, c.salt.data(), c.salt.size(), out.data(), out.size());
    return status == DTWERR_OK ? ToHex(out) : "status " + std::to_string(status);
}

TEST(Pkcs5Test, PasswordKeyKnownAnswers) {
    for (const KnownAnswer& c : KnownAnswers()) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(PasswordKeyHex(c), c.key);
    }
}

// Each derivation uses its own hash: threads deriving with SHA-1 and with SHA-512 at the same
// time each get their own known answers.
TEST(Pkcs5Test, ConcurrentDerivationsKeepTheirHash) {
    const KnownAnswer& sha512 = KnownAnswers()[0];
    const KnownAnswer& sha1 = KnownAnswers()[3];
    ASSERT_EQ(sha512.hash, Pkcs5Hash::kSha512);
    ASSERT_EQ(sha1.hash, Pkcs5Hash::kSha1);
    constexpr int kRounds = 4;
    std::vector<std::string> results[2];
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                for (int r = 0; r < kRounds; ++r) {
                    results[t].push_back(PasswordKeyHex(t == 0 ? sha512 : sha1));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(results[0], std::vector<std::string>(kRounds, sha512.key));
    EXPECT_EQ(results[1], std::vector<std::string>(kRounds, sha1.key));
}

TEST(Pkcs5Test, PasswordKeyEncodingOfPassword) {
    const Buffer salt = Pattern(16, 1);
    auto viaPassword = [&](const std::string& password) {
        Buffer out(20);
        EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha1, password.c_str(), salt.data(), salt.size(),
                                   out.data(), 20),
                  0);
        return out;
    };
    auto viaBytes = [&](const Buffer& p) {
        Buffer out(20);
        EXPECT_EQ(Pkcs5Derive(Pkcs5Hash::kSha1, p.data(), p.size(), salt.data(), salt.size(),
                              PKCS5_PASSWORD_ITERATIONS, out.data(), 20),
                  0);
        return out;
    };
    EXPECT_EQ(viaPassword(""), viaBytes({0, 0}));
    EXPECT_EQ(viaPassword("A\x80"), viaBytes({'A', 0, 0xAC, 0x20, 0, 0}));  // euro sign U+20AC

    // 259 characters and the terminator fill the 260-unit buffer; one more does not fit and the
    // password's own bytes are used.
    const std::string fits(259, 'k');
    Buffer wide;
    for (char ch : fits) wide.insert(wide.end(), {static_cast<std::uint8_t>(ch), 0});
    wide.insert(wide.end(), {0, 0});
    EXPECT_EQ(viaPassword(fits), viaBytes(wide));
    const std::string tooLong(260, 'k');
    EXPECT_EQ(viaPassword(tooLong), viaBytes(Buffer(tooLong.begin(), tooLong.end())));
}

TEST(Pkcs5Test, PasswordKeyArgumentErrors) {
    std::uint8_t salt[16] = {};
    std::uint8_t out[32] = {};
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, nullptr, salt, 16, out, 32), -1);
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, "pw", nullptr, 16, out, 32), -2);
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, "pw", salt, 0, out, 32), -3);
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, "pw", salt, 16, nullptr, 32), -4);
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, "pw", salt, 16, out, 0), -5);
    // Checked in order; the hash after the buffers.
    EXPECT_EQ(Pkcs5PasswordKey(Pkcs5Hash::kSha512, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(Pkcs5PasswordKey(static_cast<Pkcs5Hash>(0), "pw", salt, 0, out, 32), -3);
    EXPECT_EQ(ToHex(out), std::string(64, '0'));
}

// The steps written out with the plain SHA-1: B = password (at most 32 bytes used) || IV,
// K = SHA-1(B) || 0^12, then 10 x factor rounds of K[0..19] = SHA-1(K), K[20..31] =
// SHA-1(K[0..19])[0..11].
Buffer StretchBySteps(const std::string& password, const Buffer& iv, std::uint32_t factor) {
    Buffer b(48, 0);
    std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 32), b.begin());
    std::copy(iv.begin(), iv.end(), b.begin() + 32);
    Buffer k(32, 0);
    const Buffer s0 = PlainHash(Pkcs5Hash::kSha1, b);
    std::copy(s0.begin(), s0.end(), k.begin());
    for (std::uint32_t r = 0; r < 10 * factor; ++r) {
        const Buffer s1 = PlainHash(Pkcs5Hash::kSha1, k);
        std::copy(s1.begin(), s1.end(), k.begin());
        const Buffer s2 = PlainHash(Pkcs5Hash::kSha1, Buffer(k.begin(), k.begin() + 20));
        std::copy_n(s2.begin(), 12, k.begin() + 20);
    }
    return Buffer(k.begin(), k.begin() + 16);
}

Buffer Stretch(const std::string& password, const Buffer& iv, std::uint32_t factor) {
    Buffer key(16);
    Sha1StretchKey(password, std::span<const std::uint8_t, 16>(iv.data(), 16), factor,
                   std::span<std::uint8_t, 16>(key.data(), 16));
    return key;
}

TEST(Pkcs5Test, Sha1StretchKey) {
    const Buffer iv = Pattern(16, 0);
    // Independent implementation, iteration factor 2000 as in archive headers.
    EXPECT_EQ(ToHex(Stretch("password", Hex("000102030405060708090a0b0c0d0e0f"), 2000)),
              "cd674943162f1f5712e0b60012838c1b");
    EXPECT_EQ(Stretch("password", iv, 3), StretchBySteps("password", iv, 3));
    EXPECT_EQ(Stretch("", iv, 0), StretchBySteps("", iv, 0));

    const std::string first32(32, 'q');
    EXPECT_EQ(Stretch(first32 + "a", iv, 2), Stretch(first32 + "bbbbbbbbbbbbbbbbbbbbbbbb", iv, 2));
    EXPECT_EQ(Stretch(first32 + "a", iv, 2), StretchBySteps(first32, iv, 2));
    EXPECT_NE(Stretch(first32, iv, 2), Stretch(std::string(31, 'q') + "r", iv, 2));
    EXPECT_NE(Stretch("password", iv, 2), Stretch("password", Pattern(16, 1), 2));
}

}  // namespace
}  // namespace sc
