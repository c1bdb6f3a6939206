#include "engine/archive_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/hex.h"

namespace sc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto& FromHex = test::Hex;

// Made by the independent reference implementation (tools/golden/make_archives.py): the 33 bytes
// below, zero-padded to 48, AES-CBC under the password key of "history-pw" with IV 00..0f.
constexpr char kUtilPlain[] = "Password history reference data!";
constexpr char kUtilCipher256[] =
    "e73b0a0f603ec402dfb6ccf363faaf6c03050e8bce2e4c699d109eae20d2a3d7881e68877391db386f3d4bbf27ea58"
    "5f";
constexpr char kUtilCipher128[] =
    "491d1b8c5427c10d83b9dc08058dffd85d1fae146bc753949a57d92fba392051e7f00f986b34b4f4c43af81836f1c0"
    "f0";

std::array<std::uint8_t, 16> CountingIv() {
    std::array<std::uint8_t, 16> iv;
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(i);
    return iv;
}

struct SlotGuard {
    CipherKeyObject* key = nullptr;
    ~SlotGuard() { ReleaseKey(key); }
};

TEST(UtilArchiveEncrypt, MatchesTheReferenceAndRoundTrips) {
    struct Case {
        Algorithm algorithm;
        const char* cipherHex;
    };
    for (const Case c :
         {Case{Algorithm::kAes256, kUtilCipher256}, Case{Algorithm::kAes128, kUtilCipher128}}) {
        SCOPED_TRACE(StoredValue(c.algorithm));
        const auto* plain = reinterpret_cast<const std::uint8_t*>(kUtilPlain);
        const std::size_t length = sizeof kUtilPlain;  // 33 with the terminator
        auto iv = CountingIv();
        SlotGuard encryptKey;
        Bytes out(64, 0xAA);
        std::size_t outLength = out.size();
        ASSERT_EQ(EncryptArchiveData(c.algorithm, plain, length, "history-pw", encryptKey.key,
                                     iv.data(), out.data(), outLength),
                  DTWERR_OK);
        ASSERT_NE(encryptKey.key, nullptr);
        ASSERT_EQ(outLength, 48u);
        out.resize(outLength);
        EXPECT_EQ(out, FromHex(c.cipherHex));
        EXPECT_TRUE(std::equal(iv.begin(), iv.end(), out.end() - 16)) << "iv ends as last block";

        auto decryptIv = CountingIv();
        SlotGuard decryptKey;
        Bytes back(length);
        ASSERT_EQ(DecryptArchiveData(c.algorithm, out.data(), out.size(), "history-pw",
                                     decryptKey.key, decryptIv.data(), back.data(), length),
                  DTWERR_OK);
        EXPECT_EQ(std::memcmp(back.data(), kUtilPlain, length), 0);
        EXPECT_EQ(decryptIv, iv);

        // A filled slot is used as it is: the password is not looked at.
        auto againIv = CountingIv();
        Bytes again(length);
        ASSERT_EQ(DecryptArchiveData(c.algorithm, out.data(), out.size(), "not-the-password",
                                     decryptKey.key, againIv.data(), again.data(), length),
                  DTWERR_OK);
        EXPECT_EQ(again, back);
    }
}

TEST(UtilArchiveEncrypt, LengthRules) {
    const Bytes data(524289, 1);
    auto iv = CountingIv();
    SlotGuard key;
    Bytes out(32);

    std::size_t outLength = 16;
    EXPECT_EQ(EncryptArchiveData(Algorithm::kAes256, data.data(), 17, "pw", key.key, iv.data(),
                                 out.data(), outLength),
              kUtilOutTooSmall);
    EXPECT_EQ(outLength, 32u);
    EXPECT_EQ(key.key, nullptr) << "nothing derived before the length checks";

    outLength = 32;
    ASSERT_EQ(EncryptArchiveData(Algorithm::kAes256, data.data(), 17, "pw", key.key, iv.data(),
                                 out.data(), outLength),
              DTWERR_OK);
    EXPECT_EQ(outLength, 32u);

    std::size_t big = 1 << 20;
    EXPECT_EQ(EncryptArchiveData(Algorithm::kAes256, data.data(), 524289, "pw", key.key, iv.data(),
                                 out.data(), big),
              kUtilBadLength);

    SlotGuard decryptKey;
    EXPECT_EQ(DecryptArchiveData(Algorithm::kAes256, data.data(), 17, "pw", decryptKey.key,
                                 iv.data(), out.data(), 17),
              kUtilBadLength);
    EXPECT_EQ(DecryptArchiveData(Algorithm::kAes256, data.data(), 524304, "pw", decryptKey.key,
                                 iv.data(), out.data(), 16),
              kUtilBadLength);
    EXPECT_EQ(DecryptArchiveData(Algorithm::kAes256, data.data(), 16, "pw", decryptKey.key,
                                 iv.data(), out.data(), 17),
              kUtilBadLength)
        << "more than was decrypted cannot be copied";
}

TEST(UtilArchiveEncrypt, UnknownAlgorithmIsReported) {
    auto iv = CountingIv();
    SlotGuard key;
    Bytes out(16);
    std::size_t outLength = out.size();
    const std::uint8_t data[16] = {};
    EXPECT_EQ(EncryptArchiveData(AlgorithmFromStored(13), data, 16, "pw", key.key, iv.data(),
                                 out.data(), outLength),
              DTWERR_SC_BAD_ALGORITHM);
    EXPECT_EQ(key.key, nullptr);
}

TEST(ArchiveKeys, KeyLengths) {
    int length = 0;
    EXPECT_EQ(ArchiveKeyLength(Algorithm::kAes128, length), DTWERR_OK);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(ArchiveKeyLength(Algorithm::kAes256, length), DTWERR_OK);
    EXPECT_EQ(length, 32);
    // A header number without algorithm is refused before any key is made.
    ArchiveHeader header;
    header.algorithm = 16;
    ContentKeySlots slots;
    EXPECT_EQ(LoadContentKeys(header, "pw", slots), DTWERR_SC_BAD_ALGORITHM);
    EXPECT_FALSE(slots.AnyFilled());
}

TEST(ArchiveKeys, WrapUnwrapRoundTripLeavesTheIvAlone) {
    for (Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        const auto iv = CountingIv();
        KeyPair passwordKeys;
        ASSERT_EQ(MakePasswordKeys(algorithm, "pw", iv, 2000, passwordKeys), DTWERR_OK);
        std::array<std::uint8_t, kDataKeySize> dataKey, wrapped, back;
        for (std::size_t i = 0; i < dataKey.size(); ++i) dataKey[i] = static_cast<std::uint8_t>(~i);
        ASSERT_EQ(WrapDataKey(passwordKeys, iv, dataKey, wrapped), DTWERR_OK);
        EXPECT_NE(wrapped, dataKey);
        ASSERT_EQ(UnwrapDataKey(passwordKeys, iv, wrapped, back), DTWERR_OK);
        EXPECT_EQ(back, dataKey);
        EXPECT_EQ(iv, CountingIv());
    }
}

TEST(ArchiveKeys, ContentKeysOfAes128UseTheFirst16Bytes) {
    std::array<std::uint8_t, kDataKeySize> a{}, b{};
    b[20] = 0xFF;  // differs only beyond the AES-128 key
    ScopedKeySlots ka, kb;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes128, a, ka.slots), DTWERR_OK);
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes128, b, kb.slots), DTWERR_OK);
    std::array<std::uint8_t, 16> va, vb;
    ASSERT_EQ(ComputeCheckValue(ka.slots.encrypt, va), DTWERR_OK);
    ASSERT_EQ(ComputeCheckValue(kb.slots.encrypt, vb), DTWERR_OK);
    EXPECT_EQ(va, vb);

    ScopedKeySlots k256a, k256b;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, a, k256a.slots), DTWERR_OK);
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, b, k256b.slots), DTWERR_OK);
    ASSERT_EQ(ComputeCheckValue(k256a.slots.encrypt, va), DTWERR_OK);
    ASSERT_EQ(ComputeCheckValue(k256b.slots.encrypt, vb), DTWERR_OK);
    EXPECT_NE(va, vb);
}

TEST(ArchiveIdentifier, FormatsTheGuidFields) {
    const std::uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                                   'a',  'b',  'c',  'd',  'e',  'f',  'g',  'h'};
    const auto text = FormatArchiveIdentifier(guid);
    EXPECT_STREQ(text.data(), "1234567812345678abcdefgh ");

    // "%8.8s" pads a short tail to eight characters.
    const std::uint8_t shortTail[16] = {0xEF, 0xBE, 0xAD, 0xDE, 1, 0, 2, 0, 'x', 'y', 0, 'z'};
    EXPECT_STREQ(FormatArchiveIdentifier(shortTail).data(), "DEADBEEF00010002      xy ");
}

TEST(ArchiveIdentifier, NewIdentifiersAreVersion4AndDiffer) {
    std::array<char, 26> a{}, b{};
    ASSERT_EQ(NewArchiveIdentifier(a), DTWERR_OK);
    ASSERT_EQ(NewArchiveIdentifier(b), DTWERR_OK);
    const std::string text(a.data());
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(a[25], 0);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i]))
            << text;
    }
    EXPECT_EQ(text[12], '4') << "version nibble of the third field";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sc
