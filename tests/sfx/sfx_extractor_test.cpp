// The extraction flow of the self-extractor behind a recording user interface: results and
// messages, the wrong-password delay, overwrite answers, cancellation, a target named like the
// running program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"
#include "engine/password_delay.h"
#include "engine/query_container.h"
#include "sfx/extractor.h"
#include "sfx_test_support.h"

namespace sc::sfx {
namespace {

using namespace sc::sfxtest;

constexpr char kPassword[] = "open sesame";

struct Message {
    std::string caption;
    std::string text;
    MessageKind kind;
};

class RecordingUi : public ExtractorUi {
  public:
    void ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) override {
        messages.push_back({std::string(caption), std::string(text), kind});
    }
    void DelayWait(int seconds, std::string_view text) override {
        waits.emplace_back(seconds, std::string(text));
    }
    bool Progress(std::string_view overall, std::string_view file, int permille) override {
        if (!progressOpen) ++progressWindows;
        progressOpen = true;
        overalls.emplace_back(overall);
        if (!file.empty()) files.emplace_back(file);
        EXPECT_GE(permille, 0);
        EXPECT_LE(permille, 1000);
        return reportsBeforeCancel < 0 || reportsBeforeCancel-- > 0;
    }
    void CloseProgress() override { progressOpen = false; }
    void ShowExtracted(std::string_view caption, std::string_view text,
                       const std::string& folder) override {
        extractedTo.push_back(folder);
        ExtractorUi::ShowExtracted(caption, text, folder);
    }
    void NoteWrongPassword(std::string_view note) override {
        notes.push_back("note: " + std::string(note));
    }
    void NoteCleared() override { notes.emplace_back("cleared"); }
    OverwriteAnswer AskOverwrite(std::string_view question) override {
        questions.emplace_back(question);
        if (answers.empty()) return OverwriteAnswer::Cancel;
        const OverwriteAnswer a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<Message> messages;
    std::vector<std::pair<int, std::string>> waits;
    std::vector<std::string> overalls;
    std::vector<std::string> files;
    std::vector<std::string> questions;
    std::deque<OverwriteAnswer> answers;
    std::vector<std::string> extractedTo;
    std::vector<std::string> notes;  // the wrong-password note shown and cleared, in order
    int reportsBeforeCancel = -1;    // -1: never cancel
    int progressWindows = 0;
    bool progressOpen = false;
};

class ExtractorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SEALEDCHAMBER_USER_REG", (scratch_ / "user.reg").c_str(), 1);
        Extractor::ClearCancel();
        files_ = {
            {"a.txt", RandomBytes(100, 1)}, {"sub/b.bin", RandomBytes(600000, 2)}, {"empty", {}}};
        ArchiveEntryMap operations;
        for (const auto& [name, bytes] : files_) {
            const std::string source = scratch_ / ("src/" + name);
            WriteFile(source, bytes);
            ArchiveEntry item;
            item.status = ENTRY_NEW;
            item.source = source;
            item.size = bytes.size();
            std::string stored = name;
            std::replace(stored.begin(), stored.end(), '/', '\\');
            operations.emplace(stored, item);
        }
        archive_ = scratch_ / "payload.ivc";
        ScopedKeySlots keys;
        ASSERT_EQ(UpdateArchive(archive_, kPassword, keys.slots, operations, Algorithm::kAes128, 1,
                                1, 0, nullptr),
                  DTWERR_OK);
        ContainerInfo info{};
        ASSERT_EQ(QueryArchiveInfo(archive_, kPassword, keys.slots, info), DTWERR_OK);
        identifier_.assign(info.identifier, strnlen(info.identifier, sizeof(info.identifier)));
        stub_ = scratch_ / "bin/report.exe";
        WriteFile(stub_, {'s', 't', 'u', 'b'});
        target_ = scratch_ / "out";
    }
    void TearDown() override {
        ::unsetenv("SEALEDCHAMBER_USER_REG");
        Extractor::ClearCancel();
    }

    void ExpectExtracted(const std::string& folder) {
        for (const auto& [name, bytes] : files_) {
            EXPECT_TRUE(ReadFile(folder + "/" + name) == bytes) << name;
        }
    }

    Scratch scratch_;
    std::map<std::string, Bytes> files_;
    std::string archive_;
    std::string identifier_;
    std::string stub_;
    std::string target_;
    RecordingUi ui_;
    StringTable english_{0};
};

TEST_F(ExtractorTest, RightPasswordExtractsAndReportsSuccess) {
    Extractor extractor(english_, stub_, archive_, ui_);
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    EXPECT_EQ(extractor.lastStatus(), DTWERR_OK);
    ExpectExtracted(target_);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "The files have been extracted to " + target_ + ".");
    EXPECT_EQ(ui_.extractedTo, std::vector<std::string>{target_});
    EXPECT_EQ(ui_.messages[0].caption, " Ironvault® Sealedchamber - Extract");
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(ui_.progressWindows, 1);
    EXPECT_FALSE(ui_.progressOpen);
    ASSERT_FALSE(ui_.files.empty());
    EXPECT_EQ(ui_.files.front().rfind("File: " + target_ + "/", 0), 0u) << ui_.files.front();
    EXPECT_EQ(ui_.overalls.back(), "Overall progress: 100 %");
    EXPECT_TRUE(ui_.waits.empty());
}

TEST_F(ExtractorTest, WrongPasswordsWaitLongerEachTimeAndTheRightOneClearsTheRecord) {
    Extractor extractor(english_, stub_, archive_, ui_);
    EXPECT_EQ(extractor.Extract("wrong", target_), AfterAttempt::RetryPassword);
    EXPECT_EQ(extractor.Extract("wrong again", target_), AfterAttempt::RetryPassword);
    // A password the archive format cannot hold is a wrong password too.
    EXPECT_EQ(extractor.Extract("пароль", target_), AfterAttempt::RetryPassword);
    EXPECT_TRUE(ui_.messages.empty());
    ASSERT_EQ(ui_.waits.size(), 2u);  // the identifier of the third is not known yet
    EXPECT_EQ(ui_.waits[0],
              (std::pair<int, std::string>{2, "Wrong password. Next attempt is delayed..."}));
    EXPECT_EQ(ui_.waits[1].first, 5);
    EXPECT_FALSE(fs::exists(target_ + "/a.txt"));

    // Served waits leave nothing pending; the right password removes the record.
    EXPECT_EQ(DelayQuery(identifier_), 0);
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    ExpectExtracted(target_);
    EXPECT_EQ(DelayRegisterFailure(identifier_), 2);  // counting starts again
}

TEST_F(ExtractorTest, WaitCutShortIsServedAtTheNextStart) {
    // A failure whose wait was never served (the program ended during it).
    ASSERT_EQ(DelayRegisterFailure(identifier_), 2);
    ASSERT_EQ(DelayRegisterFailure(identifier_), 5);
    {
        Extractor extractor(english_, stub_, archive_, ui_);
        extractor.CheckEarlierFailure();
        ASSERT_EQ(ui_.waits.size(), 1u);
        EXPECT_EQ(ui_.waits[0],
                  (std::pair<int, std::string>{5, "A wrong password has been entered earlier..."}));
        // Once served it is not served again.
        extractor.CheckEarlierFailure();
        EXPECT_EQ(ui_.waits.size(), 1u);
        // The identifier found at start counts the failures of unusable passwords.
        EXPECT_EQ(extractor.Extract("日本", target_), AfterAttempt::RetryPassword);
        ASSERT_EQ(ui_.waits.size(), 2u);
        EXPECT_EQ(ui_.waits[1].first, 10);
    }
}

TEST_F(ExtractorTest, OverwriteAnswers) {
    struct Case {
        const char* what;
        std::deque<OverwriteAnswer> answers;
        Status status;
        std::size_t questions;
        bool aReplaced;
        bool bReplaced;
    };
    const Case cases[] = {
        {"no, no",
         {OverwriteAnswer::No, OverwriteAnswer::No, OverwriteAnswer::No},
         DTWERR_OK,
         3,
         false,
         false},
        {"yes to all", {OverwriteAnswer::YesToAll}, DTWERR_OK, 1, true, true},
        {"cancel", {OverwriteAnswer::Cancel}, DTWERR_SC_CANCELLED, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = scratch_ / ("over_" + std::to_string(&c - cases));
        for (const auto& [name, bytes] : files_) WriteFile(folder + "/" + name, {'o', 'l', 'd'});
        RecordingUi ui;
        ui.answers = c.answers;
        Extractor extractor(english_, stub_, archive_, ui);
        const AfterAttempt next = extractor.Extract(kPassword, folder);
        EXPECT_EQ(next, AfterAttempt::End);
        EXPECT_EQ(extractor.lastStatus(), c.status);
        EXPECT_EQ(ui.questions.size(), c.questions);
        ASSERT_FALSE(ui.questions.empty());
        EXPECT_NE(ui.questions[0].find(" already exists."), std::string::npos);
        EXPECT_EQ(ReadFile(folder + "/a.txt") == files_["a.txt"], c.aReplaced);
        EXPECT_EQ(ReadFile(folder + "/sub/b.bin") == files_["sub/b.bin"], c.bReplaced);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.status == DTWERR_OK
                                           ? "The files have been extracted to " + folder + "."
                                           : "The file could not be extracted successfully!");
    }
}

TEST_F(ExtractorTest, CancelInTheProgressWindowStopsAndLeavesNoPartialFile) {
    ui_.reportsBeforeCancel = 2;
    Extractor extractor(english_, stub_, archive_, ui_);
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    EXPECT_EQ(extractor.lastStatus(), DTWERR_SC_CANCELLED);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "The file could not be extracted successfully!");
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Error);
    // Whatever is in the target is complete: no half-written entry, no temporary file, no
    // folder that the run made and left empty.
    if (!fs::exists(target_)) return;
    for (const auto& e : fs::recursive_directory_iterator(target_)) {
        if (e.is_directory()) {
            EXPECT_FALSE(fs::is_empty(e.path())) << e.path();
        }
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), target_).string();
        ASSERT_TRUE(files_.contains(name)) << name;
        EXPECT_TRUE(ReadFile(e.path().string()) == files_[name]) << name;
    }
}

TEST_F(ExtractorTest, SignalCancelsTheRunningExtraction) {
    Extractor extractor(english_, stub_, archive_, ui_);
    Extractor::RequestCancel();
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    EXPECT_EQ(extractor.lastStatus(), DTWERR_SC_CANCELLED);
}

TEST_F(ExtractorTest, TargetNamedLikeTheProgramKeepsTheDialog) {
    // The archive holds "a.txt"; the program itself is <folder>/a.txt.
    const std::string folder = scratch_ / "bin";
    const std::string self = folder + "/a.txt";
    WriteFile(self, {'s', 'e', 'l', 'f'});
    Extractor extractor(english_, self, archive_, ui_);
    EXPECT_EQ(extractor.Extract(kPassword, folder), AfterAttempt::RetryTarget);
    EXPECT_EQ(extractor.lastStatus(), kStatusTargetIsStub);
    EXPECT_TRUE(ReadFile(self) == (Bytes{'s', 'e', 'l', 'f'}));
    EXPECT_FALSE(fs::exists(folder + "/sub"));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text,
              "The target file has the same name as the program. Choose a different directory "
              "for the target file!");
    // Another folder works.
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    ExpectExtracted(target_);
}

TEST_F(ExtractorTest, EmptyTargetMeansTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::create_directories(target_);
    fs::current_path(target_);
    Extractor extractor(english_, stub_, archive_, ui_);
    const AfterAttempt next = extractor.Extract(kPassword, "");
    fs::current_path(before);
    EXPECT_EQ(next, AfterAttempt::End);
    ExpectExtracted(target_);
}

TEST_F(ExtractorTest, PayloadThatIsNoArchive) {
    const std::string junk = scratch_ / "junk.ivc";
    WriteFile(junk, RandomBytes(2160, 3));
    Extractor extractor(english_, stub_, junk, ui_);
    extractor.CheckEarlierFailure();
    EXPECT_TRUE(ui_.waits.empty());
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(ui_.messages[0].text, english_.Text(StatusTextId(extractor.lastStatus())));
    EXPECT_NE(extractor.lastStatus(), DTWERR_OK);
}

TEST_F(ExtractorTest, MessagesInTheUsersLanguage) {
    const StringTable german(10000);
    Extractor extractor(german, stub_, archive_, ui_);
    EXPECT_EQ(extractor.Extract("falsch", target_), AfterAttempt::RetryPassword);
    ASSERT_EQ(ui_.waits.size(), 1u);
    EXPECT_EQ(ui_.waits[0].second, "Falsches Passwort. Der nächste Versuch wird verzögert...");
    EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "Die Dateien wurden nach " + target_ + " entpackt.");
    EXPECT_EQ(ui_.overalls.back(), "Gesamtfortschritt: 100 %");

    // Bulgarian messages come under the English caption.
    RecordingUi ui;
    const StringTable bulgarian(60000);
    Extractor other(bulgarian, stub_, archive_, ui);
    EXPECT_TRUE(other.ShowStubMessage(503, MessageKind::Error, {}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, " Ironvault® Sealedchamber - Extract");
    EXPECT_EQ(ui.messages[0].text, "Грешна парола!");
    // A text the table lacks is not shown.
    EXPECT_FALSE(other.ShowStubMessage(999, MessageKind::Error, {}));
    EXPECT_EQ(ui.messages.size(), 1u);
}

// An entry whose way passes a symbolic link is left out: the others still arrive, and the
// message names it with its reason, in the user's language.
TEST_F(ExtractorTest, EntryLeftOutIsNamedAfterTheOutcome) {
    const std::string elsewhere = scratch_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(target_);
    fs::create_directory_symlink(elsewhere, target_ + "/sub");
    const struct {
        int offset;
        const char* text;
    } languages[] = {
        {0,
         "A target path passes through a symbolic link: nothing has been written through it.\n"
         "sub/b.bin was not extracted: A target path passes through a symbolic link: nothing has "
         "been written through it."},
        {10000,
         "Ein Zielpfad führt über eine symbolische Verknüpfung: Darüber wurde nichts "
         "geschrieben.\nsub/b.bin wurde nicht entpackt: Ein Zielpfad führt über eine symbolische "
         "Verknüpfung: Darüber wurde nichts geschrieben."},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.offset);
        RecordingUi ui;
        ui.answers = {OverwriteAnswer::YesToAll};  // the second run meets the first one's files
        Extractor extractor(StringTable(language.offset), stub_, archive_, ui);
        EXPECT_EQ(extractor.Extract(kPassword, target_), AfterAttempt::End);
        EXPECT_EQ(extractor.lastStatus(), DTWERR_SC_LINK_REFUSED);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(ui.messages[0].text, language.text);
        EXPECT_TRUE(ReadFile(target_ + "/a.txt") == files_["a.txt"]);
        EXPECT_TRUE(fs::exists(target_ + "/empty"));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST(ExtractorDefaultTarget, FolderOfTheProgram) {
    EXPECT_EQ(Extractor::DefaultTarget("/home/me/Downloads/report.exe"), "/home/me/Downloads");
    EXPECT_EQ(Extractor::DefaultTarget("/report.exe"), "/");
    EXPECT_EQ(Extractor::DefaultTarget("report.exe"), ".");
}

// The note after a wrong password comes once its wait is over and stays until the next
// attempt begins; a successful attempt names the folder as an absolute path, also for a target
// given relative to the current folder.
TEST_F(ExtractorTest, WrongPasswordNoteStaysUntilTheNextAttempt) {
    fs::create_directories(scratch_ / "cwd");
    const fs::path before = fs::current_path();
    fs::current_path(scratch_ / "cwd");
    Extractor extractor(english_, stub_, archive_, ui_);
    EXPECT_EQ(extractor.Extract("wrong", "rel"), AfterAttempt::RetryPassword);
    EXPECT_EQ(ui_.notes, (std::vector<std::string>{
                             "cleared", "note: Wrong password. Please enter the password again."}));
    EXPECT_EQ(ui_.waits.size(), 1u);
    EXPECT_EQ(extractor.Extract(kPassword, "rel"), AfterAttempt::End);
    fs::current_path(before);
    EXPECT_EQ(ui_.notes.size(), 3u);
    EXPECT_EQ(ui_.notes.back(), "cleared");
    const std::string absolute = fs::canonical(scratch_ / "cwd/rel").string();
    EXPECT_EQ(ui_.extractedTo, std::vector<std::string>{absolute});
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "The files have been extracted to " + absolute + ".");
}

// The exit status follows how the last attempt ended: nothing tried is a cancellation; a user
// who gives up after a wrong password ends with 3; a damaged archive with 4; a target that
// cannot be written with 1.
TEST_F(ExtractorTest, ExitStatusFollowsTheLastAttempt) {
    {
        Extractor extractor(english_, stub_, archive_, ui_);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitCancelled);
        (void)extractor.Extract("wrong", target_);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitWrongPassword);
        (void)extractor.Extract(kPassword, target_);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitExtracted);
    }
    {
        RecordingUi ui;  // every overwrite question is answered with Cancel
        Extractor extractor(english_, stub_, archive_, ui);
        (void)extractor.Extract(kPassword, target_);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitCancelled);
    }
    {
        const std::string junk = scratch_ / "junk.ivc";
        WriteFile(junk, RandomBytes(2160, 3));
        RecordingUi ui;
        Extractor extractor(english_, stub_, junk, ui);
        (void)extractor.Extract(kPassword, target_);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitDamaged) << extractor.lastStatus();
    }
    {
        // A damaged block inside the archive: the entries it holds do not arrive.
        Bytes bytes = ReadFile(archive_);
        ASSERT_GT(bytes.size(), 600000u);
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] ^= 0x5A;
        const std::string damaged = scratch_ / "damaged.ivc";
        WriteFile(damaged, bytes);
        RecordingUi ui;
        Extractor extractor(english_, stub_, damaged, ui);
        (void)extractor.Extract(kPassword, scratch_ / "damaged_out");
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitDamaged) << extractor.lastStatus();
    }
    {
        // The program itself in the way: the target cannot be written.
        const std::string folder = scratch_ / "bin";
        const std::string self = folder + "/a.txt";
        WriteFile(self, {'s', 'e', 'l', 'f'});
        RecordingUi ui;
        Extractor extractor(english_, self, archive_, ui);
        (void)extractor.Extract(kPassword, folder);
        EXPECT_EQ(extractor.ExitStatus(), kSfxExitNoPayload) << extractor.lastStatus();
    }
}

}  // namespace
}  // namespace sc::sfx
