#include "engine/archive_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_extract.h"
#include "engine/entry_name.h"
#include "platform/fault_injection.h"

namespace sc {
namespace {

using namespace opstest;

// An archive copied from a template plus the files added to it.
class UpdateTest : public ::testing::Test {
  protected:
    void UseTemplate(Algorithm algorithm, bool compress) {
        const Template& t = Template::Get(algorithm, compress);
        t.CopyTo(archive_);
        keys_ = &t.keys();
    }
    void SetUp() override { UseTemplate(Algorithm::kAes256, false); }

    std::string Source(const std::string& name, const Bytes& data) {
        const std::string path = dir_ / ("src/" + name);
        WriteFile(path, data);
        return path;
    }
    Status Update(const ArchiveEntryMap& operations, Callbacks* callbacks = nullptr) {
        return UpdateArchive(archive_, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0, 0,
                             callbacks);
    }
    // Adds files (name -> data) in one update.
    void Add(const std::vector<std::pair<std::string, Bytes>>& files) {
        ArchiveEntryMap operations;
        for (const auto& [name, data] : files) {
            operations[name] = NewItem(Source(name, data), data.size());
        }
        ASSERT_EQ(Update(operations), DTWERR_OK);
    }
    std::map<std::string, Bytes> ExtractAll(Status expected = DTWERR_OK) {
        const std::string out = dir_ / ("out" + std::to_string(extractions_++));
        int overwriteAll = 0;
        EXPECT_EQ(ExtractArchive(archive_, kPassword, *keys_, out, overwriteAll, nullptr, nullptr),
                  expected);
        std::map<std::string, Bytes> files;
        if (!fs::exists(out)) return files;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file())
                files[fs::relative(e.path(), out).string()] = ReadFile(e.path());
        }
        return files;
    }

    Scratch dir_;
    std::string archive_ = dir_ / "a.ivc";
    ContentKeySlots* keys_ = nullptr;
    int extractions_ = 0;
};

TEST_F(UpdateTest, EmptyArchiveIs340BytesAndReopensEmpty) {
    EXPECT_EQ(fs::file_size(archive_), 340u);
    EXPECT_TRUE(ReadDirectory(archive_, *keys_).empty());
}

TEST_F(UpdateTest, OneFiveByteFileGivesTheDocumentedLayout) {
    UseTemplate(Algorithm::kAes256, true);  // compression on, which cannot shrink 5 bytes
    Add({{"hello.txt", TextBytes("hello")}});
    const Bytes raw = ReadFile(archive_);
    ASSERT_EQ(raw.size(), 1064u);
    EXPECT_EQ(LoadLe16(&raw[292]), kBlockEntry);
    EXPECT_EQ(LoadLe16(&raw[620]), kBlockData);
    EXPECT_EQ(LoadLe32(&raw[620 + 24]), 0u);   // stored: compression did not pay
    EXPECT_EQ(LoadLe32(&raw[620 + 28]), 5u);   // plain length
    EXPECT_EQ(LoadLe32(&raw[620 + 32]), 16u);  // padded length
    EXPECT_EQ(LoadLe16(&raw[712]), kBlockDirectory);
    EXPECT_EQ(LoadLe32(&raw[712 + 8]), 304u);
    EXPECT_TRUE(std::equal(raw.begin() + 712, raw.begin() + 736, raw.begin() + 1040));
    const Directory directory = ReadDirectory(archive_, *keys_);
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(directory.begin()->second.offset, 292u);
    EXPECT_EQ(directory.begin()->second.storedSize, 16u);
    EXPECT_EQ(directory.begin()->second.size, 5u);
}

// Round trips at the chunk boundaries, with and without compression, for both algorithms.
struct RoundTrip {
    Algorithm algorithm;
    bool compress;
};
class RoundTripTest : public UpdateTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, BoundarySizesSurviveAddAndExtract) {
    UseTemplate(GetParam().algorithm, GetParam().compress);
    const std::vector<std::size_t> sizes = {0, 1, 524287, 524288, 524289, 2 * 524288 + 77};
    std::vector<std::pair<std::string, Bytes>> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        files.emplace_back("f" + std::to_string(i) + ".bin", MixedData(sizes[i], i + 1));
    }
    Add(files);
    if (!GetParam().compress) {
        EXPECT_EQ(fs::file_size(archive_),
                  StoredArchiveSize({0, 1, 524287, 524288, 524289, 2 * 524288 + 77}));
    }
    const Directory directory = ReadDirectory(archive_, *keys_);
    ASSERT_EQ(directory.size(), sizes.size());
    const auto extracted = ExtractAll();
    ASSERT_EQ(extracted.size(), files.size());
    for (const auto& [name, data] : files) {
        ASSERT_TRUE(extracted.contains(name)) << name;
        EXPECT_TRUE(extracted.at(name) == data) << name;
        EXPECT_EQ(directory.at(name).size, data.size());
    }
    // The date and time of the source travel with the entry.
    std::uint16_t date = 0, time = 0, outDate = 0, outTime = 0;
    ASSERT_EQ(fio::GetDateTime((dir_ / "src/f1.bin").c_str(), &date, &time), DTWERR_OK);
    ASSERT_EQ(fio::GetDateTime((dir_ / "out0/f1.bin").c_str(), &outDate, &outTime), DTWERR_OK);
    EXPECT_EQ(directory.at("f1.bin").dosDate, date);
    EXPECT_EQ(outDate, date);
    EXPECT_EQ(outTime, time);
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, RoundTripTest,
    ::testing::Values(RoundTrip{Algorithm::kAes128, false}, RoundTrip{Algorithm::kAes128, true},
                      RoundTrip{Algorithm::kAes256, false}, RoundTrip{Algorithm::kAes256, true}),
    [](const auto& info) {
        return std::string(info.param.algorithm == Algorithm::kAes128 ? "Aes128" : "Aes256") +
               (info.param.compress ? "Bzip2" : "Stored");
    });

// Three entries of several chunks, so that removals move whole blocks.
class ThreeEntries : public UpdateTest {
  protected:
    void SetUp() override {
        UpdateTest::SetUp();
        data_ = {{"A.bin", MixedData(600000, 1)},
                 {"B.bin", MixedData(1000, 2)},
                 {"C.bin", MixedData(1100000, 3)}};
        Add(std::vector<std::pair<std::string, Bytes>>(data_.begin(), data_.end()));
        before_ = ReadFile(archive_);
    }
    // The archive a fresh update would make from these entries (same template, same files).
    Bytes Reference(const std::vector<std::string>& names) {
        const std::string saved = archive_;
        archive_ = dir_ / ("ref" + std::to_string(references_++) + ".ivc");
        Template::Get(Algorithm::kAes256, false).CopyTo(archive_);
        ArchiveEntryMap operations;
        for (const auto& name : names) {
            operations[name] = NewItem(dir_ / ("src/" + name), data_.at(name).size());
        }
        EXPECT_EQ(Update(operations), DTWERR_OK);
        Bytes out = ReadFile(archive_);
        archive_ = saved;
        return out;
    }

    std::map<std::string, Bytes> data_;
    Bytes before_;
    int references_ = 0;
};

TEST_F(ThreeEntries, RemovingAnyEntryGivesTheArchiveOfTheOthers) {
    const struct {
        const char* removed;
        std::vector<std::string> kept;
    } cases[] = {{"A.bin", {"B.bin", "C.bin"}},
                 {"B.bin", {"A.bin", "C.bin"}},
                 {"C.bin", {"A.bin", "B.bin"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        WriteFile(archive_, before_);
        ArchiveEntryMap operations;
        operations[c.removed] = KindItem(ENTRY_REMOVED, data_.at(c.removed).size());
        Callbacks callbacks;
        ASSERT_EQ(Update(operations, &callbacks), DTWERR_OK);
        EXPECT_TRUE(ReadFile(archive_) == Reference(c.kept));
        // The entry name announces the removal; the move reports progress in pieces.
        EXPECT_EQ(callbacks.progress.Count(c.removed), 1u);
    }
}

TEST_F(ThreeEntries, RemovingTheLastEntryCutsAtItsOffset) {
    const std::uint32_t offsetC = ReadDirectory(archive_, *keys_).at("C.bin").offset;
    ArchiveEntryMap operations;
    operations["c.BIN"] = KindItem(ENTRY_REMOVED, 0);  // names match without regard to case
    ASSERT_EQ(Update(operations), DTWERR_OK);
    EXPECT_EQ(fs::file_size(archive_), offsetC + 48u + 2 * 304u);
    EXPECT_TRUE(std::equal(before_.begin(), before_.begin() + offsetC, ReadFile(archive_).begin()));
}

TEST_F(ThreeEntries, ReplaceMovesTheNewContentToTheEnd) {
    const Bytes newer = MixedData(700000, 9);
    ArchiveEntryMap operations;
    ArchiveEntry item = NewItem(Source("B2.bin", newer), newer.size());
    item.status = ENTRY_REPLACE;
    item.oldSize = 1000;
    operations["B.bin"] = item;
    Callbacks callbacks;
    ASSERT_EQ(Update(operations, &callbacks), DTWERR_OK);
    EXPECT_TRUE(callbacks.question.names.empty());  // replacing never asks
    const Directory directory = ReadDirectory(archive_, *keys_);
    EXPECT_GT(directory.at("B.bin").offset, directory.at("C.bin").offset);
    EXPECT_EQ(fs::file_size(archive_), StoredArchiveSize({600000, 1100000, 700000}));
    auto extracted = ExtractAll();
    EXPECT_TRUE(extracted.at("A.bin") == data_.at("A.bin"));
    EXPECT_TRUE(extracted.at("B.bin") == newer);
    EXPECT_TRUE(extracted.at("C.bin") == data_.at("C.bin"));
    EXPECT_EQ(callbacks.progress.calls.back().permille, 1000);
}

TEST_F(ThreeEntries, QuestionAnswersForExistingEntries) {
    const Bytes newer = MixedData(5000, 7);
    const struct {
        const char* label;
        std::vector<OverwriteAnswer> answers;
        Status result;
        std::size_t questions;
        bool replacedA, replacedC, unchanged;
    } cases[] = {
        {"no keeps both old entries", {OverwriteAnswer::No}, DTWERR_OK, 2, false, false, true},
        {"yes replaces each after asking", {OverwriteAnswer::Yes}, DTWERR_OK, 2, true, true, false},
        {"yes to all asks once", {OverwriteAnswer::YesToAll}, DTWERR_OK, 1, true, true, false},
        {"no then yes",
         {OverwriteAnswer::No, OverwriteAnswer::Yes},
         DTWERR_OK,
         2,
         false,
         true,
         false},
        {"stop cancels before anything changed",
         {OverwriteAnswer::Stop},
         DTWERR_SC_CANCELLED,
         1,
         false,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(archive_, before_);
        ArchiveEntryMap operations;
        operations["A.bin"] = NewItem(Source("new_a", newer), newer.size());
        operations["C.bin"] = NewItem(Source("new_c", newer), newer.size());
        operations["D.bin"] = NewItem(Source("new_d", newer), newer.size());
        Callbacks callbacks;
        callbacks.question.answers = c.answers;
        ASSERT_EQ(Update(operations, &callbacks), c.result);
        EXPECT_EQ(callbacks.question.names.size(), c.questions);
        if (c.unchanged && c.result != DTWERR_OK) {
            EXPECT_TRUE(ReadFile(archive_) == before_);
            continue;
        }
        const auto extracted = ExtractAll();
        EXPECT_TRUE(extracted.at("A.bin") == (c.replacedA ? newer : data_.at("A.bin")));
        EXPECT_TRUE(extracted.at("C.bin") == (c.replacedC ? newer : data_.at("C.bin")));
        EXPECT_TRUE(extracted.at("D.bin") == newer);  // not in the archive: added without asking
    }
}

TEST_F(ThreeEntries, EmptyOperationListRewritesTheDirectoryIdentically) {
    ASSERT_EQ(Update({}), DTWERR_OK);
    EXPECT_TRUE(ReadFile(archive_) == before_);
    // Items that change nothing: stored, selected, and a removal of a name the archive lacks.
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_STORED, 600000);
    operations["B.bin"] = KindItem(ENTRY_SELECTED, 1000);
    operations["Z.bin"] = KindItem(ENTRY_REMOVED, 10);
    ASSERT_EQ(Update(operations), DTWERR_OK);
    EXPECT_TRUE(ReadFile(archive_) == before_);
}

TEST_F(ThreeEntries, AnItemNamingTheArchiveItselfIsIgnored) {
    const Bytes small = TextBytes("small");
    ArchiveEntryMap operations;
    operations["self.ivc"] = NewItem(archive_, before_.size());
    operations["other.ivc"] = NewItem(dir_ / "./a.ivc", before_.size());  // same file, other text
    operations["small.txt"] = NewItem(Source("small.txt", small), small.size());
    ASSERT_EQ(Update(operations), DTWERR_OK);
    EXPECT_EQ(Names(ReadDirectory(archive_, *keys_)),
              (std::vector<std::string>{"A.bin", "B.bin", "C.bin", "small.txt"}));
}

TEST_F(ThreeEntries, CancelAtProcessingArchiveLeavesTheArchiveUntouched) {
    Callbacks callbacks;
    callbacks.progress.answer = [](std::size_t, const std::string& text) {
        return text != kLogProcessingArchive;
    };
    ArchiveEntryMap operations;
    operations["B.bin"] = KindItem(ENTRY_REMOVED, 1000);
    EXPECT_EQ(Update(operations, &callbacks), DTWERR_SC_CANCELLED);
    EXPECT_TRUE(ReadFile(archive_) == before_);
    // The first notice (before the archive is opened) is not a question; the second one is.
    EXPECT_EQ(callbacks.progress.Count(kLogProcessingArchive), 2u);
}

TEST_F(ThreeEntries, CancelDuringTheSecondFileOfAPureAddRestoresTheArchive) {
    const std::string second = Source("y.bin", MixedData(1200000, 5));
    ArchiveEntryMap operations;
    operations["x.bin"] = NewItem(Source("x.bin", MixedData(700000, 4)), 700000);
    operations["y.bin"] = NewItem(second, 1200000);
    Callbacks callbacks;
    bool inSecond = false;
    callbacks.progress.answer = [&](std::size_t, const std::string& text) {
        if (text == second) inSecond = true;
        return !(inSecond && text.empty());
    };
    EXPECT_EQ(Update(operations, &callbacks), DTWERR_SC_CANCELLED);
    EXPECT_TRUE(ReadFile(archive_) == before_);
    EXPECT_EQ(callbacks.progress.Count(kLogCancelling), 0u);
}

TEST_F(ThreeEntries, CancelWhileAddingAfterARemovalFinishesTheFile) {
    const Bytes big = MixedData(2 * 524288 + 99, 6);  // three chunks
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_REMOVED, 600000);
    operations["x.bin"] = NewItem(Source("x.bin", big), big.size());
    Callbacks callbacks;
    bool adding = false;
    callbacks.progress.answer = [&](std::size_t, const std::string& text) {
        if (text == dir_ / "src/x.bin") adding = true;
        return !(adding && text.empty());
    };
    EXPECT_EQ(Update(operations, &callbacks), DTWERR_SC_CANCELLED);
    // After each of the three chunks: an empty-text call, then "$Cancel$".
    const auto texts = callbacks.progress.Texts();
    const auto start = std::find(texts.begin(), texts.end(), dir_ / "src/x.bin");
    ASSERT_NE(start, texts.end());
    EXPECT_EQ(
        std::vector<std::string>(start + 1, texts.end()),
        (std::vector<std::string>{"", kLogCancelling, "", kLogCancelling, "", kLogCancelling}));
    EXPECT_EQ(Names(ReadDirectory(archive_, *keys_)),
              (std::vector<std::string>{"B.bin", "C.bin", "x.bin"}));
    const auto extracted = ExtractAll();
    EXPECT_TRUE(extracted.at("x.bin") == big);
    EXPECT_TRUE(extracted.at("C.bin") == data_.at("C.bin"));
}

TEST_F(ThreeEntries, CancelledRemovalFinishesTheMoveAndKeepsTheArchiveConsistent) {
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_REMOVED, 600000);
    operations["B.bin"] = KindItem(ENTRY_REMOVED, 1000);
    Callbacks callbacks;
    callbacks.progress.answer = [](std::size_t, const std::string& text) { return text != ""; };
    EXPECT_EQ(Update(operations, &callbacks), DTWERR_SC_CANCELLED);
    // A's removal was not stopped half-way; the pass ended before B.
    EXPECT_GE(callbacks.progress.Count(kLogCancelling), 1u);
    EXPECT_EQ(Names(ReadDirectory(archive_, *keys_)), (std::vector<std::string>{"B.bin", "C.bin"}));
    const auto extracted = ExtractAll();
    EXPECT_TRUE(extracted.at("B.bin") == data_.at("B.bin"));
    EXPECT_TRUE(extracted.at("C.bin") == data_.at("C.bin"));
}

TEST_F(ThreeEntries, ProgressCountsPermilleOfTheBytesMoved) {
    const Bytes added = MixedData(524288 * 2, 8);
    ArchiveEntryMap operations;
    operations["n.bin"] = NewItem(Source("n.bin", added), added.size());
    Callbacks callbacks;
    ASSERT_EQ(Update(operations, &callbacks), DTWERR_OK);
    std::vector<int> permille;
    for (const auto& call : callbacks.progress.calls) {
        if (call.text.empty()) permille.push_back(call.permille);
    }
    EXPECT_EQ(permille, (std::vector<int>{500, 1000, 1000}));
    EXPECT_EQ(callbacks.progress.calls.front().text, kLogProcessingArchive);
}

// The size limit is checked before anything is touched.
TEST_F(ThreeEntries, ContentLimitIsExactlyTwoGibibytes) {
    for (const std::uint64_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        ArchiveEntryMap operations;
        operations["A.bin"] = KindItem(ENTRY_STORED, 0x40000000);
        operations["B.bin"] = KindItem(ENTRY_STORED, 0x40000000 - 1700000 + extra);
        operations["C.bin"] = KindItem(ENTRY_STORED, 1700000);
        operations["Z.bin"] = KindItem(ENTRY_REMOVED, 0x7FFFFFFF);  // not held: not counted
        Callbacks callbacks;
        EXPECT_EQ(Update(operations, &callbacks), extra == 0 ? DTWERR_OK : DTWERR_SC_TOO_BIG);
        EXPECT_TRUE(ReadFile(archive_) == before_);
        if (extra != 0) {
            EXPECT_TRUE(callbacks.progress.calls.empty());
        }
    }
    const std::string fresh = dir_ / "fresh.ivc";
    ArchiveEntryMap operations;
    operations["big"] = KindItem(ENTRY_NEW, 0x80000001, "/nonexistent");
    ContentKeySlots empty;
    EXPECT_EQ(
        UpdateArchive(fresh, kPassword, empty, operations, Algorithm::kAes256, 1, 0, 0, nullptr),
        DTWERR_SC_TOO_BIG);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(empty.AnyFilled());
}

TEST_F(ThreeEntries, FilledKeySlotsCannotCreateAnArchive) {
    const std::string fresh = dir_ / "sub/fresh.ivc";
    EXPECT_EQ(UpdateArchive(fresh, kPassword, *keys_, {}, Algorithm::kAes256, 1, 0, 0, nullptr),
              DTWERR_SC_NOT_FOUND);
    EXPECT_FALSE(fs::exists(fresh));
    // Overwriting an existing archive is creating one: the old file stays.
    EXPECT_EQ(UpdateArchive(archive_, kPassword, *keys_, {}, Algorithm::kAes256, 1, 1, 0, nullptr),
              DTWERR_SC_NOT_FOUND);
    EXPECT_TRUE(ReadFile(archive_) == before_);
}

TEST_F(ThreeEntries, ReadOnlyArchiveIsRefused) {
    ASSERT_EQ(fio::SetAttr(archive_.c_str(), fio::FIO_ATTR_READONLY), DTWERR_OK);
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_REMOVED, 600000);
    EXPECT_EQ(Update(operations), DTWERR_SC_READ_ONLY);
    ASSERT_EQ(fio::SetAttr(archive_.c_str(), 0), DTWERR_OK);
    EXPECT_TRUE(ReadFile(archive_) == before_);
}

TEST_F(ThreeEntries, UnsafeNamesToAddAreRefusedBeforeAnythingChanges) {
    for (const char* name : {"..\\evil", "a\\\\b", "\\abs", "C:\\x", ""}) {
        SCOPED_TRACE(name);
        ArchiveEntryMap operations;
        operations[name] = NewItem(Source("n", TextBytes("n")), 1);
        EXPECT_EQ(Update(operations), DTWERR_ILLEGAL_ARGUMENT);
        EXPECT_TRUE(ReadFile(archive_) == before_);
    }
}

TEST_F(ThreeEntries, FailedAddReportsAndRollsBack) {
    const std::string log = dir_ / "err.log";
    ::setenv("ERRLFILE", log.c_str(), 1);
    ArchiveEntryMap operations;
    operations["x.bin"] = NewItem(Source("x.bin", MixedData(10, 1)), 10);
    operations["y.bin"] = NewItem(dir_ / "missing/y.bin", 10);
    EXPECT_EQ(Update(operations), DTWERR_SC_OPEN);
    ::unsetenv("ERRLFILE");
    EXPECT_TRUE(ReadFile(archive_) == before_);
    const Bytes text = ReadFile(log);
    const std::string record(text.begin(), text.end());
    EXPECT_NE(record.find("E: 000011A4 L: 0152 M: SCARCHIVE F: SCiAddFileToArchive"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("E: 000011A4 L: 0465 M: SCARCHIVE F: SCUtility"), std::string::npos);
    EXPECT_NE(record.find("|Error adding file /"), std::string::npos);
}

// Writes that fail part-way (the file size limit of a child process) must leave the archive as
// it was, also when an entry had been removed already.
class FaultTest : public ThreeEntries {
  protected:
    // Runs the update in a child whose files may not grow beyond `limit` bytes.
    Status UpdateWithSizeLimit(const ArchiveEntryMap& operations, std::uint64_t limit) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // writes then fail with EFBIG
            rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            const Status s = Update(operations);
            (void)!::write(pipeFds[1], &s, sizeof s);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        Status s = -1;
        EXPECT_EQ(::read(pipeFds[0], &s, sizeof s), static_cast<ssize_t>(sizeof s));
        ::close(pipeFds[0]);
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        return s;
    }
};

TEST_F(FaultTest, WriteFailureDuringAPureAddLeavesTheArchiveByteIdentical) {
    const Bytes big = MixedData(1500000, 11);
    ArchiveEntryMap operations;
    operations["small.bin"] = NewItem(Source("small.bin", MixedData(3000, 12)), 3000);
    operations["x.bin"] = NewItem(Source("x.bin", big), big.size());
    EXPECT_EQ(UpdateWithSizeLimit(operations, before_.size() + 800000), DTWERR_SC_WRITE);
    EXPECT_TRUE(ReadFile(archive_) == before_);
}

TEST_F(FaultTest, WriteFailureAfterARemovalLeavesTheOldArchive) {
    const Bytes big = MixedData(1500000, 11);
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_REMOVED, 600000);
    operations["x.bin"] = NewItem(Source("x.bin", big), big.size());
    EXPECT_EQ(UpdateWithSizeLimit(operations, before_.size() + 200000), DTWERR_SC_WRITE);
    EXPECT_TRUE(ReadFile(archive_) == before_);
    const auto extracted = ExtractAll();
    EXPECT_EQ(extracted.size(), 3u);
    EXPECT_TRUE(extracted.at("A.bin") == data_.at("A.bin"));
    EXPECT_TRUE(extracted.at("C.bin") == data_.at("C.bin"));
}

TEST_F(FaultTest, FailedCreationDeletesTheNewArchive) {
    const std::string fresh = dir_ / "fresh.ivc";
    ArchiveEntryMap operations;
    operations["x.bin"] = NewItem(Source("x.bin", MixedData(5000, 3)), 5000);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ContentKeySlots keys;
        const Status s =
            UpdateArchive(fresh, kPassword, keys, operations, Algorithm::kAes128, 0, 0, 0, nullptr);
        (void)!::write(pipeFds[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Status s = -1;
    ASSERT_EQ(::read(pipeFds[0], &s, sizeof s), static_cast<ssize_t>(sizeof s));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(s, DTWERR_SC_WRITE);
    EXPECT_FALSE(fs::exists(fresh));
}

// Two of our processes never update one archive at the same time.
TEST_F(ThreeEntries, SecondUpdaterIsRefusedWhileTheArchiveIsLocked) {
    ArchiveEntryMap operations;
    operations["A.bin"] = KindItem(ENTRY_REMOVED, 600000);
    {
        LockHolder other(archive_, LOCK_EX);
        EXPECT_EQ(Update(operations), DTWERR_SC_IN_USE);
        EXPECT_TRUE(ReadFile(archive_) == before_);
    }
    EXPECT_EQ(Update(operations), DTWERR_OK);
}

// A process started while an update is under way is refused, and the running update is unharmed.
struct ForkDuringUpdate : EngineObserver {
    ForkDuringUpdate(std::string path, ContentKeySlots* slots, std::string file)
        : archive(std::move(path)), keys(slots), source(std::move(file)) {}
    std::string archive;
    ContentKeySlots* keys;
    std::string source;
    Status childStatus = -1;
    bool forked = false;

    bool OnProgress(const ProgressEvent& event) override {
        const bool withinEntry = event.phase == ProgressPhase::Entry && event.entry.empty();
        if (forked || !withinEntry) return true;
        forked = true;
        int fds[2];
        if (::pipe(fds) != 0) return true;
        const pid_t child = ::fork();
        if (child == 0) {
            ArchiveEntryMap operations;
            operations["other.bin"] = opstest::NewItem(source, 5);
            const Status s = UpdateArchive(archive, kPassword, *keys, operations,
                                           Algorithm::kAes256, 0, 0, 0, nullptr);
            (void)!::write(fds[1], &s, sizeof s);
            ::_exit(0);
        }
        ::close(fds[1]);
        (void)!::read(fds[0], &childStatus, sizeof childStatus);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        return true;
    }
};

TEST_F(ThreeEntries, ProcessForkedDuringAnUpdateCannotUpdateToo) {
    ForkDuringUpdate state{archive_, keys_, Source("other.bin", TextBytes("other"))};
    const Bytes added = MixedData(800000, 3);
    ArchiveEntryMap operations;
    operations["B.bin"] = KindItem(ENTRY_REMOVED, 1000);
    operations["n.bin"] = NewItem(Source("n.bin", added), added.size());
    ASSERT_EQ(
        UpdateArchive(archive_, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0, 0, &state),
        DTWERR_OK);
    EXPECT_TRUE(state.forked);
    EXPECT_EQ(state.childStatus, DTWERR_SC_IN_USE);
    EXPECT_EQ(Names(ReadDirectory(archive_, *keys_)),
              (std::vector<std::string>{"A.bin", "C.bin", "n.bin"}));
    EXPECT_TRUE(ExtractAll().at("n.bin") == added);
}

TEST_F(UpdateTest, OptionWordIsStoredAndRestoredOnUndo) {
    const Bytes before = ReadFile(archive_);
    Callbacks callbacks;
    callbacks.progress.answer = [&](std::size_t index, const std::string&) { return index == 0; };
    EXPECT_EQ(
        UpdateArchive(archive_, kPassword, *keys_, {}, Algorithm::kAes256, 0, 0, 7, &callbacks),
        DTWERR_SC_CANCELLED);
    EXPECT_TRUE(ReadFile(archive_) == before);
    ASSERT_EQ(UpdateArchive(archive_, kPassword, *keys_, {}, Algorithm::kAes256, 0, 0, 7, nullptr),
              DTWERR_OK);
    ContainerInfo info;
    ASSERT_EQ(QueryArchiveInfo(archive_, kPassword, *keys_, info), DTWERR_OK);
    EXPECT_EQ(info.option, 7u);
}

TEST(UpdateNewArchive, WrongPasswordAndMissingFoldersAndOverwrite) {
    Scratch dir;
    const std::string archive = dir / "deep/er/new.ivc";
    const Bytes data = TextBytes("content");
    WriteFile(dir / "f.txt", data);
    ArchiveEntryMap operations;
    operations["f.txt"] = NewItem(dir / "f.txt", data.size());
    Callbacks callbacks;
    ScopedKeySlots keys;
    ASSERT_EQ(UpdateArchive(archive, kPassword, keys.slots, operations, Algorithm::kAes128, 1, 0, 0,
                            &callbacks),
              DTWERR_OK);
    EXPECT_EQ(callbacks.progress.calls.front().text, kLogGeneratingKey);
    EXPECT_TRUE(keys.slots.Filled());
    // Another password cannot update it.
    ScopedKeySlots other;
    EXPECT_EQ(
        UpdateArchive(archive, "wrong", other.slots, {}, Algorithm::kAes128, 1, 0, 0, nullptr),
        DTWERR_SC_PASSWORD);
    EXPECT_FALSE(other.slots.AnyFilled());
    // Overwrite flag 1 replaces the archive by a new one (new data key: empty slots needed).
    ScopedKeySlots fresh;
    ASSERT_EQ(
        UpdateArchive(archive, kPassword, fresh.slots, {}, Algorithm::kAes128, 1, 1, 0, nullptr),
        DTWERR_OK);
    EXPECT_EQ(fs::file_size(archive), 340u);
}

// Mode 2 makes a new archive but never replaces anything, whether it is there at the start or
// turns up while the new archive is being written.
TEST(UpdateNewArchive, NeverOverwriteKeepsAnyExistingFile) {
    Scratch dir;
    WriteFile(dir / "src/f.txt", TextBytes("content"));
    ArchiveEntryMap operations;
    operations["f.txt"] = NewItem(dir / "src/f.txt", 7);
    const std::string target = dir / "out/new.ivc";
    const Bytes planted = TextBytes("not an archive");

    const struct {
        const char* what;
        std::function<void()> before;  // before the update starts
        std::function<void()> during;  // at the update's first entry
        Status expected;
    } cases[] = {
        {"a file is there", [&] { WriteFile(target, planted); }, [] {}, DTWERR_SC_EXISTS},
        {"a dangling link is there",
         [&] {
             fs::create_directories(dir / "out");
             fs::create_symlink(dir / "out/nowhere", target);
         },
         [] {}, DTWERR_SC_EXISTS},
        {"a file appears meanwhile", [] {}, [&] { WriteFile(target, planted); }, DTWERR_SC_EXISTS},
        {"nothing is there", [] {}, [] {}, DTWERR_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        c.before();
        const bool linked = fs::is_symlink(target);
        Callbacks callbacks;
        callbacks.progress.answer = [&](std::size_t, const std::string& text) {
            if (text == dir / "src/f.txt") c.during();
            return true;
        };
        ScopedKeySlots keys;
        EXPECT_EQ(UpdateArchive(target, kPassword, keys.slots, operations, Algorithm::kAes256, 0,
                                kOverwriteNever, 0, &callbacks),
                  c.expected);
        if (c.expected == DTWERR_OK) {
            EXPECT_EQ(Names(ReadDirectory(target, keys.slots)),
                      (std::vector<std::string>{"f.txt"}));
        } else if (linked) {
            EXPECT_TRUE(fs::is_symlink(target));
            EXPECT_FALSE(fs::exists(dir / "out/nowhere"));
        } else {
            EXPECT_TRUE(ReadFile(target) == planted);
        }
        EXPECT_TRUE(HiddenFiles(dir / "out").empty());
    }
}

// The archive is reached through a symbolic link and has a mode of its own: whichever way an
// update writes (in place, through a copy, or as a new archive), the link stays a link to the
// same file and the file keeps its mode.
TEST_F(ThreeEntries, UpdatesThroughALinkKeepTheLinkAndTheMode) {
    const std::string link = dir_ / "link.ivc";
    fs::create_symlink(archive_, link);
    const Bytes added = TextBytes("added");
    const std::string source = Source("n.txt", added);

    const struct {
        const char* how;
        ArchiveEntryMap operations;
        int overwrite;
        std::vector<std::string> names;
    } cases[] = {
        {"append",
         {{"n.txt", NewItem(source, added.size())}},
         kOverwriteNo,
         {"A.bin", "B.bin", "C.bin", "n.txt"}},
        {"remove", {{"A.bin", KindItem(ENTRY_REMOVED, 600000)}}, kOverwriteNo, {"B.bin", "C.bin"}},
        {"replace",
         {{"B.bin",
           [&] {
               ArchiveEntry item = NewItem(source, added.size());
               item.status = ENTRY_REPLACE;
               return item;
           }()}},
         kOverwriteNo,
         {"A.bin", "B.bin", "C.bin"}},
        {"new archive over it",
         {{"n.txt", NewItem(source, added.size())}},
         kOverwriteReplace,
         {"n.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WriteFile(archive_, before_);
        ASSERT_EQ(::chmod(archive_.c_str(), 0640), 0);
        ScopedKeySlots fresh;
        ContentKeySlots& keys = c.overwrite == kOverwriteNo ? *keys_ : fresh.slots;
        EXPECT_EQ(UpdateArchive(link, kPassword, keys, c.operations, Algorithm::kAes256, 0,
                                c.overwrite, 0, nullptr),
                  DTWERR_OK);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), archive_);
        struct stat st {};
        ASSERT_EQ(::stat(archive_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Names(ReadDirectory(archive_, keys)), c.names);
        EXPECT_TRUE(HiddenFiles(dir_.path()).empty());
    }
}

// Every write of an update may find the disk full. Whichever one does, the archive afterwards
// is the old one byte for byte, or (when only syncs and renames were left) the new one, and no
// temporary file stays behind.
TEST_F(ThreeEntries, DiskFullAtAnyWriteLeavesTheOldArchiveOrTheNewOne) {
    const Bytes added = MixedData(700000, 9);
    const std::string source = Source("n.bin", added);
    ArchiveEntry replace = NewItem(source, added.size());
    replace.status = ENTRY_REPLACE;
    // A small last entry: cutting it out moves little, so the update stays in place.
    const Bytes small = MixedData(3000, 10);
    Add({{"D.bin", small}});
    const Bytes withSmallLast = ReadFile(archive_);
    ArchiveEntry replaceSmall = NewItem(Source("d2.bin", small), small.size());
    replaceSmall.status = ENTRY_REPLACE;

    const struct {
        const char* what;
        const Bytes& base;
        ArchiveEntryMap operations;
        std::uint32_t option;
        std::vector<std::string> names;
    } cases[] = {
        {"append",
         before_,
         {{"n.bin", NewItem(source, added.size())}},
         0,
         {"A.bin", "B.bin", "C.bin", "n.bin"}},
        {"option word only", before_, {}, 5, {"A.bin", "B.bin", "C.bin"}},
        {"remove", before_, {{"A.bin", KindItem(ENTRY_REMOVED, 600000)}}, 0, {"B.bin", "C.bin"}},
        {"replace", before_, {{"B.bin", replace}}, 0, {"A.bin", "B.bin", "C.bin"}},
        {"remove near the end",
         withSmallLast,
         {{"D.bin", KindItem(ENTRY_REMOVED, 3000)}},
         0,
         {"A.bin", "B.bin", "C.bin"}},
        {"replace near the end",
         withSmallLast,
         {{"D.bin", replaceSmall}},
         0,
         {"A.bin", "B.bin", "C.bin", "D.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // How many file mutations the whole update makes.
        WriteFile(archive_, c.base);
        fault::Arm(0, fault::Kind::kNone);
        ASSERT_EQ(UpdateArchive(archive_, kPassword, *keys_, c.operations, Algorithm::kAes256, 0, 0,
                                c.option, nullptr),
                  DTWERR_OK);
        const std::uint64_t mutations = fault::MutationCount();
        const Bytes after = ReadFile(archive_);
        ASSERT_GT(mutations, 3u);

        for (std::uint64_t n = 1; n <= mutations; ++n) {
            SCOPED_TRACE(n);
            WriteFile(archive_, c.base);
            fault::Arm(n, fault::Kind::kNoSpace);
            const Status s = UpdateArchive(archive_, kPassword, *keys_, c.operations,
                                           Algorithm::kAes256, 0, 0, c.option, nullptr);
            fault::Arm(0, fault::Kind::kNone);
            if (s == DTWERR_OK) {
                EXPECT_TRUE(ReadFile(archive_) == after);
            } else {
                // The seam keeps failing the undo's writes too; the next open finishes the undo.
                Status opened = -1;
                (void)ReadDirectory(archive_, *keys_, &opened);
                EXPECT_EQ(opened, DTWERR_OK);
                EXPECT_TRUE(ReadFile(archive_) == c.base) << s;
            }
            EXPECT_TRUE(HiddenFiles(dir_.path()).empty());
        }
        // The result still opens and is what the update made.
        WriteFile(archive_, after);
        EXPECT_EQ(Names(ReadDirectory(archive_, *keys_)), c.names);
    }
}

// Readers hold a shared lock: an update must wait its turn, and says the archive is in use.
TEST_F(ThreeEntries, ArchiveBeingReadIsInUseForAnUpdate) {
    LockHolder other(archive_, LOCK_SH);
    ArchiveEntryMap operations;
    operations["n.txt"] = NewItem(Source("n.txt", TextBytes("new")), 3);
    EXPECT_EQ(Update(operations), DTWERR_SC_IN_USE);
    EXPECT_TRUE(ReadFile(archive_) == before_);
    EXPECT_TRUE(HiddenFiles(dir_.path()).empty());
}

}  // namespace
}  // namespace sc
