#include "engine/update/update_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_update.h"
#include "engine/format/archive_file.h"
#include "engine/query_container.h"

namespace sc {
namespace {

using namespace opstest;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// An archive of two entries and the journal an in-place update of it would leave.
class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Template::Get(Algorithm::kAes256, false).CopyTo(archive_);
        keys_ = &Template::Get(Algorithm::kAes256, false).keys();
        ArchiveEntryMap operations;
        for (const auto& [name, data] : files_) {
            WriteFile(dir_ / ("src/" + name), data);
            operations[name] = NewItem(dir_ / ("src/" + name), data.size());
        }
        ASSERT_EQ(UpdateArchive(archive_, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0,
                                0, nullptr),
                  DTWERR_OK);
        before_ = ReadFile(archive_);
        ::setenv("ERRLFILE", log_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ERRLFILE"); }

    // Writes the journal as an update does before it touches the archive.
    void BeginJournal(const std::string& archive, ContentKeySlots* keys = nullptr) {
        OpenArchive open;
        ASSERT_EQ(OpenArchiveFile(archive, kPassword, keys != nullptr ? *keys : *keys_, open),
                  DTWERR_OK);
        UpdateJournal journal;
        ASSERT_EQ(journal.Begin(archive, open.file, open.dataEnd, open.fileSize), DTWERR_OK);
        // Going out of scope without Commit or RollBack: the process "died" here.
    }
    std::string LogText() {
        const Bytes text = ReadFile(log_);
        return std::string(text.begin(), text.end());
    }

    Scratch dir_;
    std::string archive_ = dir_ / "a.ivc";
    std::string journal_ = dir_ / ".a.ivc.sc-undo";
    std::string log_ = dir_ / "err.log";
    ContentKeySlots* keys_ = nullptr;
    Bytes before_;
    std::map<std::string, Bytes> files_ = {{"one.txt", TextBytes("first")},
                                           {"two.bin", MixedData(700000, 4)}};
};

TEST_F(JournalTest, JournalLivesBesideTheArchiveHiddenAndPrivate) {
    EXPECT_EQ(UndoJournalPath(archive_), journal_);
    EXPECT_EQ(UndoJournalPath("plain.ivc"), ".plain.ivc.sc-undo");
    BeginJournal(archive_);
    struct stat st {};
    ASSERT_EQ(::stat(journal_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ReadFile(archive_) == before_);  // making the journal changes nothing
}

// However far an interrupted append got, the next open puts the old archive back quietly.
TEST_F(JournalTest, InterruptedAppendIsRolledBackAtTheNextOpen) {
    // The archive a finished append would have made, for the case killed just before the
    // journal's removal.
    const std::string finished = dir_ / "finished.ivc";
    fs::copy_file(archive_, finished);
    WriteFile(dir_ / "src/three.txt", TextBytes("third"));
    ArchiveEntryMap add;
    add["three.txt"] = NewItem(dir_ / "src/three.txt", 5);
    ASSERT_EQ(UpdateArchive(finished, kPassword, *keys_, add, Algorithm::kAes256, 0, 0, 9, nullptr),
              DTWERR_OK);
    const Bytes finishedBytes = ReadFile(finished);

    const struct {
        const char* stage;
        std::function<void()> damage;
    } cases[] = {
        {"journal written, archive untouched", [] {}},
        {"directory cut, half an entry and a new option word",
         [&] {
             Bytes bytes = before_;
             bytes.resize(before_.size() - 2 * kBlockHeaderSize - 2 * kRecordSize);
             const Bytes half = MixedData(1000, 7);
             bytes.insert(bytes.end(), half.begin(), half.end());
             bytes[kHeaderOffset + 24] ^= 0x5A;  // the option word
             WriteFile(archive_, bytes);
         }},
        {"new directory written, journal not yet removed",
         [&] { WriteFile(archive_, finishedBytes); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        WriteFile(archive_, before_);
        ::unlink(log_.c_str());
        BeginJournal(archive_);
        c.damage();

        Status status = -1;
        const Directory directory = ReadDirectory(archive_, *keys_, &status);
        EXPECT_EQ(status, DTWERR_OK);
        EXPECT_EQ(Names(directory), (std::vector<std::string>{"one.txt", "two.bin"}));
        EXPECT_TRUE(ReadFile(archive_) == before_);
        EXPECT_FALSE(fs::exists(journal_));
        const std::string log = LogText();
        EXPECT_EQ(Count(log, "F: UpdateJournal"), 1u) << log;
        EXPECT_EQ(Count(log, "|Interrupted update of"), 1u) << log;
        EXPECT_EQ(Count(log, "E: 00000000"), Count(log, "E: ")) << log;  // no alarm
    }
}

// A journal that cannot be trusted was never acted on by its update (the archive is touched
// only once the journal is complete): it is dropped and the archive stays as it is.
TEST_F(JournalTest, UntrustworthyJournalsAreRemovedAndTheArchiveLeftAlone) {
    BeginJournal(archive_);
    const Bytes good = ReadFile(journal_);
    ASSERT_GT(good.size(), 200u);

    // A journal of another archive (another identifier) at the same place.
    const std::string other = dir_ / "sub/a.ivc";
    Template::Get(Algorithm::kAes128, false).CopyTo(other);
    BeginJournal(other, &Template::Get(Algorithm::kAes128, false).keys());
    const Bytes foreign = ReadFile(dir_ / "sub/.a.ivc.sc-undo");

    const struct {
        const char* what;
        Bytes journal;
    } cases[] = {
        {"empty", {}},
        {"magic only", Bytes(good.begin(), good.begin() + 8)},
        {"fixed part only", Bytes(good.begin(), good.begin() + 184)},
        {"last byte missing", Bytes(good.begin(), good.end() - 1)},
        {"a directory byte changed",
         [&] {
             Bytes b = good;
             b[190] ^= 1;
             return b;
         }()},
        {"of another archive", foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(journal_, c.journal);
        Status status = -1;
        EXPECT_EQ(Names(ReadDirectory(archive_, *keys_, &status)),
                  (std::vector<std::string>{"one.txt", "two.bin"}));
        EXPECT_EQ(status, DTWERR_OK);
        EXPECT_TRUE(ReadFile(archive_) == before_);
        EXPECT_FALSE(fs::exists(journal_));
    }
}

// The journal is only acted on by whoever may change the archive: while another process holds
// the archive's lock (its update may be running) or the file is read-only, it stays.
TEST_F(JournalTest, JournalWaitsWhileTheArchiveIsInUseOrReadOnly) {
    const struct {
        const char* obstacle;
        std::function<std::function<void()>()> set;  // returns the removal of the obstacle
    } cases[] = {
        {"another process holds the lock",
         [&]() -> std::function<void()> {
             auto holder = std::make_shared<LockHolder>(archive_, LOCK_EX);
             return [holder]() mutable { holder.reset(); };
         }},
        {"another process reads",
         [&]() -> std::function<void()> {
             auto holder = std::make_shared<LockHolder>(archive_, LOCK_SH);
             return [holder]() mutable { holder.reset(); };
         }},
        {"the archive is read-only",
         [&]() -> std::function<void()> {
             ::chmod(archive_.c_str(), 0444);
             return [&] { ::chmod(archive_.c_str(), 0644); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obstacle);
        WriteFile(archive_, before_);
        BeginJournal(archive_);
        Bytes cut(before_.begin(), before_.end() - 100);  // an update under way
        WriteFile(archive_, cut);

        std::function<void()> remove = c.set();
        ContainerInfo info;
        (void)QueryArchiveInfo(archive_, kPassword, *keys_, info);
        EXPECT_TRUE(fs::exists(journal_));
        EXPECT_TRUE(ReadFile(archive_) == cut);
        remove();

        EXPECT_EQ(QueryArchiveInfo(archive_, kPassword, *keys_, info), DTWERR_OK);
        EXPECT_FALSE(fs::exists(journal_));
        EXPECT_TRUE(ReadFile(archive_) == before_);
    }
}

// A run killed while it made a copy beside the archive leaves it behind; the next open removes
// it, but never a copy another run is still making, nor a file that only looks like one by name.
TEST_F(JournalTest, OpenRemovesCopiesLeftByKilledRuns) {
    const Bytes banner = ReadFile(archive_);
    const struct {
        const char* name;
        Bytes content;
        bool held;  // another process is still making it
        bool removed;
    } cases[] = {
        {".a.ivc.Kd82Xq", Bytes(banner.begin(), banner.begin() + 5000), false, true},
        {".a.ivc.00000a", Bytes(banner.begin(), banner.begin() + 10), false, true},
        {".a.ivc.empty0", Bytes(), false, true},
        {".a.ivc.Busy01", Bytes(banner.begin(), banner.begin() + 5000), true, false},
        {".a.ivc.Notes1", TextBytes("my own notes"), false, false},
        {".a.ivc.toolong", Bytes(banner.begin(), banner.begin() + 5000), false, false},
        {".b.ivc.Kd82Xq", Bytes(banner.begin(), banner.begin() + 5000), false, false},
    };
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const auto& c : cases) {
        WriteFile(dir_ / c.name, c.content);
        if (c.held) holders.push_back(std::make_unique<LockHolder>(dir_ / c.name, LOCK_EX));
    }
    ContainerInfo info;
    EXPECT_EQ(QueryArchiveInfo(archive_, kPassword, *keys_, info), DTWERR_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed);
    }
    EXPECT_TRUE(ReadFile(archive_) == before_);
    EXPECT_EQ(Count(LogText(), "E: 00000000 L: 0188 M: SCARCHIVE F: UpdateJournal"), 3u);
}

}  // namespace
}  // namespace sc
