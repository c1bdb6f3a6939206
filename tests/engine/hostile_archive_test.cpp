// Archives crafted the way an attacker or an unlucky crash would leave them, each extracted by the
// plain path and by the block pipeline. Whatever an archive holds, the extraction writes only
// below the target folder, never more than an entry's size, never over the archive itself, and
// names every entry that did not arrive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_extract.h"
#include "engine/pipeline/worker_pool.h"
#include "platform/fault_injection.h"

namespace sc {
namespace {

using namespace opstest;

using Entries = std::vector<std::pair<std::string, Bytes>>;

class Hostile {
  public:
    Hostile() {
        Template::Get(Algorithm::kAes256, true).CopyTo(archive);
        keys = &Template::Get(Algorithm::kAes256, true).keys();
    }

    // Appends entries with the engine's own writer; their records in the order written.
    std::vector<DirectoryRecord> Append(const Entries& entries) {
        OpenArchive open;
        EXPECT_EQ(OpenArchiveFile(archive, kPassword, *keys, open), DTWERR_OK);
        EXPECT_EQ(open.file.SetSize(open.dataEnd), DTWERR_OK);
        std::vector<DirectoryRecord> records;
        ProgressCounter progress;
        for (const auto& [name, data] : entries) {
            const std::string source = box / ("src/" + std::to_string(sources_++));
            WriteFile(source, data);
            DirectoryRecord record;
            EXPECT_EQ(AddFileToArchive(name, NewItem(source, data.size()), progress, open.file,
                                       open.header, keys->encrypt, record, false),
                      DTWERR_OK);
            records.push_back(record);
        }
        return records;
    }

    // Writes a directory of exactly these records, in this order (names may collide).
    void WriteRecords(const std::vector<DirectoryRecord>& records) {
        Bytes image = ReadFile(archive);
        std::array<std::uint8_t, kBlockHeaderSize> header;
        PackBlockHeader(
            DirectoryBlockHeader(Algorithm::kAes256, static_cast<std::uint32_t>(records.size())),
            header);
        image.insert(image.end(), header.begin(), header.end());
        for (const DirectoryRecord& record : records) {
            std::array<std::uint8_t, kRecordSize> raw{};
            PackDirectoryRecord(record, raw);
            EXPECT_EQ(CryptZeroIv(keys->encrypt, raw), DTWERR_OK);
            image.insert(image.end(), raw.begin(), raw.end());
        }
        image.insert(image.end(), header.begin(), header.end());
        WriteFile(archive, image);
    }

    // The usual archive of these entries, with its directory.
    std::vector<DirectoryRecord> Craft(const Entries& entries) {
        std::vector<DirectoryRecord> records = Append(entries);
        Directory directory;
        for (const DirectoryRecord& r : records) directory.insert_or_assign(r.name, r);
        std::vector<DirectoryRecord> ordered;
        for (const auto& [name, r] : directory) ordered.push_back(r);
        WriteRecords(ordered);
        return records;
    }

    void Cut(std::size_t size) {
        Bytes image = ReadFile(archive);
        image.resize(size);
        WriteFile(archive, image);
    }

    Scratch box;
    std::string archive = box / "a.ivc";
    std::string target = box / "t";
    ContentKeySlots* keys = nullptr;

  private:
    int sources_ = 0;
};

// Every regular file below `root` (links not followed) with its contents.
std::map<std::string, Bytes> Files(const std::string& root) {
    std::map<std::string, Bytes> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink()) {
            out[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
        }
    }
    return out;
}

const Bytes kA = TextBytes("alpha");
const Bytes kZ = TextBytes("zulu");
// Random bytes do not compress: their blocks are stored, one chunk of payload each.
using test::RandomBytes;
const Bytes kBig = RandomBytes(2 * kChunkSize + 777, 3);

// The offset of the n-th data block of an entry (stored blocks only: payload = plain length).
std::size_t StoredBlock(const DirectoryRecord& record, std::size_t n) {
    return record.offset + kEntryHeaderBlockSize + n * (kDataBlockHeaderSize + kChunkSize);
}

struct Case {
    const char* label;
    std::function<void(Hostile&)> craft;
    Status result;
    std::vector<ExtractProblem> problems;
    std::map<std::string, Bytes> files;  // every file in the target folder afterwards
    bool rebuilt = false;
    bool duplicates = false;
    std::function<void(Hostile&)> check = nullptr;  // more to look at afterwards
    // Answers the overwrite questions; null: nothing is asked.
    OverwriteAnswer (*question)(std::string_view name) = nullptr;
    // The largest file the target folder may hold at any progress call (temporary files too).
    std::uintmax_t largestFile = UINTMAX_MAX;
};

// Watches the target folder at every progress call; questions go to the case's answer.
struct Watch : EngineObserver {
    Watch(std::string target, OverwriteAnswer (*answer)(std::string_view))
        : folder(std::move(target)), question(answer) {}
    std::string folder;
    OverwriteAnswer (*question)(std::string_view);
    std::uintmax_t largest = 0;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& q) override { return question(q.name); }
    bool OnProgress(const ProgressEvent& /*event*/) override {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(folder, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
                largest = std::max(largest, it->file_size(ignored));
            }
        }
        return true;
    }
};

// Answers yes and, while asked about "m.txt", makes "z.txt" a second name of the file "a.txt"
// extracted before: what a file system that folds letter case does to "A.TXT" and "a.txt".
std::string g_linkFolder;
OverwriteAnswer LinkWhileAsked(std::string_view name) {
    if (name == g_linkFolder + "/m.txt") {
        EXPECT_EQ(::link((g_linkFolder + "/a.txt").c_str(), (g_linkFolder + "/z.txt").c_str()), 0);
    }
    return OverwriteAnswer::Yes;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"bomb: blocks announce more than the directory size",
         [](Hostile& h) {
             auto records = h.Append({{"bomb.bin", Bytes(16 * kChunkSize, 0)}, {"z.txt", kZ}});
             records[0].size = 10;
             h.WriteRecords(records);
         },
         DTWERR_SC_BAD_FILE,
         {{"bomb.bin", DTWERR_SC_BAD_FILE}},
         {{"z.txt", kZ}},
         false,
         false,
         nullptr,
         nullptr,
         10},
        {"entries named like the archive, also through a hard link",
         [](Hostile& h) {
             h.target = h.box.path().string();
             ASSERT_EQ(::link(h.archive.c_str(), (h.box / "link.ivc").c_str()), 0);
             h.Craft({{"a.ivc", kA}, {"link.ivc", kA}, {"z.txt", kZ}});
         },
         DTWERR_SC_INCOMPLETE,
         {{"a.ivc", DTWERR_SC_SELF_TARGET}, {"link.ivc", DTWERR_SC_SELF_TARGET}},
         {},
         false,
         false,
         [](Hostile& h) {
             EXPECT_TRUE(ReadFile(h.box / "z.txt") == kZ);
             EXPECT_EQ(fs::hard_link_count(h.archive), 2u);
             EXPECT_GT(fs::file_size(h.archive), 1000u);
         }},
        {"two directory records whose names differ only by case",
         [](Hostile& h) {
             h.WriteRecords(h.Append({{"dup.txt", kA}, {"DUP.TXT", kZ}, {"z.txt", kZ}}));
         },
         DTWERR_SC_DAMAGED,
         {},
         {{"dup.txt", kA}, {"DUP.TXT", kZ}, {"z.txt", kZ}},
         false,
         true},
        {"a later entry lands on a file extracted before (case-folding file system)",
         [](Hostile& h) {
             h.Craft({{"a.txt", kA}, {"m.txt", kA}, {"z.txt", kZ}});
             WriteFile(h.target + "/m.txt", TextBytes("old"));
             g_linkFolder = h.target;
         },
         DTWERR_SC_CASE_CLASH,
         {{"z.txt", DTWERR_SC_CASE_CLASH}},
         {{"a.txt", kA}, {"m.txt", kA}, {"z.txt", kA}},
         false,
         false,
         nullptr,
         &LinkWhileAsked},
        {"entries that cannot be written, between good ones",
         [](Hostile& h) {
             h.Craft({{"a.txt", kA}, {"b\\c.txt", kA}, {std::string(256, 'n'), kA}, {"z.txt", kZ}});
             WriteFile(h.target + "/b", TextBytes("a file where a folder is needed"));
         },
         DTWERR_SC_INCOMPLETE,
         {{"b\\c.txt", DTWERR_SC_OPEN}, {std::string(256, 'n'), DTWERR_SC_OPEN}},
         {{"a.txt", kA}, {"b", TextBytes("a file where a folder is needed")}, {"z.txt", kZ}}},
        {"unsafe names after a safe one: nothing is written",
         [](Hostile& h) {
             h.Craft({{"a.txt", kA}, {"a:b.txt", kA}, {"C:drive.txt", kZ}});
         },
         DTWERR_SC_DAMAGED,
         {{"a:b.txt", DTWERR_SC_BAD_FILE}, {"C:drive.txt", DTWERR_SC_BAD_FILE}},
         {},
         false,
         false,
         [](Hostile& h) { EXPECT_FALSE(fs::exists(h.target)); }},
        {"archive cut at a block boundary inside an entry",
         [](Hostile& h) {
             const auto records = h.Craft({{"a.txt", kA}, {"b.bin", kBig}, {"c.txt", kZ}});
             h.Cut(StoredBlock(records[1], 1));
         },
         DTWERR_SC_DAMAGED,
         {},
         {{"a.txt", kA}},
         true},
        {"archive cut right after its last entry",
         [](Hostile& h) {
             const auto records = h.Craft({{"a.txt", kA}, {"b.bin", kBig}});
             h.Cut(StoredBlock(records[1], 2) + kDataBlockHeaderSize + PadToBlock(777));
         },
         DTWERR_SC_DAMAGED,
         {},
         {{"a.txt", kA}, {"b.bin", kBig}},
         true},
        {"half-written trailing entry",
         [](Hostile& h) {
             const auto records = h.Append({{"a.txt", kA}, {"b.txt", kZ}, {"c.bin", kBig}});
             h.Cut(StoredBlock(records[2], 1) + 100);
         },
         DTWERR_SC_DAMAGED,
         {},
         {{"a.txt", kA}, {"b.txt", kZ}},
         true},
        {"symbolic link on the way",
         [](Hostile& h) {
             h.Craft({{"sub\\x.txt", kA}, {"z.txt", kZ}});
             fs::create_directories(h.target);
             fs::create_directories(h.box / "outside");
             fs::create_directory_symlink(h.box / "outside", h.target + "/sub");
         },
         DTWERR_SC_LINK_REFUSED,
         {{"sub\\x.txt", DTWERR_SC_LINK_REFUSED}},
         {{"z.txt", kZ}},
         false,
         false,
         [](Hostile& h) { EXPECT_TRUE(Files(h.box / "outside").empty()); }},
        {"damaged block in the middle entry",
         [](Hostile& h) {
             const auto records = h.Craft({{"a.txt", kA}, {"b.bin", kBig}, {"c.txt", kZ}});
             Bytes image = ReadFile(h.archive);
             image[StoredBlock(records[1], 1) + kDataBlockHeaderSize + 9] ^= 1;
             WriteFile(h.archive, image);
         },
         DTWERR_SC_CHECKSUM,
         {{"b.bin", DTWERR_SC_CHECKSUM}},
         {{"a.txt", kA}, {"c.txt", kZ}}},
    };
    return cases;
}

class HostileArchiveTest : public ::testing::TestWithParam<unsigned> {
  protected:
    void TearDown() override { SetEngineWorkers(kWorkersFromEnvironment); }
};

TEST_P(HostileArchiveTest, EachArchiveExtractsWhatItSafelyCanAndNamesTheRest) {
    SetEngineWorkers(GetParam());
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        Hostile h;
        c.craft(h);
        if (::testing::Test::HasFatalFailure()) return;
        const Bytes archiveBefore = ReadFile(h.archive);
        const std::string target = h.target;
        const auto before = Files(target);
        ExtractReport report;
        report.skipped.push_back("stale");  // the report is cleared first
        // Without an answer for the case nothing is asked: existing targets are replaced.
        int overwriteAll = c.question != nullptr ? 0 : 1;
        Watch watch{target, c.question};
        const Status s = ExtractArchive(h.archive, kPassword, *h.keys, target, overwriteAll,
                                        nullptr, &watch, &report);
        EXPECT_LE(watch.largest, c.largestFile);
        EXPECT_EQ(s, c.result);
        ASSERT_EQ(report.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(report.problems[i].name, c.problems[i].name);
            EXPECT_EQ(report.problems[i].status, c.problems[i].status) << c.problems[i].name;
        }
        EXPECT_TRUE(report.skipped.empty());
        EXPECT_EQ(report.directoryRebuilt, c.rebuilt);
        EXPECT_EQ(report.duplicateNames, c.duplicates);
        EXPECT_EQ(report.Complete(), s == DTWERR_OK);
        EXPECT_TRUE(ReadFile(h.archive) == archiveBefore) << "the archive is only read";
        if (target != h.box.path().string()) {
            // No temporary file is left behind, and the files are exactly those expected.
            std::map<std::string, Bytes> expected = c.files;
            for (const auto& [name, bytes] : before) expected.emplace(name, bytes);
            const auto after = Files(target);
            std::vector<std::string> names;
            for (const auto& [name, bytes] : after) names.push_back(name);
            std::vector<std::string> expectedNames;
            for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
            EXPECT_EQ(names, expectedNames);
            for (const auto& [name, bytes] : expected) {
                EXPECT_TRUE(after.count(name) != 0 && after.at(name) == bytes) << name;
            }
        }
        if (c.check) c.check(h);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndPipelined, HostileArchiveTest, ::testing::Values(1u, 2u),
                         [](const auto& info) {
                             return info.param == 1 ? std::string("Plain")
                                                    : std::string("Pipelined");
                         });

// A full file system: every entry is named with the file layer's status, none is left half
// written, and the extraction does not stop at the first.
TEST(HostileExtract, NoRoomIsReportedPerEntry) {
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        SetEngineWorkers(workers);
        Hostile h;
        h.Craft({{"a.txt", kA}, {"b.bin", kBig}});
        ExtractReport report;
        int overwriteAll = 0;
        fault::Arm(1, fault::Kind::kNoSpace);
        const Status s = ExtractArchive(h.archive, kPassword, *h.keys, h.target, overwriteAll,
                                        nullptr, nullptr, &report);
        fault::Arm(0, fault::Kind::kNone);
        EXPECT_EQ(s, DTWERR_SC_INCOMPLETE);
        ASSERT_EQ(report.problems.size(), 2u);
        EXPECT_EQ(report.problems[0].status, DTWERR_FIO_DISK_FULL);
        EXPECT_EQ(report.problems[1].status, DTWERR_FIO_DISK_FULL);
        EXPECT_FALSE(report.Damaged());
        EXPECT_TRUE(Files(h.target).empty());
    }
    SetEngineWorkers(kWorkersFromEnvironment);
}

}  // namespace
}  // namespace sc
