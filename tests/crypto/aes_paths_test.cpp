// The table-driven AES and the AES instructions give the same, standard, results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cipher.h"
#include "crypto/cpu_features.h"
#include "crypto/crypto_path.h"
#include "platform/secure_memory.h"
#include "tests/common/hex.h"

namespace sc {
namespace {

using test::CryptoPath;
using test::Hex;

using Bytes = std::vector<std::uint8_t>;

class AesPathTest : public test::CryptoPathTest {
  protected:
    bool CpuHasInstructions() const override { return crypto_detail::CpuHasAes(); }
    bool InstructionsInUse() const override { return crypto_detail::UseAesHardware(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest,
                         testing::Values(CryptoPath::Portable, CryptoPath::Accelerated),
                         test::CryptoPathName);

struct CoreResult {
    Bytes out;
    Bytes iv;  // the chaining value after the last call
};

// `in` through the core in calls of the given block counts (the rest in a final call), in
// place or into a separate buffer.
CoreResult CoreCrypt(const Bytes& key, int direction, int mode, const Bytes& iv, const Bytes& in,
                     const std::vector<std::size_t>& pieces = {}, bool inPlace = false) {
    AesKey aesKey;
    EXPECT_EQ(AesSetKey(&aesKey, direction, static_cast<int>(key.size() * 8), key.data()), 1);
    AesChain chain;
    EXPECT_EQ(AesStartChain(&chain, mode, iv.empty() ? nullptr : iv.data()), 1);
    Bytes buffer = in;
    Bytes separate(in.size());
    std::uint8_t* out = inPlace ? buffer.data() : separate.data();
    std::size_t done = 0;
    auto call = [&](std::size_t bytes) {
        const auto bits = static_cast<std::int64_t>(bytes * 8);
        const std::int64_t result =
            direction == AES_DIR_ENCRYPT
                ? AesEncryptBlocks(&chain, &aesKey, buffer.data() + done, bits, out + done)
                : AesDecryptBlocks(&chain, &aesKey, buffer.data() + done, bits, out + done);
        EXPECT_EQ(result, bytes == 0 ? 0 : bits);
        done += bytes;
    };
    for (std::size_t blocks : pieces) call(std::min(16 * blocks, in.size() - done));
    call(in.size() - done);
    CoreResult result{inPlace ? buffer : separate, Bytes(chain.iv, chain.iv + 16)};
    SecureZero(&aesKey, sizeof aesKey);
    return result;
}

Bytes Repeat(const Bytes& b, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes Xor(const Bytes& a, const Bytes& b) {
    Bytes out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
    return out;
}

struct KeyVector {
    const char* key;
    const char* cipher;
};

// FIPS-197 appendix C: plaintext 00112233...ff, keys 000102...
constexpr KeyVector kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST_P(AesPathTest, Fips197SingleBlockThroughCoreAndAdapters) {
    const Bytes plain = Hex("00112233445566778899aabbccddeeff");
    for (const KeyVector& v : kFips197) {
        SCOPED_TRACE(v.key);
        const Bytes key = Hex(v.key);
        const Bytes cipher = Hex(v.cipher);
        EXPECT_EQ(CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_ECB, {}, plain).out, cipher);
        EXPECT_EQ(CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_ECB, {}, cipher).out, plain);
        if (key.size() == 24) continue;  // no adapter for 192-bit keys
        const Algorithm algorithm = key.size() == 16 ? Algorithm::kAes128 : Algorithm::kAes256;
        const CipherAdapter& adapter = *CipherFind(algorithm);
        CipherKeyPtr enc, dec;
        ASSERT_EQ(CipherCreateKey(adapter, key, CipherKeyFlags(algorithm, true), enc), 0);
        ASSERT_EQ(CipherCreateKey(adapter, key, CipherKeyFlags(algorithm, false), dec), 0);
        Bytes block = plain;
        ASSERT_EQ(adapter.CipherCrypt(enc.get(), block.data(), block.data(), 16, CIPHER_MODE_ECB,
                                      nullptr),
                  0);
        EXPECT_EQ(block, cipher);
        ASSERT_EQ(adapter.CipherCrypt(dec.get(), block.data(), block.data(), 16, CIPHER_MODE_ECB,
                                      nullptr),
                  0);
        EXPECT_EQ(block, plain);
    }
}

// NIST SP 800-38A F.1 and F.2 over the same four plaintext blocks.
constexpr const char* kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kSp800Iv = "000102030405060708090a0b0c0d0e0f";

struct Sp800Vector {
    const char* key;
    const char* ecb;
    const char* cbc;
};

constexpr Sp800Vector kSp800[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST_P(AesPathTest, Sp800EcbAndCbcVectors) {
    const Bytes plain = Hex(kSp800Plain);
    const Bytes iv = Hex(kSp800Iv);
    for (const Sp800Vector& v : kSp800) {
        SCOPED_TRACE(v.key);
        const Bytes key = Hex(v.key);
        const Bytes ecb = Hex(v.ecb);
        const Bytes cbc = Hex(v.cbc);
        const Bytes lastCbc(cbc.end() - 16, cbc.end());
        EXPECT_EQ(CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_ECB, {}, plain).out, ecb);
        EXPECT_EQ(CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_ECB, {}, ecb).out, plain);
        const CoreResult enc = CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_CBC, iv, plain);
        EXPECT_EQ(enc.out, cbc);
        EXPECT_EQ(enc.iv, lastCbc);
        const CoreResult dec = CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_CBC, iv, cbc);
        EXPECT_EQ(dec.out, plain);
        EXPECT_EQ(dec.iv, lastCbc);
    }
}

// Twelve blocks: one group of those processed together plus a remainder. ECB repeats the
// vector; a CBC stream of the ciphertext repeated decrypts block 5 and 9 against block 4.
TEST_P(AesPathTest, Sp800VectorsRepeatedBeyondOneParallelGroup) {
    const Bytes plain = Hex(kSp800Plain);
    const Bytes iv = Hex(kSp800Iv);
    for (const Sp800Vector& v : kSp800) {
        SCOPED_TRACE(v.key);
        const Bytes key = Hex(v.key);
        const Bytes ecb = Repeat(Hex(v.ecb), 3);
        const Bytes cbc = Hex(v.cbc);
        for (bool inPlace : {false, true}) {
            EXPECT_EQ(
                CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_ECB, {}, Repeat(plain, 3), {}, inPlace)
                    .out,
                ecb);
            EXPECT_EQ(CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_ECB, {}, ecb, {}, inPlace).out,
                      Repeat(plain, 3));
        }
        Bytes again = plain;
        const Bytes firstAgain = Xor(Xor(Bytes(plain.begin(), plain.begin() + 16), iv),
                                     Bytes(cbc.end() - 16, cbc.end()));
        std::copy(firstAgain.begin(), firstAgain.end(), again.begin());
        const Bytes expected = [&] {
            Bytes e = plain;
            e.insert(e.end(), again.begin(), again.end());
            e.insert(e.end(), again.begin(), again.end());
            return e;
        }();
        for (bool inPlace : {false, true}) {
            const CoreResult dec =
                CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_CBC, iv, Repeat(cbc, 3), {}, inPlace);
            EXPECT_EQ(dec.out, expected);
            EXPECT_EQ(dec.iv, Bytes(cbc.end() - 16, cbc.end()));
        }
    }
}

// The schedule for the instructions (expanded with aeskeygenassist, inverted with aesimc) is
// the table schedule in byte order.
TEST(AesScheduleTest, InstructionScheduleMatchesTableSchedule) {
    if (!crypto_detail::CpuHasAes()) {
        AesKey key;
        ASSERT_EQ(AesSetKey(&key, AES_DIR_ENCRYPT, 128, Bytes(16, 1).data()), 1);
        EXPECT_FALSE(key.hwReady);
        GTEST_SKIP() << "this CPU lacks the AES instructions";
    }
    std::mt19937 random(1234);
    for (int bits : {128, 192, 256}) {
        for (int direction : {AES_DIR_ENCRYPT, AES_DIR_DECRYPT}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, direction " << direction);
            Bytes material(static_cast<std::size_t>(bits / 8));
            for (auto& b : material) b = static_cast<std::uint8_t>(random());
            AesKey key;
            ASSERT_EQ(AesSetKey(&key, direction, bits, material.data()), 1);
            ASSERT_TRUE(key.hwReady);
            Bytes fromTable;
            for (int i = 0; i < 4 * (key.rounds + 1); ++i) {
                for (int shift = 24; shift >= 0; shift -= 8) {
                    fromTable.push_back(static_cast<std::uint8_t>(key.roundKeys[i] >> shift));
                }
            }
            EXPECT_EQ(Bytes(key.hwRoundKeys, key.hwRoundKeys + fromTable.size()), fromTable);
        }
    }
}

// Random keys, IVs and lengths: both paths give the same bytes and the same chaining value, in
// one call out of place and in odd-sized in-place calls that continue one stream.
TEST(AesCrossCheckTest, RandomInputsGiveSameOutputOnBothPaths) {
    if (!crypto_detail::CpuHasAes()) GTEST_SKIP() << "this CPU lacks the AES instructions";
    const unsigned seed = 20240611;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    constexpr int kKeyBits[] = {128, 192, 256};
    for (int trial = 0; trial < 600; ++trial) {
        const int bits = kKeyBits[random() % 3];
        const int direction = static_cast<int>(random() % 2);
        const int mode = random() % 2 == 0 ? CIPHER_MODE_ECB : CIPHER_MODE_CBC;
        const Bytes key = bytes(static_cast<std::size_t>(bits / 8));
        const Bytes iv = bytes(16);
        const Bytes in = bytes(16 * (random() % 257));  // 0..4096 bytes
        std::vector<std::size_t> pieces;
        for (std::size_t left = in.size() / 16; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 2 * (random() % 10) + 1);
            pieces.push_back(n);
            left -= n;
        }
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ": " << bits << " bits, direction " << direction
                     << ", mode " << mode << ", " << in.size() << " bytes");
        CoreResult portable, accelerated, acceleratedPieces, portablePieces;
        {
            test::ScopedCryptoPath path(CryptoPath::Portable);
            portable = CoreCrypt(key, direction, mode, iv, in);
            portablePieces = CoreCrypt(key, direction, mode, iv, in, pieces, true);
        }
        {
            test::ScopedCryptoPath path(CryptoPath::Accelerated);
            accelerated = CoreCrypt(key, direction, mode, iv, in);
            acceleratedPieces = CoreCrypt(key, direction, mode, iv, in, pieces, true);
        }
        ASSERT_EQ(accelerated.out, portable.out);
        ASSERT_EQ(accelerated.iv, portable.iv);
        ASSERT_EQ(acceleratedPieces.out, portable.out);
        ASSERT_EQ(acceleratedPieces.iv, portable.iv);
        ASSERT_EQ(portablePieces.out, portable.out);
        ASSERT_EQ(portablePieces.iv, portable.iv);
        if (mode == CIPHER_MODE_CBC && !in.empty()) {
            const Bytes& last = direction == AES_DIR_ENCRYPT ? portable.out : in;
            ASSERT_EQ(portable.iv, Bytes(last.end() - 16, last.end()));
        }
    }
}

// A key object made while one path is chosen works on the other: the choice may change at any
// time (the environment is read once, the test hook at any point).
TEST(AesCrossCheckTest, KeyObjectServesBothPaths) {
    const CipherAdapter& adapter = *CipherFind(Algorithm::kAes256);
    const Bytes key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    CipherKeyPtr enc, dec;
    {
        test::ScopedCryptoPath path(CryptoPath::Portable);
        ASSERT_EQ(CipherCreateKey(adapter, key, CipherKeyFlags(Algorithm::kAes256, true), enc), 0);
        ASSERT_EQ(CipherCreateKey(adapter, key, CipherKeyFlags(Algorithm::kAes256, false), dec), 0);
    }
    const Bytes plain = Repeat(Hex(kSp800Plain), 3);
    const Bytes expected = Repeat(Hex(kSp800[2].ecb), 3);
    for (CryptoPath p : {CryptoPath::Accelerated, CryptoPath::Portable}) {
        SCOPED_TRACE(test::ToString(p));
        test::ScopedCryptoPath path(p);
        Bytes data = plain;
        ASSERT_EQ(adapter.CipherCrypt(enc.get(), data.data(), data.data(), data.size(),
                                      CIPHER_MODE_ECB, nullptr),
                  0);
        EXPECT_EQ(data, expected);
        ASSERT_EQ(adapter.CipherCrypt(dec.get(), data.data(), data.data(), data.size(),
                                      CIPHER_MODE_ECB, nullptr),
                  0);
        EXPECT_EQ(data, plain);
    }
}

}  // namespace
}  // namespace sc
