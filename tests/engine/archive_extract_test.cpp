#include "engine/archive_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/entry_name.h"
#include "engine/format/archive_io.h"
#include "engine/pipeline/worker_pool.h"
#include "engine/update/archive_lock.h"

namespace sc {
namespace {

using namespace opstest;

class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Template& t = Template::Get(Algorithm::kAes256, false);
        t.CopyTo(archive_);
        keys_ = &t.keys();
    }

    // Writes entries straight into the archive, with names the update itself would refuse.
    void Craft(const std::vector<std::pair<std::string, Bytes>>& entries) {
        OpenArchive archive;
        ASSERT_EQ(OpenArchiveFile(archive_, kPassword, *keys_, archive), DTWERR_OK);
        ASSERT_EQ(archive.file.SetSize(archive.dataEnd), DTWERR_OK);
        ProgressCounter progress;
        int n = 0;
        for (const auto& [name, data] : entries) {
            const std::string source = dir_ / ("src/" + std::to_string(n++));
            WriteFile(source, data);
            DirectoryRecord record;
            ASSERT_EQ(AddFileToArchive(name, NewItem(source, data.size()), progress, archive.file,
                                       archive.header, keys_->encrypt, record, false),
                      DTWERR_OK);
            archive.directory.insert_or_assign(name, record);
        }
        ASSERT_EQ(WriteDirectory(archive.file, archive.directory, keys_->encrypt,
                                 archive.header.algorithm),
                  DTWERR_OK);
    }

    Status Extract(const std::string& target, Callbacks* callbacks = nullptr, bool ask = false,
                   const ArchiveEntryMap* selection = nullptr) {
        // Without questions every existing target is replaced, as after "yes to all".
        int replaceAll = 1;
        return ExtractArchive(archive_, kPassword, *keys_, target, ask ? overwriteAll_ : replaceAll,
                              selection, callbacks);
    }

    // Every object below a folder (links not followed), as relative paths.
    static std::vector<std::string> Tree(const fs::path& root) {
        std::vector<std::string> out;
        if (!fs::exists(root)) return out;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            out.push_back(fs::relative(e.path(), root).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    Scratch dir_;
    std::string archive_ = dir_ / "a.ivc";
    ContentKeySlots* keys_ = nullptr;
    int overwriteAll_ = 0;
};

// Reference archives written by an independent generator, with their plain files.
TEST(ExtractGolden, ReferenceArchivesExtractToTheirPlainFiles) {
    const std::string data = SC_TEST_DATA "/archive210/";
    std::ifstream manifest(data + "manifest.txt");
    ASSERT_TRUE(manifest.good());
    struct Entry {
        std::string name, plain;
        std::uint16_t date, time;
        std::uint32_t attributes;
    };
    std::map<std::string, std::string> passwords;
    std::map<std::string, bool> hasDirectory;
    std::map<std::string, std::vector<Entry>> entries;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string kind, file;
        in >> kind >> file;
        if (kind == "archive") {
            int algorithm, compression, option, directory;
            std::uint64_t size;
            in >> passwords[file] >> algorithm >> compression >> option >> size >> directory;
            hasDirectory[file] = directory != 0;
        } else if (kind == "entry") {
            std::string hex;
            Entry e;
            std::uint64_t size, offset, stored;
            in >> hex >> size >> e.date >> e.time >> e.attributes >> offset >> stored >> e.plain;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                e.name.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            entries[file].push_back(e);
        }
    }
    ASSERT_GE(entries.size(), 4u);
    for (const auto& [file, list] : entries) {
        SCOPED_TRACE(file);
        Scratch out;
        ScopedKeySlots keys;
        int overwriteAll = 0;
        Callbacks callbacks;
        // An archive without its directory is extracted from the scan and reported as damaged.
        ExtractReport report;
        ASSERT_EQ(ExtractArchive(data + file, passwords[file].c_str(), keys.slots, out / "t",
                                 overwriteAll, nullptr, &callbacks, &report),
                  hasDirectory.at(file) ? DTWERR_OK : DTWERR_SC_DAMAGED);
        EXPECT_EQ(report.directoryRebuilt, !hasDirectory.at(file));
        EXPECT_TRUE(report.problems.empty());
        EXPECT_EQ(callbacks.progress.calls.front().text, kLogGeneratingKey);
        EXPECT_EQ(callbacks.progress.calls.back().permille, 1000);
        for (const Entry& e : list) {
            std::string relative;
            ASSERT_EQ(EntryNameToPath(e.name, relative), DTWERR_OK);
            const std::string target = out / ("t/" + relative);
            SCOPED_TRACE(relative);
            EXPECT_TRUE(ReadFile(target) == ReadFile(data + e.plain));
            std::uint16_t date = 0, time = 0;
            ASSERT_EQ(fio::GetDateTime(target.c_str(), &date, &time), DTWERR_OK);
            EXPECT_EQ(date, e.date);
            EXPECT_EQ(time, e.time);
            std::uint32_t attributes = 0;
            ASSERT_EQ(fio::GetAttr(target.c_str(), &attributes), DTWERR_OK);
            EXPECT_EQ(attributes & fio::FIO_ATTR_READONLY, e.attributes & fio::FIO_ATTR_READONLY);
        }
    }
}

TEST_F(ExtractTest, ExistingTargetsAreReplacedWithoutAQuestionCallback) {
    Craft({{"plain.txt", TextBytes("new plain")}, {"locked.txt", TextBytes("new locked")}});
    const std::string target = dir_ / "t";
    WriteFile(target + "/plain.txt", TextBytes("old"));
    WriteFile(target + "/locked.txt", TextBytes("old"));
    ASSERT_EQ(fio::SetAttr((target + "/locked.txt").c_str(), fio::FIO_ATTR_READONLY), DTWERR_OK);
    ASSERT_EQ(Extract(target), DTWERR_OK);
    EXPECT_TRUE(ReadFile(target + "/plain.txt") == TextBytes("new plain"));
    EXPECT_TRUE(ReadFile(target + "/locked.txt") == TextBytes("new locked"));
    EXPECT_EQ(Tree(target), (std::vector<std::string>{"locked.txt", "plain.txt"}));
}

TEST_F(ExtractTest, QuestionAnswersForExistingTargets) {
    Craft(
        {{"a.txt", TextBytes("new a")}, {"b.txt", TextBytes("new b")}, {"c.txt", TextBytes("c")}});
    const struct {
        const char* label;
        std::vector<OverwriteAnswer> answers;
        Status result;
        std::size_t questions;
        bool replacedA, replacedB;
        int overwriteAll;
    } cases[] = {
        {"yes", {OverwriteAnswer::Yes}, DTWERR_OK, 2, true, true, 0},
        {"no keeps the target and goes on", {OverwriteAnswer::No}, DTWERR_OK, 2, false, false, 0},
        {"yes to all asks once", {OverwriteAnswer::YesToAll}, DTWERR_OK, 1, true, true, 1},
        {"stop cancels", {OverwriteAnswer::Stop}, DTWERR_SC_CANCELLED, 1, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch out;
        const std::string target = out / "t";
        WriteFile(target + "/a.txt", TextBytes("old a"));
        WriteFile(target + "/b.txt", TextBytes("old b"));
        Callbacks callbacks;
        callbacks.question.answers = c.answers;
        overwriteAll_ = 0;
        EXPECT_EQ(Extract(target, &callbacks, true), c.result);
        EXPECT_EQ(callbacks.question.names.size(), c.questions);
        EXPECT_EQ(callbacks.question.names.front(), target + "/a.txt");
        EXPECT_EQ(overwriteAll_, c.overwriteAll);
        EXPECT_TRUE(ReadFile(target + "/a.txt") == TextBytes(c.replacedA ? "new a" : "old a"));
        EXPECT_TRUE(ReadFile(target + "/b.txt") == TextBytes(c.replacedB ? "new b" : "old b"));
        EXPECT_EQ(fs::exists(target + "/c.txt"), c.result == DTWERR_OK);
        if (c.result == DTWERR_OK) {
            // Skipped entries still count: the last call reaches 1000 per mille.
            EXPECT_EQ(callbacks.progress.calls.back().permille, 1000);
        }
    }
}

// A target kept by the answer "no" is no failure, but the extraction is not complete either: a
// caller must not wipe the archive.
TEST_F(ExtractTest, AnswerNoIsReportedAsSkipped) {
    Craft({{"a.txt", TextBytes("new a")}, {"b.txt", TextBytes("new b")}});
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        SetEngineWorkers(workers);
        Scratch out;
        const std::string target = out / "t";
        WriteFile(target + "/a.txt", TextBytes("old a"));
        Callbacks callbacks;
        callbacks.question.answers = {OverwriteAnswer::No};
        ExtractReport report;
        overwriteAll_ = 0;
        EXPECT_EQ(ExtractArchive(archive_, kPassword, *keys_, target, overwriteAll_, nullptr,
                                 &callbacks, &report),
                  DTWERR_OK);
        EXPECT_EQ(report.skipped, std::vector<std::string>{"a.txt"});
        EXPECT_TRUE(report.problems.empty());
        EXPECT_FALSE(report.Complete());
        EXPECT_TRUE(ReadFile(target + "/a.txt") == TextBytes("old a"));
        EXPECT_TRUE(ReadFile(target + "/b.txt") == TextBytes("new b"));
    }
    SetEngineWorkers(kWorkersFromEnvironment);
}

TEST_F(ExtractTest, SelectionExtractsOnlySelectedEntries) {
    Craft(
        {{"a.txt", MixedData(3000, 1)}, {"b.txt", MixedData(1000, 2)}, {"c.txt", TextBytes("c")}});
    ArchiveEntryMap selection;
    selection["B.TXT"] = KindItem(ENTRY_SELECTED, 1000);
    selection["c.txt"] = KindItem(ENTRY_STORED, 1);  // listed but not selected
    Callbacks callbacks;
    const std::string target = dir_ / "t";
    ASSERT_EQ(Extract(target, &callbacks, false, &selection), DTWERR_OK);
    EXPECT_EQ(Tree(target), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(callbacks.progress.Texts(),
              (std::vector<std::string>{kLogProcessingArchive, target + "/b.txt", ""}));
    EXPECT_EQ(callbacks.progress.calls.back().permille, 1000);
}

// Entries named like the progress phases are entries like any other: added and extracted under
// their names and reported as Entry events; the phases are reported only where they happen.
TEST_F(ExtractTest, EntriesNamedLikePhasesAreReportedAsEntries) {
    const std::vector<std::string> names = {"$GeneratingKey$", "$ProcessingArchive$",
                                            "$CopyingArchive", "$Cancel$"};
    ArchiveEntryMap operations;
    for (const std::string& name : names) {
        const std::string source = dir_ / ("src/" + name);
        WriteFile(source, TextBytes(name));
        operations[name] = NewItem(source, name.size());
    }
    auto entryEvents = [](const ProgressLog& log, const std::string& text) {
        return std::count_if(log.calls.begin(), log.calls.end(), [&](const ProgressLog::Call& c) {
            return c.phase == ProgressPhase::Entry && c.text == text;
        });
    };
    auto phaseEvents = [](const ProgressLog& log, ProgressPhase phase) {
        return std::count_if(log.calls.begin(), log.calls.end(),
                             [&](const ProgressLog::Call& c) { return c.phase == phase; });
    };

    Callbacks added;
    ASSERT_EQ(
        UpdateArchive(archive_, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0, 0, &added),
        DTWERR_OK);
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        SetEngineWorkers(workers);
        Callbacks extracted;
        const std::string target = dir_ / ("t" + std::to_string(workers));
        ASSERT_EQ(Extract(target, &extracted), DTWERR_OK);

        const struct {
            const char* operation;
            const ProgressLog& log;
            long processing;  // ProcessingArchive events: the update's notices, the extraction's
        } operationsSeen[] = {{"add", added.progress, 2}, {"extract", extracted.progress, 1}};
        for (const auto& o : operationsSeen) {
            SCOPED_TRACE(o.operation);
            EXPECT_EQ(phaseEvents(o.log, ProgressPhase::GeneratingKey), 0);  // the keys are known
            EXPECT_EQ(phaseEvents(o.log, ProgressPhase::ProcessingArchive), o.processing);
            EXPECT_EQ(phaseEvents(o.log, ProgressPhase::CopyingArchive), 0);
            EXPECT_EQ(phaseEvents(o.log, ProgressPhase::Cancelling), 0);
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(entryEvents(added.progress, dir_ / ("src/" + name)), 1);
            EXPECT_EQ(entryEvents(extracted.progress, target + "/" + name), 1);
            EXPECT_TRUE(ReadFile(target + "/" + name) == TextBytes(name));
        }
    }
    SetEngineWorkers(kWorkersFromEnvironment);
}

// The byte counts of the events never go back and end at the operation's total, also when the
// blocks go through the pipeline.
TEST_F(ExtractTest, ByteCountsRiseToTheTotal) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"big.bin", MixedData(2 * kChunkSize + 1000, 4)},
        {"empty.txt", {}},
        {"small.txt", TextBytes("small")}};
    std::uint64_t total = 0;
    ArchiveEntryMap operations;
    for (const auto& [name, data] : files) {
        const std::string source = dir_ / ("src/" + name);
        WriteFile(source, data);
        operations[name] = NewItem(source, data.size());
        total += data.size();
    }
    auto expectRising = [total](const ProgressLog& log) {
        ASSERT_FALSE(log.calls.empty());
        std::uint64_t done = 0;
        bool counting = false;  // the first phases come before the total is known
        for (const ProgressLog::Call& c : log.calls) {
            SCOPED_TRACE(c.text);
            if (c.bytesTotal == 0) {
                EXPECT_FALSE(counting);
                EXPECT_EQ(c.bytesDone, 0u);
                continue;
            }
            counting = true;
            EXPECT_EQ(c.bytesTotal, total);
            EXPECT_GE(c.bytesDone, done);
            EXPECT_EQ(c.permille, ProgressPermille(c.bytesDone, c.bytesTotal));
            done = c.bytesDone;
        }
        EXPECT_EQ(log.calls.back().bytesDone, total);
        EXPECT_EQ(log.calls.back().permille, 1000);
    };
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        SetEngineWorkers(workers);
        const std::string archive = dir_ / ("new" + std::to_string(workers) + ".ivc");
        ScopedKeySlots keys;
        Callbacks added;
        ASSERT_EQ(UpdateArchive(archive, kPassword, keys.slots, operations, Algorithm::kAes256, 1,
                                0, 0, &added),
                  DTWERR_OK);
        {
            SCOPED_TRACE("add");
            expectRising(added.progress);
        }
        Callbacks extracted;
        int overwriteAll = 0;
        ASSERT_EQ(
            ExtractArchive(archive, kPassword, keys.slots, dir_ / ("t" + std::to_string(workers)),
                           overwriteAll, nullptr, &extracted),
            DTWERR_OK);
        {
            SCOPED_TRACE("extract");
            expectRising(extracted.progress);
        }
    }
    SetEngineWorkers(kWorkersFromEnvironment);
}

TEST_F(ExtractTest, OnlyEmptyEntriesReportZeroPermille) {
    Craft({{"e1", {}}, {"e2", {}}});
    Callbacks callbacks;
    ASSERT_EQ(Extract(dir_ / "t", &callbacks), DTWERR_OK);
    ASSERT_EQ(callbacks.progress.calls.size(), 5u);
    for (const auto& call : callbacks.progress.calls) EXPECT_EQ(call.permille, 0) << call.text;
    EXPECT_EQ(fs::file_size(dir_ / "t/e1"), 0u);
}

// Names and links that would reach outside the target folder.
TEST_F(ExtractTest, HostileNamesNeverWriteOutsideTheTarget) {
    const struct {
        const char* label;
        std::string name;
    } cases[] = {
        {"parent", "..\\evil"},        {"climb", "a\\..\\..\\x"},
        {"absolute", "\\abs"},         {"drive", "C:\\x"},
        {"empty component", "a\\\\b"}, {"slash parent", "../evil"},
        {"absolute slash", "/tmp/x"},  {"dot", ".\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Template::Get(Algorithm::kAes256, false).CopyTo(archive_);
        Craft({{c.name, TextBytes("payload")}});
        Scratch box;
        const std::string target = box / "in/t";
        fs::create_directories(target);
        EXPECT_EQ(Extract(target), DTWERR_SC_BAD_FILE);
        EXPECT_EQ(Tree(box.path()), (std::vector<std::string>{"in", "in/t"}));
    }
}

TEST_F(ExtractTest, SymlinkedSubfolderIsRefused) {
    Craft({{"sub\\x.txt", TextBytes("payload")}, {"z.txt", TextBytes("z")}});
    Scratch box;
    const std::string target = box / "t";
    fs::create_directories(target);
    fs::create_directories(box / "outside");
    fs::create_directory_symlink(box / "outside", target + "/sub");
    EXPECT_EQ(Extract(target), DTWERR_SC_LINK_REFUSED);
    EXPECT_TRUE(Tree(box / "outside").empty());
    EXPECT_TRUE(ReadFile(target + "/z.txt") == TextBytes("z"));  // the others go on
}

// Another program changes the folder of the next entry while the extraction waits for an answer.
TEST_F(ExtractTest, FolderChangedBetweenEntriesIsWalkedAgain) {
    struct Change : EngineObserver {
        explicit Change(std::function<void()> change) : apply(std::move(change)) {}
        std::function<void()> apply;
        OverwriteAnswer AskOverwrite(const OverwriteQuestion& /*question*/) override {
            apply();
            return OverwriteAnswer::Yes;
        }
    };
    Craft({{"sub\\a.txt", TextBytes("new a")}, {"sub\\b.txt", TextBytes("new b")}});
    const struct {
        const char* label;
        bool linked;
    } cases[] = {{"removed", false}, {"moved away and replaced by a link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch box;
        const std::string target = box / "t";
        WriteFile(target + "/sub/b.txt", TextBytes("old b"));  // asks before b.txt
        fs::create_directories(box / "outside");
        Change change{[&] {
            if (c.linked) {
                fs::rename(target + "/sub", box / "moved");
                fs::create_directory_symlink(box / "outside", target + "/sub");
            } else {
                fs::remove_all(target + "/sub");
            }
        }};
        overwriteAll_ = 0;
        const Status s =
            ExtractArchive(archive_, kPassword, *keys_, target, overwriteAll_, nullptr, &change);
        EXPECT_TRUE(Tree(box / "outside").empty());
        if (c.linked) continue;  // refused or written into the folder that was checked
        EXPECT_EQ(s, DTWERR_OK);
        EXPECT_EQ(Tree(target), (std::vector<std::string>{"sub", "sub/b.txt"}));
        EXPECT_TRUE(ReadFile(target + "/sub/b.txt") == TextBytes("new b"));
    }
}

TEST_F(ExtractTest, TargetThatIsASymlinkIsReplacedNotFollowed) {
    Craft({{"t.txt", TextBytes("archived")}, {"u.txt", TextBytes("archived u")}});
    Scratch box;
    const std::string target = box / "t";
    fs::create_directories(target);
    WriteFile(box / "victim", TextBytes("victim"));
    fs::create_symlink(box / "victim", target + "/t.txt");
    fs::create_symlink(box / "nowhere", target + "/u.txt");  // dangling
    Callbacks callbacks;
    ASSERT_EQ(Extract(target, &callbacks, true), DTWERR_OK);
    EXPECT_EQ(callbacks.question.names.size(), 2u);  // both count as existing
    EXPECT_TRUE(ReadFile(box / "victim") == TextBytes("victim"));
    EXPECT_FALSE(fs::exists(box / "nowhere"));
    EXPECT_FALSE(fs::is_symlink(target + "/t.txt"));
    EXPECT_TRUE(ReadFile(target + "/t.txt") == TextBytes("archived"));
    EXPECT_TRUE(ReadFile(target + "/u.txt") == TextBytes("archived u"));
}

TEST_F(ExtractTest, TruncatedArchiveFailsWithoutPartialTarget) {
    const Bytes data = MixedData(2 * 524288 + 500, 4);  // three blocks
    Craft({{"big.bin", data}});
    const Bytes full = ReadFile(archive_);
    const std::uint32_t block2 = kDataStart + kEntryHeaderBlockSize + kDataBlockHeaderSize +
                                 kChunkSize;  // stored blocks: payload = plain length
    const struct {
        const char* label;
        std::size_t cut;
    } cases[] = {
        {"inside a payload", block2 + kDataBlockHeaderSize + 1000},
        {"inside a block header", block2 + 10},
        {"inside the data block tail", block2 + 30},
        {"before a whole block", block2},
    };
    // The directory is gone with the cut: the scan finds no complete entry, and the archive is
    // reported as damaged, also when the cut falls exactly between two blocks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(archive_, Bytes(full.begin(), full.begin() + c.cut));
        Scratch box;
        EXPECT_EQ(Extract(box / "t"), DTWERR_SC_DAMAGED);
        EXPECT_TRUE(Tree(box / "t").empty());
    }
}

// A date the file system cannot take is reported and skipped; the file and its attributes stay.
TEST_F(ExtractTest, InvalidDateIsReportedButTheFileIsKept) {
    Craft({{"f.txt", TextBytes("kept")}});
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(archive_, kPassword, *keys_, archive), DTWERR_OK);
    DirectoryRecord& record = archive.directory.begin()->second;
    record.dosDate = static_cast<std::uint16_t>((46 << 9) | (13 << 5) | 1);  // month 13
    record.attributes |= fio::FIO_ATTR_READONLY;
    ASSERT_EQ(archive.file.SetSize(archive.dataEnd), DTWERR_OK);
    ASSERT_EQ(WriteDirectory(archive.file, archive.directory, keys_->encrypt,
                             StoredValue(Algorithm::kAes256)),
              DTWERR_OK);
    ASSERT_EQ(archive.file.Close(), DTWERR_OK);

    const std::string log = dir_ / "err.log";
    ::setenv("ERRLFILE", log.c_str(), 1);
    Scratch box;
    const Status s = Extract(box / "t");
    ::unsetenv("ERRLFILE");
    EXPECT_EQ(s, DTWERR_OK);
    EXPECT_TRUE(ReadFile(box / "t/f.txt") == TextBytes("kept"));
    std::uint32_t attributes = 0;
    ASSERT_EQ(fio::GetAttr((box / "t/f.txt").c_str(), &attributes), DTWERR_OK);
    EXPECT_NE(attributes & fio::FIO_ATTR_READONLY, 0u);
    EXPECT_EQ(Tree(box / "t"), (std::vector<std::string>{"f.txt"}));  // no temporary file left
    const Bytes text = ReadFile(log);
    const std::string records(text.begin(), text.end());
    EXPECT_NE(records.find("E: 00001010 L: 0377 M: SCARCHIVE F: SCiExtractArchive"),
              std::string::npos)
        << records;
}

TEST_F(ExtractTest, LengthDifferentFromTheDirectoryRecordFails) {
    Craft({{"f.bin", MixedData(1000, 5)}});
    // Rewrite the directory with an entry size one byte short.
    OpenArchive archive;
    ASSERT_EQ(OpenArchiveFile(archive_, kPassword, *keys_, archive), DTWERR_OK);
    archive.directory.begin()->second.size = 999;
    ASSERT_EQ(archive.file.SetSize(archive.dataEnd), DTWERR_OK);
    ASSERT_EQ(WriteDirectory(archive.file, archive.directory, keys_->encrypt,
                             StoredValue(Algorithm::kAes256)),
              DTWERR_OK);
    ASSERT_EQ(archive.file.Close(), DTWERR_OK);
    Scratch box;
    EXPECT_EQ(Extract(box / "t"), DTWERR_SC_BAD_FILE);
    EXPECT_TRUE(Tree(box / "t").empty());
}

TEST_F(ExtractTest, DamagedLaterBlockRemovesTheWholeTarget) {
    const Bytes data = MixedData(524288 + 4000, 6);
    Craft({{"ok.bin", TextBytes("fine")}, {"z.bin", data}});
    const std::uint32_t offset = ReadDirectory(archive_, *keys_).at("z.bin").offset;
    Bytes raw = ReadFile(archive_);
    raw[offset + kEntryHeaderBlockSize + kDataBlockHeaderSize + kChunkSize + kDataBlockHeaderSize +
        5] ^= 1;
    WriteFile(archive_, raw);
    Scratch box;
    EXPECT_EQ(Extract(box / "t"), DTWERR_SC_CHECKSUM);
    // Entries finished before the failure stay; the failed one leaves nothing.
    EXPECT_EQ(Tree(box / "t"), (std::vector<std::string>{"ok.bin"}));
}

TEST_F(ExtractTest, CancelInsideAnEntryLeavesNoPartialFile) {
    Craft({{"big.bin", MixedData(3 * 524288, 7)}});
    Callbacks callbacks;
    int empties = 0;
    callbacks.progress.answer = [&](std::size_t, const std::string& text) {
        return !(text.empty() && ++empties == 2);
    };
    Scratch box;
    EXPECT_EQ(Extract(box / "t", &callbacks), DTWERR_SC_CANCELLED);
    EXPECT_TRUE(Tree(box / "t").empty());
}

// Cancelled before the first entry, inside one, or between two: no half-written file and no
// folder the extraction made that stayed empty (the target folder itself included); a target
// folder that was there before stays.
TEST_F(ExtractTest, CancelLeavesNoFolderItMadeEmpty) {
    const Bytes one = MixedData(2 * 524288, 8);
    Craft({{"a\\b\\one.bin", one}, {"a\\c\\two.bin", TextBytes("two")}, {"z.txt", TextBytes("z")}});
    const std::map<std::string, Bytes> sources = {
        {"a/b/one.bin", one}, {"a/c/two.bin", TextBytes("two")}, {"z.txt", TextBytes("z")}};
    // The n-th report that names an entry, or the n-th report within one, answers "cancel".
    const struct {
        bool named;
        int n;
        bool existed;
    } points[] = {{true, 1, false}, {true, 1, true},  {false, 2, false},
                  {true, 2, false}, {true, 3, false}, {false, 2, true}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << (p.named ? "entry " : "block ") << p.n
                                        << (p.existed ? ", folder existed" : ""));
        Scratch box;
        const fs::path target = box / "t";
        if (p.existed) fs::create_directories(target);
        Callbacks callbacks;
        int named = 0;
        int blocks = 0;
        callbacks.progress.answer = [&](std::size_t, const std::string& text) {
            return text.empty() ? ++blocks != p.n || p.named : ++named != p.n || !p.named;
        };
        EXPECT_EQ(Extract(target, &callbacks), DTWERR_SC_CANCELLED);
        EXPECT_EQ(fs::exists(target), p.existed || !Tree(target).empty());
        if (!fs::exists(target)) continue;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            const std::string name = fs::relative(e.path(), target).string();
            if (e.is_directory()) {
                EXPECT_FALSE(fs::is_empty(e.path())) << name;
            } else {
                ASSERT_TRUE(sources.contains(name)) << name;
                EXPECT_TRUE(ReadFile(e.path()) == sources.at(name)) << name;
            }
        }
        if (p.named && p.n == 1) {
            EXPECT_TRUE(Tree(target).empty());
            EXPECT_EQ(fs::exists(target), p.existed);
        }
    }
}

TEST_F(ExtractTest, WrongPasswordCreatesNothing) {
    Scratch box;
    ScopedKeySlots empty;
    int overwriteAll = 0;
    EXPECT_EQ(
        ExtractArchive(archive_, "not it", empty.slots, box / "t", overwriteAll, nullptr, nullptr),
        DTWERR_SC_PASSWORD);
    EXPECT_FALSE(fs::exists(box / "t"));
}

// An update in another process holds the archive lock alone: readers say the archive is in use
// instead of reading a half-changed file.
TEST_F(ExtractTest, ArchiveBeingUpdatedIsInUse) {
    Craft({{"f.txt", TextBytes("f")}});
    ArchiveLock writer;
    ASSERT_EQ(writer.Acquire(archive_, true, "test", 1), DTWERR_OK);
    Scratch box;
    ExtractReport report;
    EXPECT_EQ(ExtractArchive(archive_, kPassword, *keys_, box / "t", overwriteAll_, nullptr,
                             nullptr, &report),
              DTWERR_SC_IN_USE);
    EXPECT_FALSE(fs::exists(box / "t"));
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(archive_, kPassword, *keys_, info), DTWERR_SC_IN_USE);

    writer.Release();
    ArchiveLock otherReader;  // readers share the lock
    ASSERT_EQ(otherReader.Acquire(archive_, false, "test", 1), DTWERR_OK);
    EXPECT_EQ(ExtractArchive(archive_, kPassword, *keys_, box / "t", overwriteAll_, nullptr,
                             nullptr, &report),
              DTWERR_OK);
    EXPECT_TRUE(ReadFile(box / "t/f.txt") == TextBytes("f"));
    EXPECT_EQ(QueryArchiveInfo(archive_, kPassword, *keys_, info), DTWERR_OK);
}

TEST_F(ExtractTest, FormatOneArchivesGoToTheLegacyReader) {
    Scratch box;
    ScopedKeySlots empty;
    int overwriteAll = 0;
    const std::string legacy = SC_TEST_DATA "/legacy/";
    fs::create_directories(box / "t");
    ASSERT_EQ(ExtractArchive(legacy + "subfolder.ivc", "Sesame-2004", empty.slots, box / "t",
                             overwriteAll, nullptr, nullptr),
              DTWERR_OK);
    const auto expected = Tree(legacy + "expected/subfolder");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Tree(box / "t"), expected);
    EXPECT_TRUE(ReadFile(box / "t/docs/notes.txt") ==
                ReadFile(legacy + "expected/subfolder/docs/notes.txt"));
}

}  // namespace
}  // namespace sc
