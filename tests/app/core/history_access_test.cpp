// Asking for the password history (the login loop with the wrong-password delay), reading its
// records for display, the clipboard text, and history files that are damaged or none at all.
#include "app/core/history_access.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/controller.h"
#include "app/core/status_text.h"
#include "app/core/string_table.h"
#include "engine/password_delay.h"
#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/registry.h"
#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::HiveFiles;
using testing::TempDir;

constexpr char kHistoryPassword[] = "hist pw";
// 2023-11-14 22:13:20 UTC as a FILETIME.
constexpr std::uint64_t kCreated = (1700000000ULL + 11644473600ULL) * 10000000ULL;

struct Shown {
    std::string text;
    Icon icon;
    bool operator==(const Shown&) const = default;
};
struct Wait {
    int seconds;
    std::string text;
    bool operator==(const Wait&) const = default;
};

// Answers the login from a script: each entry is the path and password the user leaves in the
// dialog, or nothing for Cancel; an empty script cancels.
class ScriptedUi : public HistoryAccessUi {
  public:
    std::deque<std::optional<std::pair<std::string, std::string>>> logins;
    std::vector<std::string> offered;  // the path each login was opened with
    std::vector<Shown> shown;
    std::vector<Wait> waits;
    int waitDepth = 0;

    bool AskLogin(std::string& path, std::string& password) override {
        EXPECT_EQ(waitDepth, 0) << "the login must not open under the wait cursor";
        offered.push_back(path);
        if (logins.empty() || !logins.front()) {
            if (!logins.empty()) logins.pop_front();
            return false;
        }
        path = logins.front()->first;
        password = logins.front()->second;
        logins.pop_front();
        return true;
    }
    void ShowMessage(std::string_view text, Icon icon) override {
        shown.push_back({std::string(text), icon});
    }
    void DelayWait(int seconds, std::string_view text) override {
        waits.push_back({seconds, std::string(text)});
    }
    void BeginWait() override { ++waitDepth; }
    void EndWait() override { --waitDepth; }
};

class HistoryAccessTest : public ::testing::Test {
  protected:
    HistoryAccessTest() {
        hives.env().Set("TZ", "UTC");
        ::tzset();
    }

    // A history file of the given records (archive, password as the engine takes it: Windows-1252,
    // created, comment).
    std::string MakeHistory(
        const std::vector<std::tuple<std::string, std::string, std::uint64_t, std::string>>& rows) {
        const std::string file = dir / "history.log";
        for (const auto& [archive, password, created, comment] : rows) {
            history::HistoryEntry entry = history::MakeHistoryEntry(archive, password, comment);
            entry.created = created;
            EXPECT_EQ(history::AddEntry(&entry, file.c_str(), kHistoryPassword), 0);
        }
        return file;
    }
    std::string TwoRecords() {
        return MakeHistory({{"/home/ann/tax.ivc", "s3cret", kCreated, "tax 2023"},
                            {"/home/ann/caf\xC3\xA9.ivc", "pw \xE9", 0, ""}});
    }
    std::optional<DelayRecord> DelayOfHistory() const {
        const auto raw = reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath,
                                         DelayValueName(kHistoryDelayName));
        if (!raw) return std::nullopt;
        return UnpackDelayRecord(std::span(raw->data(), raw->size()));
    }
    static std::pair<std::string, std::string> Login(std::string path, std::string password) {
        return {std::move(path), std::move(password)};
    }

    HiveFiles hives;  // the wrong-password register lives here
    TempDir dir;
    StringTable texts;
    ScriptedUi ui;
};

TEST_F(HistoryAccessTest, LoginAsksAgainUntilTheRightPasswordAndEachWrongOneCostsMore) {
    const std::string file = TwoRecords();
    const std::string missing = dir / "elsewhere.log";
    ui.logins = {Login(missing, kHistoryPassword),  // no such file
                 Login(file, ""),                   // no password
                 Login(file, "wrong 1"),
                 Login(file, "wrong 2"),
                 Login(file, "wrong 3"),
                 Login(file, kHistoryPassword)};
    std::string path = missing;
    std::string password = "left over";
    ASSERT_TRUE(AskHistoryAccess(ui, texts, path, password));
    EXPECT_EQ(path, file);
    EXPECT_EQ(password, kHistoryPassword);

    EXPECT_EQ(ui.offered, (std::vector<std::string>{missing, missing, file, file, file, file}));
    EXPECT_EQ(ui.shown,
              (std::vector<Shown>{
                  {"The password history file " + missing + " does not exist!", Icon::Stop},
                  {"You must enter a password!", Icon::Exclamation}}));
    const std::string failed = texts.Text(kTextWaitAfterFailure);
    EXPECT_EQ(ui.waits, (std::vector<Wait>{{2, failed}, {5, failed}, {10, failed}}));
    EXPECT_FALSE(DelayOfHistory()) << "the right password removes the delay record";
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(HistoryAccessTest, PendingWaitIsServedBeforeTheLoginAndCancelRefuses) {
    const std::string file = TwoRecords();
    // Two failures earlier, the second wait cut short by ending the program.
    (void)DelayRegisterFailure(kHistoryDelayName);
    (void)DelayRegisterFailure(kHistoryDelayName);
    ui.logins = {std::nullopt};
    std::string path = file;
    std::string password;
    EXPECT_FALSE(AskHistoryAccess(ui, texts, path, password));
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(ui.waits, (std::vector<Wait>{{5, texts.Text(kTextWaitPending)}}));
    EXPECT_EQ(ui.offered.size(), 1U);
    ASSERT_TRUE(DelayOfHistory());
    EXPECT_EQ(DelayOfHistory()->pending, 0U) << "served, so not served again";
    EXPECT_EQ(DelayOfHistory()->count, 2U) << "only a right password removes the record";
}

TEST_F(HistoryAccessTest, RecordsReadInFileOrderAndCopiedOneLineEach) {
    std::string path = TwoRecords();
    ui.logins = {Login(path, kHistoryPassword)};
    std::vector<HistoryRecord> records;
    ASSERT_TRUE(OpenHistory(ui, texts, path, records));
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].archive, "/home/ann/tax.ivc");
    EXPECT_EQ(records[0].password, "s3cret");
    EXPECT_EQ(records[0].created, HistoryCreatedText(kCreated));
    EXPECT_FALSE(records[0].created.empty());
    EXPECT_EQ(records[0].comment, "tax 2023");
    EXPECT_EQ(records[1].archive, "/home/ann/caf\xC3\xA9.ivc");
    EXPECT_EQ(records[1].password, "pw \xC3\xA9");
    EXPECT_EQ(records[1].created, "");
    EXPECT_TRUE(ui.shown.empty());

    EXPECT_EQ(HistoryClipboardText(records), "/home/ann/tax.ivc s3cret " + records[0].created +
                                                 " tax 2023\n"
                                                 "/home/ann/caf\xC3\xA9.ivc pw \xC3\xA9  \n");
    EXPECT_EQ(HistoryClipboardText({}), "");
}

TEST_F(HistoryAccessTest, CreatedTimeInTheLocaleFormOrEmpty) {
    const struct {
        std::uint64_t filetime;
        const char* text;
    } cases[] = {
        {kCreated, "11/14/23 22:13:20"}, {0, ""},  // no time recorded
        {0x8000000000000000ULL, ""},               // no date
        {0xFFFFFFFFFFFFFFFFULL, ""},               // no date
        {1, "01/01/01 00:00:00"},                  // the first moment a FILETIME holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filetime);
        EXPECT_EQ(HistoryCreatedText(c.filetime, "C"), c.text);
    }
}

// Bytes of the file as the test damages them.
void Patch(const std::string& file, std::size_t offset,
           std::initializer_list<unsigned char> bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (const unsigned char b : bytes) f.put(static_cast<char>(b));
}

TEST_F(HistoryAccessTest, DamagedFilesAreReportedAndWhatCameBeforeTheDamageIsListed) {
    constexpr std::size_t kSecondEntry = history::kHeaderSize + history::kEntryRecordSize;
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
        bool listed;          // the viewer opens
        std::size_t records;  // records listed
        Status status;        // its text is shown
    } cases[] = {
        {"second entry's length is no multiple of the block",
         [](const std::string& f) {
             Patch(f, kSecondEntry, {0, 0, 1, 0x91});
         },
         true, 1, history::kHistoryBadLength},
        {"second entry longer than any entry",
         [](const std::string& f) {
             Patch(f, kSecondEntry, {0, 0, 0x7F, 0xF0});
         },
         true, 1, history::kHistoryBadLength},
        {"cut inside the second entry",
         [](const std::string& f) { std::filesystem::resize_file(f, kSecondEntry + 100); }, true, 1,
         history::kHistoryShortRead},
        {"cut inside the header",
         [](const std::string& f) { std::filesystem::resize_file(f, 100); }, false, 0,
         history::kHistoryShortRead},
        {"unknown algorithm",
         [](const std::string& f) {
             Patch(f, history::kAlgorithmOffset, {99, 0});
         },
         false, 0, DTWERR_SC_BAD_ALGORITHM},
        {"version the reader does not know, algorithm unknown too",
         [](const std::string& f) {
             Patch(f, history::kVersionOffset, {7, 0});
             Patch(f, history::kAlgorithmOffset, {16, 0});
         },
         false, 0, DTWERR_SC_BAD_ALGORITHM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui = ScriptedUi();
        std::filesystem::remove(dir / "history.log");
        std::string path = TwoRecords();
        c.damage(path);
        ui.logins = {Login(path, kHistoryPassword)};
        std::vector<HistoryRecord> records;
        EXPECT_EQ(OpenHistory(ui, texts, path, records), c.listed);
        ASSERT_EQ(records.size(), c.records);
        if (c.records > 0) {
            EXPECT_EQ(records[0].archive, "/home/ann/tax.ivc");
        }
        ASSERT_EQ(ui.shown.size(), 1U);
        EXPECT_EQ(ui.shown[0].icon, Icon::Stop);
        EXPECT_EQ(ui.shown[0].text, StatusMessage(texts, c.status));
        EXPECT_EQ(ui.offered.size(), 1U) << "a failure of the file ends the asking";
        EXPECT_TRUE(ui.waits.empty());
        EXPECT_EQ(ui.waitDepth, 0);
    }
}

TEST_F(HistoryAccessTest, FileThatIsNoHistoryIsNamedAndCostsNoDelay) {
    const std::string file = TwoRecords();
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"text longer than a header", std::string(600, 'x')},
        {"a few bytes", "hello"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui = ScriptedUi();
        const std::string notes = dir / "notes.log";
        std::ofstream(notes, std::ios::trunc) << c.content;
        // The login comes back for another file.
        ui.logins = {Login(notes, kHistoryPassword), Login(file, kHistoryPassword)};
        std::string path = notes;
        std::string password;
        ASSERT_TRUE(AskHistoryAccess(ui, texts, path, password));
        EXPECT_EQ(path, file);
        ASSERT_EQ(ui.shown.size(), 1U);
        EXPECT_EQ(ui.shown[0].text, texts.Format(kTextNotAHistoryFile, notes));
        EXPECT_TRUE(ui.waits.empty());
        EXPECT_FALSE(DelayOfHistory());
    }
}

}  // namespace
}  // namespace sc::app
