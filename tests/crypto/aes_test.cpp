#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "crypto/cipher.h"
#include "tests/common/hex.h"

namespace sc {
namespace {

using test::Hex;
using test::ToHex;

using Bytes = std::vector<std::uint8_t>;

// Encrypting and decrypting key objects of one algorithm from the same key bytes.
struct KeyPair {
    CipherKeyPtr enc;
    CipherKeyPtr dec;
};

KeyPair MakeKeys(Algorithm algorithm, const Bytes& key) {
    const CipherAdapter* adapter = CipherFind(algorithm);
    EXPECT_NE(adapter, nullptr);
    KeyPair pair;
    EXPECT_EQ(CipherCreateKey(*adapter, key, CipherKeyFlags(algorithm, true), pair.enc), 0);
    EXPECT_EQ(CipherCreateKey(*adapter, key, CipherKeyFlags(algorithm, false), pair.dec), 0);
    return pair;
}

// Core-level ECB/CBC for key sizes the adapters do not offer (192 bits).
Bytes CoreCrypt(const Bytes& key, int direction, int mode, const Bytes& iv, const Bytes& in) {
    AesKey aesKey;
    EXPECT_EQ(AesSetKey(&aesKey, direction, static_cast<int>(key.size() * 8), key.data()), 1);
    AesChain chain;
    EXPECT_EQ(AesStartChain(&chain, mode, iv.empty() ? nullptr : iv.data()), 1);
    Bytes out(in.size());
    const auto bits = static_cast<std::int64_t>(in.size() * 8);
    const std::int64_t done = direction == AES_DIR_ENCRYPT
                                  ? AesEncryptBlocks(&chain, &aesKey, in.data(), bits, out.data())
                                  : AesDecryptBlocks(&chain, &aesKey, in.data(), bits, out.data());
    EXPECT_EQ(done, bits);
    return out;
}

struct Fips197Case {
    const char* key;
    const char* cipher;
};

// FIPS-197 appendix C: plaintext 00112233...ff, keys 000102...
constexpr Fips197Case kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesTest, Fips197VectorsBothDirections) {
    const Bytes plain = Hex("00112233445566778899aabbccddeeff");
    for (const auto& c : kFips197) {
        SCOPED_TRACE(c.key);
        const Bytes key = Hex(c.key);
        const Bytes cipher = Hex(c.cipher);
        if (key.size() == 24) {
            EXPECT_EQ(CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_ECB, {}, plain), cipher);
            EXPECT_EQ(CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_ECB, {}, cipher), plain);
            continue;
        }
        const Algorithm algorithm = key.size() == 16 ? Algorithm::kAes128 : Algorithm::kAes256;
        const CipherAdapter& adapter = *CipherFind(algorithm);
        KeyPair keys = MakeKeys(algorithm, key);
        Bytes out(16);
        ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), plain.data(), out.data(), 16, CIPHER_MODE_ECB,
                                      nullptr),
                  0);
        EXPECT_EQ(ToHex(out), c.cipher);
        ASSERT_EQ(adapter.CipherCrypt(keys.dec.get(), cipher.data(), out.data(), 16,
                                      CIPHER_MODE_ECB, nullptr),
                  0);
        EXPECT_EQ(out, plain);
    }
}

// NIST SP 800-38A F.2: CBC with IV 000102...0f over four blocks.
constexpr const char* kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr Fips197Case kSp800Cbc[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(AesTest, Sp800CbcVectorsAndIvCarriesLastCipherBlock) {
    const Bytes plain = Hex(kSp800Plain);
    const Bytes iv0 = Hex("000102030405060708090a0b0c0d0e0f");
    for (const auto& c : kSp800Cbc) {
        SCOPED_TRACE(c.key);
        const Bytes key = Hex(c.key);
        const Bytes cipher = Hex(c.cipher);
        const Bytes lastBlock(cipher.end() - 16, cipher.end());
        if (key.size() == 24) {
            EXPECT_EQ(CoreCrypt(key, AES_DIR_ENCRYPT, CIPHER_MODE_CBC, iv0, plain), cipher);
            EXPECT_EQ(CoreCrypt(key, AES_DIR_DECRYPT, CIPHER_MODE_CBC, iv0, cipher), plain);
            continue;
        }
        const Algorithm algorithm = key.size() == 16 ? Algorithm::kAes128 : Algorithm::kAes256;
        const CipherAdapter& adapter = *CipherFind(algorithm);
        KeyPair keys = MakeKeys(algorithm, key);
        Bytes out(plain.size());
        Bytes iv = iv0;
        ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), plain.data(), out.data(), out.size(),
                                      CIPHER_MODE_CBC, iv.data()),
                  0);
        EXPECT_EQ(out, cipher);
        EXPECT_EQ(iv, lastBlock);
        iv = iv0;
        ASSERT_EQ(adapter.CipherCrypt(keys.dec.get(), cipher.data(), out.data(), out.size(),
                                      CIPHER_MODE_CBC, iv.data()),
                  0);
        EXPECT_EQ(out, plain);
        EXPECT_EQ(iv, lastBlock);
    }
}

// One CBC stream split over calls that share the iv buffer, in place and out of place.
TEST(AesTest, CbcContinuesAcrossCallsAndWorksInPlace) {
    const Bytes plain = Hex(kSp800Plain);
    const Bytes iv0 = Hex("f0e0d0c0b0a090807060504030201000");
    for (Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        SCOPED_TRACE(StoredValue(algorithm));
        const CipherAdapter& adapter = *CipherFind(algorithm);
        int keyLength = 0;
        ASSERT_EQ(adapter.CipherKeyLength(&keyLength), 0);
        Bytes key(keyLength);
        for (int i = 0; i < keyLength; ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
        KeyPair keys = MakeKeys(algorithm, key);

        Bytes whole(plain.size());
        Bytes ivWhole = iv0;
        ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), plain.data(), whole.data(), whole.size(),
                                      CIPHER_MODE_CBC, ivWhole.data()),
                  0);

        // Encrypt in place, 16 + 48 bytes.
        Bytes split = plain;
        Bytes ivSplit = iv0;
        ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), split.data(), split.data(), 16,
                                      CIPHER_MODE_CBC, ivSplit.data()),
                  0);
        ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), split.data() + 16, split.data() + 16, 48,
                                      CIPHER_MODE_CBC, ivSplit.data()),
                  0);
        EXPECT_EQ(split, whole);
        EXPECT_EQ(ivSplit, ivWhole);
        EXPECT_EQ(ivWhole, Bytes(whole.end() - 16, whole.end()));

        // Decrypt out of place in one call and in place in 32 + 32 bytes.
        Bytes plainOut(whole.size());
        Bytes ivDec = iv0;
        ASSERT_EQ(adapter.CipherCrypt(keys.dec.get(), whole.data(), plainOut.data(), whole.size(),
                                      CIPHER_MODE_CBC, ivDec.data()),
                  0);
        EXPECT_EQ(plainOut, plain);
        EXPECT_EQ(ivDec, ivWhole);
        Bytes inPlace = whole;
        Bytes ivInPlace = iv0;
        for (std::size_t offset = 0; offset < inPlace.size(); offset += 32) {
            ASSERT_EQ(
                adapter.CipherCrypt(keys.dec.get(), inPlace.data() + offset,
                                    inPlace.data() + offset, 32, CIPHER_MODE_CBC, ivInPlace.data()),
                0);
        }
        EXPECT_EQ(inPlace, plain);
        EXPECT_EQ(ivInPlace, ivWhole);
    }
}

// The object's direction decides; the call has no direction argument.
TEST(AesTest, KeyObjectDirectionDecides) {
    const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes block = Hex("6bc1bee22e409f96e93d7e117393172a");
    const CipherAdapter& adapter = *CipherFind(Algorithm::kAes128);
    KeyPair keys = MakeKeys(Algorithm::kAes128, key);
    EXPECT_EQ(keys.enc->encrypt, 1u);
    EXPECT_EQ(keys.dec->encrypt, 0u);
    EXPECT_EQ(keys.enc->flags, 0x420Eu);
    EXPECT_EQ(keys.dec->flags, 0x410Eu);
    Bytes once(16), twice(16);
    ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), block.data(), once.data(), 16, CIPHER_MODE_ECB,
                                  nullptr),
              0);
    ASSERT_EQ(adapter.CipherCrypt(keys.enc.get(), once.data(), twice.data(), 16, CIPHER_MODE_ECB,
                                  nullptr),
              0);
    EXPECT_EQ(ToHex(once), "3ad77bb40d7a3660a89ecaf32466ef97");  // SP 800-38A ECB block 1
    EXPECT_NE(twice, block);
    // Flags without the encrypt bit make a decrypting object even with the always-set bits.
    CipherKeyPtr other;
    ASSERT_EQ(
        CipherCreateKey(
            adapter, key,
            CIPHER_KEY_ALWAYS | static_cast<std::uint32_t>(StoredValue(Algorithm::kAes128)), other),
        0);
    EXPECT_EQ(other->aes.direction, AES_DIR_DECRYPT);
}

TEST(AesTest, StoredAlgorithmNumbers) {
    struct Case {
        int stored;
        std::optional<Algorithm> algorithm;
    };
    const Case cases[] = {
        {14, Algorithm::kAes128},
        {15, Algorithm::kAes256},
        {0, std::nullopt},
        {13, std::nullopt},
        {16, std::nullopt},
        {-1, std::nullopt},
        // Numbers that only agree with a known one in their low bits name nothing either.
        {14 + 0x100, std::nullopt},
        {15 + 0x10000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(AlgorithmFromStored(c.stored), c.algorithm);
        if (c.algorithm) {
            // Round trip, and every known algorithm has an adapter that names it.
            EXPECT_EQ(StoredValue(*c.algorithm), c.stored);
            ASSERT_NE(CipherFind(*c.algorithm), nullptr);
            EXPECT_EQ(CipherFind(*c.algorithm)->Algorithm(), *c.algorithm);
        }
    }
    // A key object carries the stored number in the low byte of its flags.
    for (const Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        CipherKeyObject object;
        object.flags = CipherKeyFlags(algorithm, false);
        EXPECT_EQ(KeyAlgorithm(object), algorithm);
    }
    CipherKeyObject unknown;
    unknown.flags = CIPHER_KEY_ALWAYS | CIPHER_KEY_ENCRYPT | 16;
    EXPECT_EQ(KeyAlgorithm(unknown), std::nullopt);
}

TEST(AesTest, AdapterArgumentErrors) {
    const CipherAdapter& adapter128 = *CipherFind(Algorithm::kAes128);
    const CipherAdapter& adapter256 = *CipherFind(Algorithm::kAes256);
    // Neighbouring numbers name no algorithm, so no adapter can be looked up for them.
    EXPECT_EQ(AlgorithmFromStored(13), std::nullopt);
    EXPECT_EQ(AlgorithmFromStored(16), std::nullopt);
    EXPECT_EQ(adapter128.Algorithm(), Algorithm::kAes128);

    const Bytes key16(16, 0x42), key32(32, 0x42);
    CipherKeyObject* object = reinterpret_cast<CipherKeyObject*>(1);
    EXPECT_EQ(adapter256.CipherCreateKey(key16.data(), 16, CipherKeyFlags(Algorithm::kAes256, true),
                                         &object),
              -2);
    EXPECT_EQ(adapter128.CipherCreateKey(key32.data(), 32, CipherKeyFlags(Algorithm::kAes128, true),
                                         &object),
              -2);
    EXPECT_EQ(object, reinterpret_cast<CipherKeyObject*>(1));  // no object made
    EXPECT_EQ(adapter128.CipherDestroyKey(nullptr), DTWERR_BAD_HANDLE);

    ASSERT_EQ(adapter128.CipherCreateKey(key16.data(), 16, CipherKeyFlags(Algorithm::kAes128, true),
                                         &object),
              0);
    CipherKeyPtr owner(object);

    const Bytes in(32, 0x5A);
    struct Case {
        const char* what;
        const CipherKeyObject* object;
        std::size_t length;
        int mode;
        bool withIv;
        Status expected;
    };
    const Case cases[] = {
        {"null object", nullptr, 16, CIPHER_MODE_CBC, true, -1},
        {"CBC without iv", object, 16, CIPHER_MODE_CBC, false, -6},
        {"ECB length 20", object, 20, CIPHER_MODE_ECB, true, -5},
        {"CBC length 20", object, 20, CIPHER_MODE_CBC, true, -5},
        {"unknown mode", object, 16, 3, true, DTWERR_BAD_MODE},
        {"ECB without iv", object, 16, CIPHER_MODE_ECB, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(32, 0xEE);
        Bytes iv(16, 0x77);
        const Status status = adapter128.CipherCrypt(c.object, in.data(), out.data(), c.length,
                                                     c.mode, c.withIv ? iv.data() : nullptr);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(iv, Bytes(16, 0x77));  // ECB and failures leave the iv alone
        if (status != 0) {
            EXPECT_EQ(out, Bytes(32, 0xEE));
        }
    }

    Bytes iv(16, 0x77);
    EXPECT_EQ(adapter128.CipherCrypt(object, nullptr, nullptr, 16, CIPHER_MODE_CBC, iv.data()), -5);
    Bytes out(16, 0xEE);
    EXPECT_EQ(adapter128.CipherCrypt(object, in.data(), out.data(), 0, CIPHER_MODE_CBC, iv.data()),
              0);
    EXPECT_EQ(out, Bytes(16, 0xEE));
    EXPECT_EQ(iv, Bytes(16, 0x77));

    Bytes blob(32, 0);
    EXPECT_EQ(adapter256.CipherPrepareKey(key32.data(), 32,
                                          CipherKeyFlags(Algorithm::kAes256, true), blob.data()),
              0);
    EXPECT_EQ(blob, key32);
}

TEST(AesTest, CoreArgumentErrors) {
    AesKey key;
    const Bytes material(32, 1);
    EXPECT_EQ(AesSetKey(nullptr, AES_DIR_ENCRYPT, 128, material.data()), -3);
    EXPECT_EQ(AesSetKey(&key, 2, 128, material.data()), -1);
    EXPECT_EQ(AesSetKey(&key, AES_DIR_ENCRYPT, 160, material.data()), -2);
    EXPECT_EQ(key.rounds, 0);  // untouched by the failures
    EXPECT_EQ(AesSetKey(&key, AES_DIR_ENCRYPT, 192, material.data()), 1);
    EXPECT_EQ(key.rounds, 12);

    AesChain chain;
    EXPECT_EQ(AesStartChain(&chain, 3, nullptr), -4);
    ASSERT_EQ(AesStartChain(&chain, CIPHER_MODE_CBC, nullptr), 1);
    EXPECT_EQ(ToHex(chain.iv), std::string(32, '0'));

    Bytes in(40, 3), out(40, 0);
    EXPECT_EQ(AesEncryptBlocks(&chain, &key, in.data(), 320, out.data()), 256);  // 2 whole blocks
    EXPECT_EQ(out[32], 0);
    EXPECT_EQ(AesEncryptBlocks(&chain, &key, nullptr, 128, out.data()), 0);
    EXPECT_EQ(AesEncryptBlocks(&chain, &key, in.data(), 0, out.data()), 0);
    EXPECT_EQ(AesEncryptBlocks(nullptr, &key, in.data(), 128, out.data()), -5);
    EXPECT_EQ(AesDecryptBlocks(&chain, &key, in.data(), 128, out.data()), -5);  // wrong direction
}

}  // namespace
}  // namespace sc
