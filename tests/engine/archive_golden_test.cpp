// Reference archives made by the independent generator tools/golden/make_archives.py are read
// with the engine, and archives written by the engine are read by the generator's checker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "archive_test_support.h"
#include "crypto/hash.h"
#include "engine/entry_name.h"
#include "engine/format/archive_file.h"
#include "engine/query_container.h"

namespace sc {
namespace {

using test::Bytes;

const std::string kDataDir = std::string(SC_TEST_DATA) + "/archive210/";
const std::string kGenerator = std::string(SC_TEST_DATA) + "/../../tools/golden/make_archives.py";

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct GoldenEntry {
    std::string name;
    std::uint32_t size, date, time, attributes, offset, stored;
    std::string plainFile;
};

struct GoldenArchive {
    std::string file, password;
    int algorithm = 0;
    std::uint32_t compression = 0, option = 0, fileSize = 0;
    bool hasDirectory = true;
    std::vector<GoldenEntry> entries;  // in name order
};

struct Manifest {
    Bytes dataKey, keyWrapIv, identifier;
    std::vector<GoldenArchive> archives;
};

Manifest LoadManifest() {
    Manifest m;
    std::ifstream in(kDataDir + "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "datakey" || kind == "keywrapiv" || kind == "identifier") {
            std::string hex;
            fields >> hex;
            (kind == "datakey"     ? m.dataKey
             : kind == "keywrapiv" ? m.keyWrapIv
                                   : m.identifier) = FromHex(hex);
        } else if (kind == "archive") {
            GoldenArchive a;
            int hasDirectory = 0;
            fields >> a.file >> a.password >> a.algorithm >> a.compression >> a.option >>
                a.fileSize >> hasDirectory;
            a.hasDirectory = hasDirectory != 0;
            m.archives.push_back(a);
        } else if (kind == "entry") {
            GoldenEntry e;
            std::string file, nameHex;
            fields >> file >> nameHex >> e.size >> e.date >> e.time >> e.attributes >> e.offset >>
                e.stored >> e.plainFile;
            const Bytes name = FromHex(nameHex);
            e.name.assign(name.begin(), name.end());
            m.archives.back().entries.push_back(e);
        }
    }
    return m;
}

class GoldenArchives : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { manifest_ = new Manifest(LoadManifest()); }
    static void TearDownTestSuite() { delete manifest_; }
    static Manifest* manifest_;
};
Manifest* GoldenArchives::manifest_ = nullptr;

TEST_F(GoldenArchives, ManifestCoversTheReferenceSet) {
    ASSERT_EQ(manifest_->archives.size(), 6u);
    ASSERT_EQ(manifest_->dataKey.size(), 32u);
    std::map<std::string, std::uint32_t> sizes;
    for (const auto& a : manifest_->archives) sizes[a.file] = a.fileSize;
    EXPECT_EQ(sizes["empty_aes256.ivc"], 340u);
    EXPECT_EQ(sizes["one5_aes256.ivc"], 1064u);
}

TEST_F(GoldenArchives, QueryReportsHeaderAndEntries) {
    for (const GoldenArchive& a : manifest_->archives) {
        SCOPED_TRACE(a.file);
        const std::string path = kDataDir + a.file;
        EXPECT_EQ(test::ReadAll(path).size(), a.fileSize);
        ScopedKeySlots keys;
        ContainerInfo info;
        ArchiveEntryMap entries;
        ASSERT_EQ(QueryArchiveInfo(path, a.password.c_str(), keys.slots, info, &entries),
                  DTWERR_OK);
        EXPECT_EQ(info.version, 210);
        EXPECT_EQ(info.algorithm, a.algorithm);
        EXPECT_EQ(info.compression, a.compression);
        EXPECT_EQ(info.option, a.option);
        EXPECT_STREQ(info.identifier, reinterpret_cast<const char*>(manifest_->identifier.data()));
        ASSERT_EQ(entries.size(), a.entries.size());
        auto it = entries.begin();
        for (const GoldenEntry& e : a.entries) {
            EXPECT_EQ(it->first, e.name);
            EXPECT_EQ(it->second.status, ENTRY_STORED);
            EXPECT_EQ(it->second.size, e.size);
            EXPECT_EQ(it->second.dosDate, e.date);
            EXPECT_EQ(it->second.dosTime, e.time);
            EXPECT_TRUE(it->second.source.empty());
            ++it;
        }

        ScopedKeySlots wrong;
        EXPECT_EQ(QueryArchiveInfo(path, "not the password", wrong.slots, info),
                  DTWERR_SC_PASSWORD);
    }
}

TEST_F(GoldenArchives, DirectoryKeysAndBlocksMatchTheReference) {
    for (const GoldenArchive& a : manifest_->archives) {
        SCOPED_TRACE(a.file);
        const std::string path = kDataDir + a.file;
        const Bytes image = test::ReadAll(path);

        // Content keys from the manifest's data key give the header's check value, and the
        // keys derived from the password are the same keys.
        ScopedKeySlots golden;
        ASSERT_EQ(MakeContentKeys(AlgorithmFromStored(a.algorithm).value(),
                                  std::span<const std::uint8_t, 32>(manifest_->dataKey.data(), 32),
                                  golden.slots),
                  DTWERR_OK);
        ScopedKeySlots derived;
        OpenArchive archive;
        ASSERT_EQ(OpenArchiveFile(path, a.password.c_str(), derived.slots, archive), DTWERR_OK);
        std::array<std::uint8_t, 16> check;
        ASSERT_EQ(ComputeCheckValue(golden.slots.encrypt, check), DTWERR_OK);
        EXPECT_EQ(check, archive.header.checkValue);
        EXPECT_EQ(Bytes(archive.header.keyWrapIv.begin(), archive.header.keyWrapIv.end()),
                  manifest_->keyWrapIv);
        EXPECT_EQ(archive.header.writerVersion, a.algorithm == 14 ? 200u : 210u);
        EXPECT_EQ(archive.scanned, !a.hasDirectory);

        ASSERT_EQ(archive.directory.size(), a.entries.size());
        auto it = archive.directory.begin();
        for (const GoldenEntry& e : a.entries) {
            SCOPED_TRACE(EntryNameToUtf8(e.name));
            const DirectoryRecord& r = it++->second;
            EXPECT_EQ(r.name, e.name);
            EXPECT_EQ(r.size, e.size);
            EXPECT_EQ(r.attributes, e.attributes);
            EXPECT_EQ(r.offset, e.offset);
            EXPECT_EQ(r.storedSize, e.stored);

            // Entry header block, made again under the reference key.
            std::array<std::uint8_t, kEntryHeaderBlockSize> head{};
            PackBlockHeader(EntryBlockHeader(), std::span(head).first<kBlockHeaderSize>());
            const auto initial = std::span(head).subspan<kBlockHeaderSize, kRecordSize>();
            PackInitialRecord({r.name, r.dosDate, r.dosTime, r.attributes, r.size}, initial);
            ASSERT_EQ(CryptZeroIv(golden.slots.encrypt, initial), DTWERR_OK);
            EXPECT_EQ(std::memcmp(head.data(), image.data() + r.offset, head.size()), 0);

            // Every data block decodes to the reference plaintext, and encoding that plaintext
            // again gives the same bytes.
            const Bytes expected = test::ReadAll(kDataDir + e.plainFile);
            ASSERT_EQ(expected.size(), e.size);
            Bytes contents;
            std::size_t position = r.offset + kEntryHeaderBlockSize;
            for (;;) {
                ASSERT_LE(position + kDataBlockHeaderSize, image.size());
                const DataBlockHeader block =
                    UnpackDataBlockHeader(std::span(image.data() + position, kDataBlockHeaderSize)
                                              .first<kDataBlockHeaderSize>());
                ASSERT_EQ(block.block.type, kBlockData);
                const auto payload =
                    std::span(image).subspan(position + kDataBlockHeaderSize, block.paddedLength);
                std::span<const std::uint8_t> plain;
                ASSERT_EQ(
                    DecodeBlock(block, payload, derived.slots.decrypt, EngineWorkBuffers(), plain),
                    DTWERR_OK);
                const Bytes chunk(plain.begin(), plain.end());

                DataBlockHeader again;
                std::span<const std::uint8_t> againPayload;
                ASSERT_EQ(EncodeBlock(chunk, a.compression == 1, golden.slots.encrypt,
                                      EngineWorkBuffers(), again, againPayload),
                          DTWERR_OK);
                std::array<std::uint8_t, kDataBlockHeaderSize> raw;
                PackDataBlockHeader(again, raw);
                EXPECT_EQ(std::memcmp(raw.data(), image.data() + position, raw.size()), 0);
                EXPECT_TRUE(std::equal(againPayload.begin(), againPayload.end(), payload.begin(),
                                       payload.end()));

                contents.insert(contents.end(), chunk.begin(), chunk.end());
                position += kDataBlockHeaderSize + block.paddedLength;
                if (chunk.size() < kChunkSize) break;
            }
            EXPECT_EQ(contents, expected);
        }

        // The directory written again under the reference key is the reference directory.
        if (a.hasDirectory) {
            test::ScratchDir dir;
            const std::string copy = dir.File("dir.bin");
            fio::File file;
            ASSERT_EQ(file.Open(copy.c_str(), fio::FIO_CREATE_NEW, fio::FIO_DENY_NONE), 0);
            ASSERT_EQ(WriteDirectory(file, archive.directory, golden.slots.encrypt), DTWERR_OK);
            ASSERT_EQ(file.Close(), DTWERR_OK);
            const Bytes written = test::ReadAll(copy);
            ASSERT_EQ(written.size(), image.size() - archive.dataEnd);
            EXPECT_TRUE(
                std::equal(written.begin(), written.end(), image.begin() + archive.dataEnd));
        }
    }
}

std::string Sha1Hex(const Bytes& data) {
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    (void)Sha1Digest(data.data(), data.size(), digest);
    return Hex(digest);
}

std::string RunChecker(const std::string& path, const std::string& password) {
    const std::string command =
        "python3 '" + kGenerator + "' --check '" + path + "' '" + password + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) output += "exit status " + std::to_string(status);
    return output;
}

TEST(EngineArchivesReadByTheReference, EveryEntryChecksOut) {
    if (std::system("python3 -c 'import bz2, hashlib' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 with bz2 is needed for the reference checker";
    }
    std::vector<test::TestFile> files = {
        {"readme.txt", test::TextBytes("Readme. Readme. Readme. Readme. Readme. Readme.")},
        {"empty", {}},
        {"docs\\caf\xE9.txt", test::TextBytes("caf\xE9")},
        {"\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\\x.bin", test::RandomBytes(40000, 5)},
        {"zeros.bin", Bytes(kChunkSize, 0)},
        {"B", test::TextBytes("b")},
        {"a1", test::TextBytes("a1")},
    };
    test::ScratchDir dir;
    for (auto [algorithm, compress] :
         {std::pair{Algorithm::kAes128, true}, {Algorithm::kAes256, false}}) {
        SCOPED_TRACE(StoredValue(algorithm));
        const std::string path =
            dir.File("engine" + std::to_string(StoredValue(algorithm)) + ".ivc");
        ScopedKeySlots keys;
        ASSERT_EQ(test::WriteArchive(path, "Engine-pw", algorithm, compress, files, keys.slots),
                  DTWERR_OK);
        std::map<std::string, const test::TestFile*, EntryNameLess> ordered;
        for (const auto& f : files) ordered[f.name] = &f;
        std::string expected;
        for (const auto& [name, f] : ordered) {
            expected += EntryNameToUtf8(name) + "\t" + std::to_string(f->data.size()) + "\t" +
                        Sha1Hex(f->data) + "\n";
        }
        EXPECT_EQ(RunChecker(path, "Engine-pw"), expected);
        EXPECT_EQ(RunChecker(path, "wrong"), "bad archive: wrong password\nexit status 256");
    }
}

}  // namespace
}  // namespace sc
