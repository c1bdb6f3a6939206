#include "engine/format/archive_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archive_test_support.h"
#include "engine/archive_update.h"
#include "engine/legacy_reader.h"
#include "engine/query_container.h"

namespace sc {
namespace {

using test::Bytes;
using test::TestFile;

constexpr char kPassword[] = "correct horse";

// Raw structures of an archive image, decrypted with the archive's content keys.
DirectoryRecord RecordAt(const Bytes& image, std::size_t offset, const ContentKeySlots& keys) {
    std::array<std::uint8_t, kRecordSize> raw;
    std::memcpy(raw.data(), image.data() + offset, raw.size());
    EXPECT_EQ(CryptZeroIv(keys.decrypt, raw), DTWERR_OK);
    return UnpackDirectoryRecord(raw);
}

BlockHeader BlockAt(const Bytes& image, std::size_t offset) {
    std::array<std::uint8_t, kBlockHeaderSize> raw;
    std::memcpy(raw.data(), image.data() + offset, raw.size());
    return UnpackBlockHeader(raw);
}

TEST(ArchiveFile, EmptyArchiveIs340BytesAndReopens) {
    test::ScratchDir dir;
    const std::string path = dir.File("empty.ivc");
    ScopedKeySlots keys;
    ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes256, true, {}, keys.slots),
              DTWERR_OK);
    const Bytes image = test::ReadAll(path);
    ASSERT_EQ(image.size(), 340u);
    const BlockHeader lead = BlockAt(image, 292);
    EXPECT_EQ(lead.type, 64);
    EXPECT_EQ(lead.version, 210);
    EXPECT_EQ(lead.payloadLength, 0u);
    EXPECT_EQ(std::memcmp(image.data() + 292, image.data() + 316, 24), 0);

    ScopedKeySlots fresh;
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(path, kPassword, fresh.slots, archive), DTWERR_OK);
    EXPECT_TRUE(archive.directory.empty());
    EXPECT_EQ(archive.dataEnd, 292u);
    EXPECT_FALSE(archive.scanned);
    EXPECT_TRUE(fresh.slots.Filled());
}

TEST(ArchiveFile, OneFiveByteFileIs1064BytesWithTheFixedLayout) {
    test::ScratchDir dir;
    const std::string path = dir.File("one.ivc");
    ScopedKeySlots keys;
    ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes256, true,
                                 {TestFile{"hello.txt", test::TextBytes("hello")}}, keys.slots),
              DTWERR_OK);
    const Bytes image = test::ReadAll(path);
    ASSERT_EQ(image.size(), 1064u);

    const ArchiveHeader header =
        UnpackArchiveHeader(std::span(image).subspan<kHeaderOffset, kArchiveHeaderSize>());
    EXPECT_EQ(header.writerVersion, 210u);
    EXPECT_EQ(header.formatVersion, 210);
    EXPECT_EQ(header.iterationFactor, 2000u);
    EXPECT_EQ(header.compression, 1u);
    EXPECT_TRUE(HeaderChecksumMatches(header));

    const BlockHeader entry = BlockAt(image, 292);
    EXPECT_EQ(entry.type, 32);
    EXPECT_EQ(entry.length, 328);
    const DataBlockHeader data =
        UnpackDataBlockHeader(std::span(image).subspan<620, kDataBlockHeaderSize>());
    EXPECT_EQ(data.block.type, 48);
    EXPECT_EQ(data.compression, 0u) << "5 bytes do not shrink";
    EXPECT_EQ(data.plainLength, 5u);
    EXPECT_EQ(data.paddedLength, 16u);
    const BlockHeader lead = BlockAt(image, 712);
    EXPECT_EQ(lead.type, 64);
    EXPECT_EQ(lead.payloadLength, 304u);
    EXPECT_EQ(std::memcmp(image.data() + 712, image.data() + 1040, 24), 0);
    const DirectoryRecord record = RecordAt(image, 736, keys.slots);
    EXPECT_EQ(record.magic, kArchiveMagic);
    EXPECT_EQ(record.name, "hello.txt");
    EXPECT_EQ(record.offset, 292u);
    EXPECT_EQ(record.storedSize, 16u);
    EXPECT_EQ(record.size, 5u);

    std::span<const std::uint8_t> plain;
    ASSERT_EQ(DecodeBlock(data, std::span(image).subspan(696, 16), keys.slots.decrypt,
                          EngineWorkBuffers(), plain),
              DTWERR_OK);
    EXPECT_EQ(Bytes(plain.begin(), plain.end()), test::TextBytes("hello"));
}

TEST(ArchiveFile, Aes128ArchivesCarryVersion200) {
    test::ScratchDir dir;
    const std::string path = dir.File("a128.ivc");
    ScopedKeySlots keys;
    ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes128, false,
                                 {TestFile{"x", test::TextBytes("xyz")}}, keys.slots),
              DTWERR_OK);
    const Bytes image = test::ReadAll(path);
    const ArchiveHeader header =
        UnpackArchiveHeader(std::span(image).subspan<kHeaderOffset, kArchiveHeaderSize>());
    EXPECT_EQ(header.writerVersion, 200u);
    EXPECT_EQ(header.algorithm, 14);
    EXPECT_EQ(header.compression, 0u);
    EXPECT_EQ(BlockAt(image, image.size() - 24).version, 200);

    ContainerInfo info;
    ScopedKeySlots fresh;
    ArchiveEntryMap entries;
    ASSERT_EQ(QueryArchiveInfo(path, kPassword, fresh.slots, info, &entries), DTWERR_OK);
    EXPECT_EQ(info.algorithm, 14);
    EXPECT_EQ(info.version, 210);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("X").size, 3u) << "looked up without regard to case";
}

TEST(ArchiveFile, DirectoryIsWrittenInNameOrder) {
    test::ScratchDir dir;
    const std::string path = dir.File("order.ivc");
    ScopedKeySlots keys;
    std::vector<TestFile> files;
    for (const char* name : {"B", "\xE9", "a1", "\xC9", "docs\\z"}) {
        files.push_back(TestFile{name, test::TextBytes(name)});
    }
    ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes256, true, files, keys.slots),
              DTWERR_OK);
    const Bytes image = test::ReadAll(path);
    const std::size_t first = image.size() - 24 - 5 * kRecordSize;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < 5; ++i) {
        order.push_back(RecordAt(image, first + i * kRecordSize, keys.slots).name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "B", "docs\\z", "\xC9", "\xE9"}));
}

TEST(ArchiveFile, SameDirectoryUnderTheSameKeyIsTheSameBytes) {
    test::ScratchDir dir;
    const std::string path = dir.File("same.ivc");
    ScopedKeySlots keys;
    ASSERT_EQ(
        test::WriteArchive(path, kPassword, Algorithm::kAes256, true,
                           {TestFile{"a", test::TextBytes("1")}, TestFile{"b", {}}}, keys.slots),
        DTWERR_OK);
    const Bytes before = test::ReadAll(path);

    ScopedKeySlots cached;
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(path, kPassword, cached.slots, archive), DTWERR_OK);
    ASSERT_EQ(archive.file.SetSize(archive.dataEnd), DTWERR_OK);
    ASSERT_EQ(WriteDirectory(archive.file, archive.directory, cached.slots.encrypt), DTWERR_OK);
    ASSERT_EQ(archive.file.Close(), DTWERR_OK);
    EXPECT_EQ(test::ReadAll(path), before);
}

TEST(ArchiveFile, TwoArchivesOfTheSameFilesShareNoEncryptedBytes) {
    test::ScratchDir dir;
    const std::vector<TestFile> files{TestFile{"f.txt", test::TextBytes("same contents here")}};
    ScopedKeySlots k1, k2;
    ASSERT_EQ(
        test::WriteArchive(dir.File("1.ivc"), "one", Algorithm::kAes256, true, files, k1.slots), 0);
    ASSERT_EQ(
        test::WriteArchive(dir.File("2.ivc"), "two", Algorithm::kAes256, true, files, k2.slots), 0);
    const Bytes a = test::ReadAll(dir.File("1.ivc"));
    const Bytes b = test::ReadAll(dir.File("2.ivc"));
    ASSERT_EQ(a.size(), b.size());
    // Encrypted: check value, wrapped key, entry record, payload, directory record.
    for (auto [offset, length] : {std::pair{156, 16}, {172, 32}, {316, 304}, {696, 32}}) {
        int same = 0;
        for (int i = 0; i < length; ++i) same += a[offset + i] == b[offset + i];
        EXPECT_LT(same, length / 4) << "offset " << offset;
    }
}

TEST(ArchiveFile, CreateRefusesFilledSlotsAndExistingFiles) {
    test::ScratchDir dir;
    ScopedKeySlots keys;
    ASSERT_EQ(
        test::WriteArchive(dir.File("a.ivc"), kPassword, Algorithm::kAes256, true, {}, keys.slots),
        DTWERR_OK);
    ArchiveHeader header;
    header.algorithm = static_cast<std::uint16_t>(StoredValue(Algorithm::kAes256));
    fio::File file;
    EXPECT_EQ(CreateArchiveFile(dir.File("b.ivc"), kPassword, header, keys.slots, file),
              DTWERR_SC_NOT_FOUND);
    EXPECT_FALSE(fio::Exist(dir.File("b.ivc").c_str()));

    ScopedKeySlots empty;
    const Bytes before = test::ReadAll(dir.File("a.ivc"));
    EXPECT_EQ(CreateArchiveFile(dir.File("a.ivc"), kPassword, header, empty.slots, file),
              DTWERR_SC_OPEN);
    EXPECT_FALSE(empty.slots.AnyFilled());
    EXPECT_EQ(test::ReadAll(dir.File("a.ivc")), before);

    header.algorithm = 13;
    EXPECT_EQ(CreateArchiveFile(dir.File("c.ivc"), kPassword, header, empty.slots, file),
              DTWERR_SC_BAD_ALGORITHM);
    EXPECT_FALSE(file.is_open());
}

// One small archive, mutated one way per row.
class CorruptionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::ScratchDir;
        keys_ = new ScopedKeySlots;
        const std::string path = dir_->File("base.ivc");
        ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes256, true,
                                     {TestFile{"a.txt", test::TextBytes("alpha")},
                                      TestFile{"b.txt", Bytes(3000, 'b')}},
                                     keys_->slots),
                  DTWERR_OK);
        *image_ = test::ReadAll(path);
    }
    static void TearDownTestSuite() {
        delete keys_;
        delete dir_;
    }

    static test::ScratchDir* dir_;
    static ScopedKeySlots* keys_;
    static Bytes* image_;
};
test::ScratchDir* CorruptionTest::dir_ = nullptr;
ScopedKeySlots* CorruptionTest::keys_ = nullptr;
Bytes* CorruptionTest::image_ = new Bytes;

// The encrypted directory record i of an image, changed and encrypted again.
void ChangeRecord(Bytes& image, std::size_t index, const ContentKeySlots& keys,
                  const std::function<void(std::array<std::uint8_t, kRecordSize>&)>& change) {
    const BlockHeader trailer = BlockAt(image, image.size() - 24);
    const std::size_t offset = image.size() - 24 - trailer.payloadLength + index * kRecordSize;
    std::array<std::uint8_t, kRecordSize> raw;
    std::memcpy(raw.data(), image.data() + offset, raw.size());
    ASSERT_EQ(CryptZeroIv(keys.decrypt, raw), DTWERR_OK);
    change(raw);
    ASSERT_EQ(CryptZeroIv(keys.encrypt, raw), DTWERR_OK);
    std::memcpy(image.data() + offset, raw.data(), raw.size());
}

void SetTrailer(Bytes& image, const std::function<void(BlockHeader&)>& change) {
    BlockHeader trailer = BlockAt(image, image.size() - 24);
    change(trailer);
    PackBlockHeader(trailer, std::span(image.data() + image.size() - 24, 24).first<24>());
}

TEST_F(CorruptionTest, EachMutationGivesItsStatus) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> mutate;
        Status expected;
        const char* password = kPassword;
    };
    const ContentKeySlots& k = keys_->slots;
    const std::vector<Case> cases = {
        {"unchanged", [](Bytes&) {}, DTWERR_OK},
        {"bit flipped in the option word", [](Bytes& b) { b[152] ^= 0x01; },
         DTWERR_SC_HEADER_CHECKSUM},
        {"bit flipped in the check value", [](Bytes& b) { b[160] ^= 0x80; },
         DTWERR_SC_HEADER_CHECKSUM},
        {"bit flipped in reserved header bytes", [](Bytes& b) { b[270] ^= 0x04; },
         DTWERR_SC_HEADER_CHECKSUM},
        {"checksum byte changed", [](Bytes& b) { b[290] ^= 0xFF; }, DTWERR_SC_HEADER_CHECKSUM},
        {"writer version 211",
         [](Bytes& b) { test::RewriteHeader(b, [](ArchiveHeader& h) { h.writerVersion = 211; }); },
         DTWERR_SC_VERSION},
        {"writer version 211 without a new checksum", [](Bytes& b) { b[220] = 211; },
         DTWERR_SC_VERSION},
        {"header type 17", [](Bytes& b) { b[128] = 17; }, DTWERR_SC_BAD_FILE},
        {"magic broken", [](Bytes& b) { b[140] ^= 0x01; }, DTWERR_SC_BAD_FILE},
        {"format version 199", [](Bytes& b) { StoreLe16(&b[132], 199); }, DTWERR_SC_LEGACY},
        {"truncated to 100 bytes", [](Bytes& b) { b.resize(100); }, DTWERR_SC_BAD_FILE},
        {"truncated inside the header", [](Bytes& b) { b.resize(200); }, DTWERR_SC_BAD_FILE},
        {"wrong password", [](Bytes&) {}, DTWERR_SC_PASSWORD, "wrong horse"},
        {"empty password", [](Bytes&) {}, DTWERR_SC_PASSWORD, ""},
        {"algorithm 16",
         [](Bytes& b) { test::RewriteHeader(b, [](ArchiveHeader& h) { h.algorithm = 16; }); },
         DTWERR_SC_BAD_ALGORITHM},
        {"algorithm 14 on an AES-256 archive",
         [](Bytes& b) { test::RewriteHeader(b, [](ArchiveHeader& h) { h.algorithm = 14; }); },
         DTWERR_SC_PASSWORD},
        {"forged iteration factor",
         [](Bytes& b) {
             test::RewriteHeader(b, [](ArchiveHeader& h) {
                 h.algorithm = 14;
                 h.iterationFactor = 0xFFFFFFFF;
             });
         },
         DTWERR_SC_BAD_FILE},
        {"wrapped key changed",
         [](Bytes& b) { test::RewriteHeader(b, [](ArchiveHeader& h) { h.wrappedKey[3] ^= 1; }); },
         DTWERR_SC_PASSWORD},
        {"record magic wrong",
         [&k](Bytes& b) {
             ChangeRecord(b, 1, k, [](auto& r) { StoreLe32(r.data(), 0x11400346); });
         },
         DTWERR_SC_BAD_FILE},
        {"record not decryptable to its magic", [](Bytes& b) { b[b.size() - 24 - 300] ^= 1; },
         DTWERR_SC_BAD_FILE},
        {"directory payload not a multiple of 304",
         [](Bytes& b) { SetTrailer(b, [](BlockHeader& t) { t.payloadLength += 1; }); },
         DTWERR_SC_BAD_FILE},
        {"directory payload larger than the file",
         [](Bytes& b) { SetTrailer(b, [](BlockHeader& t) { t.payloadLength = 304 * 1000; }); },
         DTWERR_SC_BAD_FILE},
        {"directory payload near 4 GiB",
         [](Bytes& b) {
             SetTrailer(b, [](BlockHeader& t) { t.payloadLength = 304u * 14000000u; });
         },
         DTWERR_SC_BAD_FILE},
        {"trailer of another type that does not move back",
         [](Bytes& b) {
             SetTrailer(b, [](BlockHeader& t) {
                 t.type = 48;
                 t.length = 0;
                 t.payloadLength = 0;
             });
         },
         DTWERR_SC_BAD_FILE},
        {"trailer of another type that walks back past the data",
         [](Bytes& b) {
             SetTrailer(b, [](BlockHeader& t) {
                 t.type = 48;
                 t.length = 24;
                 t.payloadLength = 0x7FFFFFFF;
             });
         },
         DTWERR_SC_BAD_FILE},
        {"directory version 211: one step back lands in the records, which are scanned past",
         [](Bytes& b) {
             SetTrailer(b, [](BlockHeader& t) {
                 t.version = 211;
                 t.length = 24;
                 t.payloadLength = 0;
             });
         },
         DTWERR_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = *image_;
        c.mutate(image);
        const std::string path = dir_->File("case.ivc");
        test::WriteAllBytes(path, image);

        ScopedKeySlots keys;
        OpenArchive archive;
        EXPECT_EQ(OpenArchiveFile(path, c.password, keys.slots, archive), c.expected);
        if (c.expected == DTWERR_SC_PASSWORD) {
            EXPECT_FALSE(keys.slots.AnyFilled()) << "keys of a wrong password are not cached";
        }
        if (c.expected != DTWERR_SC_LEGACY) {
            ScopedKeySlots queryKeys;
            ContainerInfo info;
            EXPECT_EQ(QueryArchiveInfo(path, c.password, queryKeys.slots, info), c.expected);
        }
    }
}

TEST_F(CorruptionTest, FormatOneIsHandedToTheLegacyReader) {
    Bytes image = *image_;
    StoreLe16(&image[132], 199);
    const std::string path = dir_->File("legacy.ivc");
    test::WriteAllBytes(path, image);
    LegacyInfo legacy{};
    const Status legacyStatus = QueryLegacyArchiveInfo(path, legacy);
    ScopedKeySlots keys;
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(path, kPassword, keys.slots, info), legacyStatus);
    EXPECT_FALSE(keys.slots.AnyFilled()) << "no password work for a format-1 archive";
}

TEST_F(CorruptionTest, RefusedArchiveStillNamesItsWriterVersion) {
    Bytes image = *image_;
    test::RewriteHeader(image, [](ArchiveHeader& h) { h.writerVersion = 300; });
    const std::string path = dir_->File("newer.ivc");
    test::WriteAllBytes(path, image);
    ScopedKeySlots keys;
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(path, kPassword, keys.slots, info), DTWERR_SC_VERSION);
    EXPECT_EQ(info.version, 300);
    EXPECT_EQ(std::string(info.identifier),
              std::string(reinterpret_cast<const char*>(&image[224])));
}

TEST_F(CorruptionTest, MissingDirectoryIsRebuiltByScanning) {
    Bytes image = *image_;
    const BlockHeader trailer = BlockAt(image, image.size() - 24);
    const std::size_t dataEnd = image.size() - 48 - trailer.payloadLength;
    for (const std::size_t size : {dataEnd, dataEnd + 30}) {
        SCOPED_TRACE(size);
        Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string path = dir_->File("nodir.ivc");
        test::WriteAllBytes(path, cut);
        ScopedKeySlots keys;
        OpenArchive archive;
        ASSERT_EQ(OpenArchiveFile(path, kPassword, keys.slots, archive), DTWERR_OK);
        EXPECT_TRUE(archive.scanned);
        EXPECT_EQ(archive.dataEnd, dataEnd);  // bytes after the last entry are not kept
        ASSERT_EQ(archive.directory.size(), 2u);
        const DirectoryRecord& a = archive.directory.at("a.txt");
        EXPECT_EQ(a.offset, 292u);
        EXPECT_EQ(a.size, 5u);
        EXPECT_EQ(a.storedSize, 0u);
        EXPECT_EQ(archive.directory.at("B.TXT").size, 3000u);
    }
}

// The scan keeps an entry only when all its blocks are there and verify; an unfinished or
// damaged entry is dropped, and the data end follows the last entry kept.
TEST_F(CorruptionTest, ScanKeepsOnlyCompleteVerifiedEntries) {
    const Bytes& image = *image_;
    const BlockHeader trailer = BlockAt(image, image.size() - 24);
    const std::size_t dataEnd = image.size() - 48 - trailer.payloadLength;
    const std::size_t second = 292 + 328 + 76 + BlockAt(image, 292 + 328).payloadLength;
    ASSERT_EQ(BlockAt(image, second).type, 32);
    const struct {
        const char* label;
        std::function<void(Bytes&)> mutate;
        std::vector<std::string> names;
        std::size_t dataEnd;
    } cases[] = {
        {"second entry header cut inside its record",
         [&](Bytes& b) { b.resize(second + 24 + 100); },
         {"a.txt"},
         second},
        {"second entry header without blocks",
         [&](Bytes& b) { b.resize(second + 328); },
         {"a.txt"},
         second},
        {"second entry cut inside its block",
         [&](Bytes& b) { b.resize(second + 328 + 76 + 8); },
         {"a.txt"},
         second},
        {"first entry's payload damaged",
         [&](Bytes& b) {
             b.resize(dataEnd);
             b[292 + 328 + 76] ^= 1;
         },
         {"b.txt"},
         dataEnd},
        {"second entry's plain length forged",
         [&](Bytes& b) {
             b.resize(dataEnd);
             StoreLe32(&b[second + 328 + 28], 2999);
         },
         {"a.txt"},
         second},
        {"a directory that was never finished: its leading header",
         [&](Bytes& b) { b.resize(dataEnd + 24); },
         {"a.txt", "b.txt"},
         dataEnd},
        {"a directory that was never finished: one record of two",
         [&](Bytes& b) { b.resize(dataEnd + 24 + 304); },
         {"a.txt", "b.txt"},
         dataEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes cut = image;
        c.mutate(cut);
        const std::string path = dir_->File("cut.ivc");
        test::WriteAllBytes(path, cut);
        ScopedKeySlots keys;
        OpenArchive archive;
        ASSERT_EQ(OpenArchiveFile(path, kPassword, keys.slots, archive), DTWERR_OK);
        EXPECT_TRUE(archive.scanned);
        std::vector<std::string> names;
        for (const auto& [name, record] : archive.directory) names.push_back(name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(archive.dataEnd, c.dataEnd);
        EXPECT_TRUE(archive.caseDuplicates.empty());
    }
}

// Two records whose names differ only by case both stay: the second is not silently lost, not
// even by an update, which would write a directory of one of them.
TEST_F(CorruptionTest, RecordsDifferingOnlyByCaseAreBothKept) {
    Bytes image = *image_;
    ChangeRecord(image, 1, keys_->slots, [](auto& r) { r[4] = 'A'; });  // "b.txt" -> "A.txt"
    const std::string path = dir_->File("dup.ivc");
    test::WriteAllBytes(path, image);
    ScopedKeySlots keys;
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(path, kPassword, keys.slots, archive), DTWERR_OK);
    ASSERT_EQ(archive.directory.size(), 1u);
    ASSERT_EQ(archive.caseDuplicates.size(), 1u);
    EXPECT_EQ(archive.directory.begin()->second.name, "a.txt");
    EXPECT_EQ(archive.caseDuplicates[0].name, "A.txt");
    EXPECT_EQ(archive.caseDuplicates[0].size, 3000u);
    (void)archive.file.Close();

    const std::string added = dir_->File("new.txt");
    test::WriteAllBytes(added, test::TextBytes("new"));
    ArchiveEntryMap operations;
    operations["new.txt"] = ArchiveEntry{ENTRY_NEW, added, 3};
    ScopedKeySlots updateKeys;
    EXPECT_EQ(UpdateArchive(path, kPassword, updateKeys.slots, operations, Algorithm::kAes256, 1, 0,
                            0, nullptr),
              DTWERR_SC_DAMAGED);
    EXPECT_TRUE(test::ReadAll(path) == image);
}

TEST_F(CorruptionTest, CachedKeysSkipTheDerivationButAreStillChecked) {
    const std::string path = dir_->File("cached.ivc");
    test::WriteAllBytes(path, *image_);
    ContentKeySlots borrowed = keys_->slots;  // filled: the password is not looked at
    OpenArchive archive;
    EXPECT_EQ(OpenArchiveFile(path, "any password", borrowed, archive), DTWERR_OK);
    EXPECT_EQ(borrowed.encrypt, keys_->slots.encrypt);

    std::array<std::uint8_t, kDataKeySize> otherKey{};
    ScopedKeySlots other;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, otherKey, other.slots), DTWERR_OK);
    OpenArchive again;
    EXPECT_EQ(OpenArchiveFile(path, kPassword, other.slots, again), DTWERR_SC_PASSWORD);
    EXPECT_TRUE(other.slots.Filled()) << "the caller's filled slots stay the caller's";
}

TEST(ArchiveFile, MissingArchiveIsNotCreated) {
    test::ScratchDir dir;
    const std::string path = dir.File("missing.ivc");
    ScopedKeySlots keys;
    OpenArchive archive;
    EXPECT_EQ(OpenArchiveFile(path, kPassword, keys.slots, archive), DTWERR_SC_OPEN);
    EXPECT_FALSE(fio::Exist(path.c_str()));
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(path, kPassword, keys.slots, info), DTWERR_SC_NOT_FOUND);
}

TEST(ArchiveFile, HeaderRewriteChangesOnlyItsFields) {
    test::ScratchDir dir;
    const std::string path = dir.File("opt.ivc");
    ScopedKeySlots keys;
    ASSERT_EQ(test::WriteArchive(path, kPassword, Algorithm::kAes256, true,
                                 {TestFile{"a", test::TextBytes("abc")}}, keys.slots, 5),
              DTWERR_OK);
    const Bytes before = test::ReadAll(path);
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(path, kPassword, keys.slots, archive), DTWERR_OK);
    EXPECT_EQ(archive.header.option, 5u);
    archive.header.option = 7;
    ASSERT_EQ(WriteArchiveHeader(archive.file, archive.header), DTWERR_OK);
    ASSERT_EQ(archive.file.Close(), DTWERR_OK);
    const Bytes after = test::ReadAll(path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool mayChange = (i >= 152 && i < 156) || (i >= 288 && i < 292);
        if (!mayChange) {
            ASSERT_EQ(after[i], before[i]) << "offset " << i;
        }
    }
    EXPECT_EQ(LoadLe32(&after[152]), 7u);
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(path, kPassword, keys.slots, info), DTWERR_OK);
    EXPECT_EQ(info.option, 7u);
}

}  // namespace
}  // namespace sc
