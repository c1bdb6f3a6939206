#include "engine/archive_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/hash.h"

namespace sc {
namespace {

TEST(ArchiveFormat, BannerIs84CharactersThenCtrlZThenZeros) {
    const auto banner = MakeBanner();
    ASSERT_EQ(kBannerText.size(), 84u);
    EXPECT_EQ(std::memcmp(banner.data(), "Ironvault Sealedchamber\r\n", 25), 0);
    EXPECT_EQ(banner[84], 0x1A);
    EXPECT_TRUE(
        std::all_of(banner.begin() + 85, banner.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ArchiveFormat, HeaderFieldsSitAtTheirOffsetsLittleEndian) {
    ArchiveHeader h;
    h.option = 0x01020304;
    h.checkValue.fill(0xC1);
    h.wrappedKey.fill(0xD2);
    h.algorithm = 15;
    h.compression = 1;
    h.writerVersion = 210;
    std::memcpy(h.identifier.data(), "ABCDEFGH ", 9);
    h.keyWrapIv.fill(0xE3);
    SetHeaderChecksum(h);
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    PackArchiveHeader(h, raw);

    EXPECT_EQ(LoadLe16(&raw[0]), 16);
    EXPECT_EQ(LoadLe16(&raw[2]), 164);
    EXPECT_EQ(LoadLe16(&raw[4]), 210);
    EXPECT_EQ(LoadLe32(&raw[12]), 0x11400345u);
    EXPECT_EQ(raw[24], 0x04);  // option, low byte first
    EXPECT_EQ(raw[27], 0x01);
    EXPECT_EQ(raw[28], 0xC1);
    EXPECT_EQ(raw[43], 0xC1);
    EXPECT_EQ(raw[44], 0xD2);
    EXPECT_EQ(raw[75], 0xD2);
    EXPECT_EQ(LoadLe16(&raw[76]), 15);
    EXPECT_EQ(LoadLe32(&raw[80]), 1u);
    EXPECT_EQ(LoadLe32(&raw[88]), 2000u);
    EXPECT_EQ(LoadLe32(&raw[92]), 210u);
    EXPECT_EQ(std::memcmp(&raw[96], "ABCDEFGH ", 9), 0);
    EXPECT_EQ(raw[122], 0xE3);
    EXPECT_EQ(raw[137], 0xE3);
    EXPECT_TRUE(std::all_of(&raw[138], &raw[160], [](std::uint8_t b) { return b == 0; }));

    std::uint8_t digest[SHA1_DIGEST_SIZE];
    (void)Sha1Digest(raw.data(), 160, digest);
    EXPECT_EQ(std::memcmp(&raw[160], digest, 4), 0);

    const ArchiveHeader back = UnpackArchiveHeader(raw);
    std::array<std::uint8_t, kArchiveHeaderSize> again;
    PackArchiveHeader(back, again);
    EXPECT_EQ(raw, again);
    EXPECT_TRUE(HeaderChecksumMatches(back));
}

TEST(ArchiveFormat, ReservedHeaderBytesSurviveARewrite) {
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::array<std::uint8_t, kArchiveHeaderSize> again;
    PackArchiveHeader(UnpackArchiveHeader(raw), again);
    EXPECT_EQ(raw, again);
}

TEST(ArchiveFormat, ChecksumCoversEveryOneOfTheFirst160Bytes) {
    ArchiveHeader h;
    h.algorithm = 14;
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    PackArchiveHeader(h, raw);
    const auto base = ComputeHeaderChecksum(UnpackArchiveHeader(raw));
    for (std::size_t i = 0; i < kHeaderChecksumSpan; ++i) {
        auto changed = raw;
        changed[i] ^= 0x10;
        EXPECT_NE(ComputeHeaderChecksum(UnpackArchiveHeader(changed)), base) << "byte " << i;
    }
}

TEST(ArchiveFormat, DataBlockHeaderLayoutAndSplitRead) {
    DataBlockHeader h;
    h.block.type = kBlockData;
    h.block.length = 76;
    h.block.payloadLength = 32;
    h.compression = 1;
    h.plainLength = 100;
    h.paddedLength = 32;
    for (std::size_t i = 0; i < 16; ++i) h.checksum[i] = static_cast<std::uint8_t>(i + 1);
    std::array<std::uint8_t, kDataBlockHeaderSize> raw;
    PackDataBlockHeader(h, raw);
    EXPECT_EQ(LoadLe16(&raw[0]), 48);
    EXPECT_EQ(LoadLe16(&raw[2]), 76);
    EXPECT_EQ(LoadLe16(&raw[4]), 200);
    EXPECT_EQ(LoadLe32(&raw[8]), 32u);
    EXPECT_EQ(LoadLe32(&raw[12]), kArchiveMagic);
    EXPECT_EQ(LoadLe32(&raw[24]), 1u);
    EXPECT_EQ(LoadLe32(&raw[28]), 100u);
    EXPECT_EQ(LoadLe32(&raw[32]), 32u);
    EXPECT_EQ(raw[36], 1);
    EXPECT_EQ(raw[51], 16);

    const BlockHeader block = UnpackBlockHeader(std::span(raw).first<kBlockHeaderSize>());
    const DataBlockHeader split =
        UnpackDataBlockHeader(block, std::span(raw).last<kDataBlockTailSize>());
    const DataBlockHeader whole = UnpackDataBlockHeader(raw);
    for (const DataBlockHeader& d : {split, whole}) {
        EXPECT_EQ(d.compression, 1u);
        EXPECT_EQ(d.plainLength, 100u);
        EXPECT_EQ(d.paddedLength, 32u);
        EXPECT_EQ(d.checksum, h.checksum);
        EXPECT_EQ(d.block.payloadLength, 32u);
    }
}

TEST(ArchiveFormat, RecordsRoundTripAndPadNames) {
    DirectoryRecord r;
    r.name = "docs\\report.doc";
    r.dosDate = 0x5A21;
    r.dosTime = 0x6001;
    r.attributes = 0x21;
    r.size = 123456;
    r.storedSize = 4096;
    r.offset = 292;
    std::array<std::uint8_t, kRecordSize> raw;
    raw.fill(0xEE);
    PackDirectoryRecord(r, raw);
    EXPECT_EQ(LoadLe32(&raw[0]), kArchiveMagic);
    EXPECT_EQ(std::memcmp(&raw[4], "docs\\report.doc", 15), 0);
    EXPECT_TRUE(std::all_of(&raw[4 + 15], &raw[264], [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(LoadLe16(&raw[264]), 0x5A21);
    EXPECT_EQ(LoadLe16(&raw[266]), 0x6001);
    EXPECT_EQ(LoadLe32(&raw[268]), 0x21u);
    EXPECT_EQ(LoadLe32(&raw[276]), 123456u);
    EXPECT_EQ(LoadLe32(&raw[284]), 4096u);
    EXPECT_EQ(LoadLe32(&raw[292]), 292u);
    EXPECT_TRUE(std::all_of(&raw[296], raw.end(), [](std::uint8_t b) { return b == 0; }));
    const DirectoryRecord back = UnpackDirectoryRecord(raw);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.offset, 292u);
    EXPECT_EQ(back.storedSize, 4096u);

    InitialRecord initial{std::string(300, 'x'), 1, 2, 3, 4};
    PackInitialRecord(initial, raw);
    EXPECT_EQ(raw[258], 'x');
    EXPECT_EQ(raw[259], 0) << "the name field always ends with a zero byte";
    EXPECT_EQ(LoadLe16(&raw[260]), 1);
    EXPECT_EQ(LoadLe32(&raw[272]), 4u);
    EXPECT_EQ(UnpackInitialRecord(raw).name.size(), kMaxNameLength);
}

TEST(ArchiveFormat, UnterminatedNameFieldIsReadUpTo259Bytes) {
    std::array<std::uint8_t, kRecordSize> raw;
    raw.fill('A');
    EXPECT_EQ(UnpackDirectoryRecord(raw).name, std::string(259, 'A'));
}

TEST(ArchiveFormat, DirectoryHeaderVersionFollowsAlgorithm) {
    EXPECT_EQ(DirectoryBlockHeader(Algorithm::kAes128, 2).version, 200);
    EXPECT_EQ(DirectoryBlockHeader(Algorithm::kAes256, 2).version, 210);
    EXPECT_EQ(DirectoryBlockHeader(std::nullopt, 2).version, 210);
    EXPECT_EQ(DirectoryBlockHeader(Algorithm::kAes256, 3).payloadLength, 912u);
    EXPECT_EQ(DirectoryBlockHeader(Algorithm::kAes256, 3).length, 24);
    const BlockHeader entry = EntryBlockHeader();
    EXPECT_EQ(entry.type, 32);
    EXPECT_EQ(entry.length, 328);
    EXPECT_EQ(entry.payloadLength, 0u);
}

TEST(ArchiveFormat, EntryNamesCompareByUpperCasedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"a1", "B", -1},          // a1 is written before B
        {"readme", "README", 0},  // same entry
        {"abc", "abcd", -1},      // a prefix comes first
        {"\xE9", "\xC9", 1},      // é and É are different names
        {"_", "a", 1},            // compared with 'A' (0x41), '_' (0x5F) comes after
        {"z", "\x80", -1},        // bytes are unsigned
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const int expected = c.expected;
        EXPECT_EQ(CompareEntryNames(c.a, c.b), expected) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareEntryNames(c.b, c.a), -expected) << c.b << " vs " << c.a;
    }
    Directory d;
    for (const char* name : {"B", "a1", "\xE9", "\xC9", "A1"}) d.emplace(name, DirectoryRecord{});
    std::vector<std::string> order;
    for (const auto& [name, record] : d) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "B", "\xC9", "\xE9"}));
}

TEST(ArchiveFormat, PadToBlock) {
    EXPECT_EQ(PadToBlock(0), 0u);
    EXPECT_EQ(PadToBlock(1), 16u);
    EXPECT_EQ(PadToBlock(16), 16u);
    EXPECT_EQ(PadToBlock(524287), 524288u);
}

}  // namespace
}  // namespace sc
