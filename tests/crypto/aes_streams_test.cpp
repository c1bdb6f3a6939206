// Several CBC streams encrypted side by side give, stream by stream, what one stream at a time
// gives: ciphertext and final chaining value, on both paths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cipher.h"
#include "crypto/cpu_features.h"
#include "crypto/crypto_path.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

using test::CryptoPath;
using Bytes = std::vector<std::uint8_t>;

class AesStreamsTest : public test::CryptoPathTest {
  protected:
    bool CpuHasInstructions() const override { return crypto_detail::CpuHasAes(); }
    bool InstructionsInUse() const override { return crypto_detail::UseAesHardware(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, AesStreamsTest,
                         testing::Values(CryptoPath::Portable, CryptoPath::Accelerated),
                         test::CryptoPathName);

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

struct StreamCase {
    Bytes iv;
    Bytes plain;
    bool inPlace = false;
};

// The reference: one AesEncryptBlocks call per stream.
void EncryptOneByOne(const AesKey& key, const std::vector<StreamCase>& cases,
                     std::vector<Bytes>& out, std::vector<Bytes>& ivs) {
    out.clear();
    ivs.clear();
    for (const StreamCase& c : cases) {
        AesChain chain;
        ASSERT_EQ(AesStartChain(&chain, CIPHER_MODE_CBC, c.iv.data()), AES_OK);
        Bytes cipher(c.plain.size());
        const auto bits = static_cast<std::int64_t>(8 * c.plain.size());
        ASSERT_EQ(AesEncryptBlocks(&chain, &key, c.plain.data(), bits, cipher.data()),
                  c.plain.empty() ? 0 : bits);
        out.push_back(cipher);
        ivs.emplace_back(chain.iv, chain.iv + 16);
    }
}

// Random batches: 1 to 12 streams (more than the lanes), lengths 0 to 40 blocks, some in place,
// AES-128 and AES-256.
TEST_P(AesStreamsTest, RandomBatchesMatchOneStreamAtATime) {
    std::mt19937 rng(20261213);
    for (int keyBits : {128, 256}) {
        for (int round = 0; round < 60; ++round) {
            const int count = 1 + round % 12;
            SCOPED_TRACE(testing::Message() << keyBits << "-bit key, " << count << " streams");
            const Bytes keyBytes = RandomBytes(rng, static_cast<std::size_t>(keyBits / 8));
            AesKey key;
            ASSERT_EQ(AesSetKey(&key, AES_DIR_ENCRYPT, keyBits, keyBytes.data()), AES_OK);

            std::vector<StreamCase> cases(static_cast<std::size_t>(count));
            for (StreamCase& c : cases) {
                // About one stream in five is empty.
                const std::size_t blocks = rng() % 5 == 0 ? 0 : rng() % 41;
                c.iv = RandomBytes(rng, 16);
                c.plain = RandomBytes(rng, 16 * blocks);
                c.inPlace = rng() % 2 == 0;
            }
            std::vector<Bytes> expected, expectedIvs;
            EncryptOneByOne(key, cases, expected, expectedIvs);

            std::vector<Bytes> buffers, outputs, ivs;
            std::vector<CbcStream> streams;
            for (const StreamCase& c : cases) {
                buffers.push_back(c.plain);
                outputs.emplace_back(c.plain.size(), 0xEE);
                ivs.push_back(c.iv);
            }
            for (std::size_t i = 0; i < cases.size(); ++i) {
                std::uint8_t* out = cases[i].inPlace ? buffers[i].data() : outputs[i].data();
                streams.push_back(CbcStream{ivs[i].data(), buffers[i].data(), out,
                                            static_cast<std::int64_t>(cases[i].plain.size() / 16)});
            }
            ASSERT_EQ(AesCbcEncryptStreams(&key, streams.data(), count), AES_OK);
            for (std::size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(testing::Message()
                             << "stream " << i << ", " << cases[i].plain.size() / 16 << " blocks"
                             << (cases[i].inPlace ? ", in place" : ""));
                EXPECT_EQ(cases[i].inPlace ? buffers[i] : outputs[i], expected[i]);
                if (!cases[i].inPlace) {
                    EXPECT_EQ(buffers[i], cases[i].plain);
                }
                // An empty stream keeps its iv, the others end on their last ciphertext block.
                EXPECT_EQ(ivs[i], expectedIvs[i]);
            }
            SecureZero(&key, sizeof key);
        }
    }
}

TEST_P(AesStreamsTest, CoreRefusesWhatItCannotEncrypt) {
    const Bytes keyBytes(16, 7);
    AesKey decrypting;
    ASSERT_EQ(AesSetKey(&decrypting, AES_DIR_DECRYPT, 128, keyBytes.data()), AES_OK);
    Bytes iv(16, 0), data(32, 1);
    CbcStream stream{iv.data(), data.data(), data.data(), 2};
    EXPECT_EQ(AesCbcEncryptStreams(&decrypting, &stream, 1), AES_BAD_CIPHER_STATE);
    EXPECT_EQ(AesCbcEncryptStreams(nullptr, &stream, 1), AES_BAD_CIPHER_STATE);
    AesKey key;
    ASSERT_EQ(AesSetKey(&key, AES_DIR_ENCRYPT, 128, keyBytes.data()), AES_OK);
    EXPECT_EQ(AesCbcEncryptStreams(&key, nullptr, 1), AES_BAD_CIPHER_STATE);
    EXPECT_EQ(AesCbcEncryptStreams(&key, &stream, -1), AES_BAD_KEY_INSTANCE);
    EXPECT_EQ(AesCbcEncryptStreams(&key, nullptr, 0), AES_OK);
    EXPECT_EQ(data, Bytes(32, 1));
}

// The adapter's batch entry: each stream as CipherCrypt in CBC would make it, for both
// algorithms, including the streams of whole 512 KiB chunks the engine passes.
TEST_P(AesStreamsTest, AdapterBatchMatchesCipherCrypt) {
    std::mt19937 rng(7);
    for (Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << StoredValue(algorithm));
        const CipherAdapter& adapter = *CipherFind(algorithm);
        int keyLength = 0;
        ASSERT_EQ(adapter.CipherKeyLength(&keyLength), 0);
        const Bytes keyBytes = RandomBytes(rng, static_cast<std::size_t>(keyLength));
        CipherKeyPtr enc;
        ASSERT_EQ(CipherCreateKey(adapter, keyBytes, CipherKeyFlags(algorithm, true), enc), 0);

        const std::size_t lengths[] = {524288, 16, 0, 524288, 4096, 524272, 32, 524288, 48, 160};
        const std::size_t count = std::size(lengths);
        std::vector<Bytes> plain, out, ivs, expected, expectedIvs;
        std::vector<CipherCbcStream> streams(count);
        for (std::size_t i = 0; i < count; ++i) {
            plain.push_back(RandomBytes(rng, lengths[i]));
            ivs.push_back(RandomBytes(rng, 16));
            Bytes iv = ivs.back();
            Bytes cipher(lengths[i]);
            ASSERT_EQ(adapter.CipherCrypt(enc.get(), plain[i].data(), cipher.data(), lengths[i],
                                          CIPHER_MODE_CBC, iv.data()),
                      0);
            expected.push_back(cipher);
            expectedIvs.push_back(iv);
            out.emplace_back(lengths[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            streams[i] = CipherCbcStream{plain[i].data(), out[i].data(), lengths[i], ivs[i].data()};
        }
        ASSERT_EQ(
            adapter.CipherEncryptCbcStreams(enc.get(), streams.data(), static_cast<int>(count)), 0);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "stream " << i);
            EXPECT_EQ(out[i], expected[i]);
            EXPECT_EQ(ivs[i], expectedIvs[i]);
        }
    }
}

// A refused batch writes nothing, not even to the streams before the bad one.
TEST_P(AesStreamsTest, AdapterRefusesBadBatchesWithoutWriting) {
    const CipherAdapter& adapter = *CipherFind(Algorithm::kAes128);
    const Bytes keyBytes(16, 3);
    CipherKeyPtr enc, dec;
    ASSERT_EQ(CipherCreateKey(adapter, keyBytes, CipherKeyFlags(Algorithm::kAes128, true), enc), 0);
    ASSERT_EQ(CipherCreateKey(adapter, keyBytes, CipherKeyFlags(Algorithm::kAes128, false), dec),
              0);

    Bytes good(64, 5), goodIv(16, 0), bad(48, 6), badIv(16, 0);
    auto batch = [&](std::size_t badLength, std::uint8_t* badIvPtr, const std::uint8_t* badIn) {
        return std::vector<CipherCbcStream>{
            CipherCbcStream{good.data(), good.data(), good.size(), goodIv.data()},
            CipherCbcStream{badIn, bad.data(), badLength, badIvPtr}};
    };
    struct Case {
        const char* what;
        std::vector<CipherCbcStream> streams;
        const CipherKeyObject* key;
        Status expected;
    };
    const Case cases[] = {
        {"length not a multiple of 16", batch(40, badIv.data(), bad.data()), enc.get(),
         CIPHER_BAD_LENGTH},
        {"no input", batch(48, badIv.data(), nullptr), enc.get(), CIPHER_BAD_LENGTH},
        {"no iv", batch(48, nullptr, bad.data()), enc.get(), CIPHER_BAD_IV},
        {"decrypting object", batch(48, badIv.data(), bad.data()), dec.get(), CIPHER_BAD_OBJECT},
        {"no object", batch(48, badIv.data(), bad.data()), nullptr, CIPHER_BAD_OBJECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CipherCbcStream> streams = c.streams;
        EXPECT_EQ(adapter.CipherEncryptCbcStreams(c.key, streams.data(), 2), c.expected);
        EXPECT_EQ(good, Bytes(64, 5));
        EXPECT_EQ(goodIv, Bytes(16, 0));
        EXPECT_EQ(bad, Bytes(48, 6));
    }
    EXPECT_EQ(adapter.CipherEncryptCbcStreams(enc.get(), nullptr, 1), CIPHER_BAD_LENGTH);
    EXPECT_EQ(adapter.CipherEncryptCbcStreams(enc.get(), nullptr, 0), 0);
}

}  // namespace
}  // namespace sc
