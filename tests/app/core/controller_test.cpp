#include "app/core/controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/engine_bridge.h"
#include "app/core/interaction_policy.h"
#include "app/core/string_table.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_keys.h"
#include "engine/entry_name.h"
#include "engine/password_delay.h"
#include "engine/query_container.h"
#include "history/history_file.h"
#include "platform/registry.h"
#include "tests/app/apptext_env.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using test::TempTree;
using testing::FakeUserInterface;
using testing::HiveFiles;
constexpr auto& ReadWhole = test::ReadText;
constexpr auto& RandomBytes = test::RandomText;
using test::ScopedCwd;
using Kind = FakeUserInterface::Kind;

std::vector<std::string> ArchiveNames(const std::string& archive, const char* password) {
    ScopedKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap entries;
    EXPECT_EQ(QueryArchiveInfo(archive, password, keys.slots, info, &entries), 0);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) names.push_back(EntryNameToUtf8(name));
    return names;
}

// The fake user interface with scripted password-history dialogs: each entry of `typed` is what
// the user leaves in the password field and confirms (empty: the pre-filled text), or nothing for
// Cancel. The pre-filled passwords are recorded.
class DialogUi : public FakeUserInterface {
  public:
    std::deque<std::optional<std::string>> typed;
    std::vector<std::string> prefilled;

    bool AskHistoryPassword(HistoryPasswordRequest& request) override { return Answer(request); }
    bool AskNewHistoryPassword(HistoryPasswordRequest& request) override { return Answer(request); }

  private:
    bool Answer(HistoryPasswordRequest& request) {
        prefilled.push_back(request.password);
        if (typed.empty()) return false;
        const std::optional<std::string> next = typed.front();
        typed.pop_front();
        if (!next) return false;
        if (!next->empty()) request.password = *next;
        return true;
    }
};

struct Wait {
    int seconds;
    std::string text;
    bool operator==(const Wait&) const = default;
};

class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        settings.logFile = tree.Path("history.log");
        doc.SetNoWindow(true);
    }

    static void RecordWait(int seconds, std::string_view text, void* context) {
        static_cast<ControllerTest*>(context)->waits.push_back({seconds, std::string(text)});
    }

    ControllerServices Services() {
        ControllerServices s;
        s.waiter = &RecordWait;
        s.waiterContext = this;
        s.sendMail = [this](const std::string& archive) {
            mailed.push_back(archive);
            return mailStatus;
        };
        return s;
    }

    // The files or folders (relative to the tree) as the command line adds them.
    ArchiveEntryMap Sources(const std::vector<std::string>& relatives) {
        ArchiveEntryMap map;
        for (const std::string& r : relatives) {
            const std::string full = tree.Path(r);
            const std::string name = std::filesystem::path(full).filename().string();
            EXPECT_EQ(doc.AddPath(map, name, full, ENTRY_NEW), 0);
        }
        return map;
    }

    Status Encrypt(const std::string& target, const std::string& password,
                   const std::vector<std::string>& files, const std::string& history = {},
                   bool mail = false, Algorithm algorithm = Algorithm::kAes256) {
        const ArchiveEntryMap sources = Sources(files);
        doc.Entries().clear();
        return ctl.EncryptFiles(target, password, history, "a comment", sources, mail, algorithm);
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& c : ui.Of(Kind::Message)) out.push_back(c.text);
        return out;
    }

    HiveFiles hives;  // the wrong-password register and the stored password live here
    TempTree tree;
    DialogUi ui;
    StringTable texts;
    AppSettings settings;
    ArchiveDocument doc{ui, texts};
    std::vector<Wait> waits;
    std::vector<std::string> mailed;
    Status mailStatus = 0;
    Controller ctl{ui, texts, settings, doc, Services()};
};

// ---- encrypt and decrypt --------------------------------------------------------------------

TEST_F(ControllerTest, EncryptThenDecryptGivesTheSameFilesWithEitherAlgorithm) {
    const std::string big = RandomBytes(700 * 1024, 7);  // more than one chunk
    tree.File("in/big.bin", big);
    tree.File("in/sub/empty.txt", "");
    tree.File("in/caf\xC3\xA9.txt", "accent");
    for (const Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        SCOPED_TRACE(StoredValue(algorithm));
        const std::string archive =
            tree.Path("out" + std::to_string(StoredValue(algorithm)) + ".ivc");
        ASSERT_EQ(Encrypt(archive, "pw \xE9", {"in"}, {}, false, algorithm), 0);

        ScopedKeySlots keys;
        ContainerInfo info{};
        ASSERT_EQ(QueryArchiveInfo(archive, "pw \xE9", keys.slots, info), 0);
        EXPECT_EQ(info.algorithm, StoredValue(algorithm));
        EXPECT_EQ(
            ArchiveNames(archive, "pw \xE9"),
            (std::vector<std::string>{"in\\big.bin", "in\\caf\xC3\xA9.txt", "in\\sub\\empty.txt"}));

        const std::string dest = tree.Path("dest" + std::to_string(StoredValue(algorithm)));
        doc.Entries().clear();
        ASSERT_EQ(ctl.DecryptArchive(archive, "pw \xE9", dest, {}), 0);
        EXPECT_EQ(ReadWhole(dest + "/in/big.bin"), big);
        EXPECT_EQ(ReadWhole(dest + "/in/caf\xC3\xA9.txt"), "accent");
        EXPECT_TRUE(std::filesystem::is_regular_file(dest + "/in/sub/empty.txt"));
    }
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(ui.Of(Kind::Message).empty());
}

TEST_F(ControllerTest, DecryptsReferenceArchivesOfAnIndependentWriter) {
    const std::string data = std::string(SC_TEST_DATA) + "/archive210/";
    ASSERT_EQ(
        ctl.DecryptArchive(data + "mixed_aes128_bzip2.ivc", "Secret-128", tree.Path("ref"), {}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("ref/B.bin")), ReadWhole(data + "plain/02.bin"));
    EXPECT_EQ(ReadWhole(tree.Path("ref/docs/Notes.txt")), ReadWhole(data + "plain/04.bin"));

    const std::string legacy = std::string(SC_TEST_DATA) + "/legacy/";
    ASSERT_EQ(ctl.DecryptArchive(legacy + "v100.ivc", "Sesame-2004", tree.Path("old"), {}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("old/readme.txt")),
              ReadWhole(legacy + "expected/v100/readme.txt"));
}

TEST_F(ControllerTest, DecryptWithoutFolderUsesTheArchivesFolder) {
    tree.File("in/a.txt", "A");
    ASSERT_EQ(Encrypt(tree.Path("box/a.ivc"), "pw", {"in/a.txt"}), 0);
    std::filesystem::remove(tree.Path("in/a.txt"));
    ASSERT_EQ(ctl.DecryptArchive(tree.Path("box/a.ivc"), "pw", "", {}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("box/a.txt")), "A");
}

TEST_F(ControllerTest, EmptyTargetIsTheDocumentsDefault) {
    tree.File("in/report.doc", "r");
    ASSERT_EQ(Encrypt("", "pw", {"in/report.doc"}), 0);
    EXPECT_TRUE(tree.Exists("in/report.ivc"));
}

TEST_F(ControllerTest, SelectionExtractsOnlyThoseEntriesAndKeepsTheArchive) {
    tree.File("in/a.txt", "A");
    tree.File("in/b.txt", "B");
    const std::string archive = tree.Path("x.ivc");
    ASSERT_EQ(Encrypt(archive, "pw", {"in/a.txt", "in/b.txt"}), 0);
    doc.SetDeleteSourceAfterDecryption(true);

    doc.Entries().clear();
    ASSERT_EQ(ctl.DecryptArchive(archive, "pw", tree.Path("sel"), Sources({"in/b.txt"})), 0);
    EXPECT_FALSE(tree.Exists("sel/a.txt"));
    EXPECT_EQ(ReadWhole(tree.Path("sel/b.txt")), "B");
    EXPECT_TRUE(tree.Exists("x.ivc"));

    // Without a selection the delete option wipes the decrypted archive.
    doc.Entries().clear();
    ASSERT_EQ(ctl.DecryptArchive(archive, "pw", tree.Path("all"), {}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("all/a.txt")), "A");
    EXPECT_FALSE(tree.Exists("x.ivc"));
}

TEST_F(ControllerTest, AddingToAnExistingArchive) {
    tree.File("in/a.txt", "A");
    tree.File("in/b.txt", "B");
    const std::string archive = tree.Path("x.ivc");
    ASSERT_EQ(Encrypt(archive, "pw", {"in/a.txt"}), 0);
    const std::string before = ReadWhole(archive);

    doc.SetCreateNew(false);
    EXPECT_EQ(Encrypt(archive, "wrong", {"in/b.txt"}), DTWERR_SC_PASSWORD);
    EXPECT_EQ(waits, (std::vector<Wait>{{2, texts.Text(61245)}}));
    EXPECT_EQ(ReadWhole(archive), before);

    ASSERT_EQ(Encrypt(archive, "pw", {"in/b.txt"}), 0);
    EXPECT_EQ(ArchiveNames(archive, "pw"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(DelayQuery(archive), 0);

    // A read-only archive is named in its message.
    std::filesystem::permissions(archive, std::filesystem::perms::owner_read);
    EXPECT_EQ(Encrypt(archive, "pw", {"in/a.txt"}), DTWERR_SC_READ_ONLY);
    EXPECT_EQ(ctl.StatusArgument(), archive);
}

TEST_F(ControllerTest, FailuresOfTheOperationItself) {
    tree.File("in/a.txt", "A");
    tree.File("garbage.ivc", RandomBytes(4096, 3));
    EXPECT_EQ(ctl.DecryptArchive(tree.Path("none.ivc"), "pw", tree.Path("d"), {}), 4518);
    const Status damaged = ctl.DecryptArchive(tree.Path("garbage.ivc"), "pw", tree.Path("d"), {});
    EXPECT_NE(damaged, 0);
    EXPECT_NE(damaged, DTWERR_SC_PASSWORD);
    // A target below a file cannot be created.
    EXPECT_NE(Encrypt(tree.Path("in/a.txt/out.ivc"), "pw", {"in/a.txt"}), 0);
    EXPECT_FALSE(tree.Exists("in/a.txt/out.ivc"));
}

TEST_F(ControllerTest, ContentOfTwoGibibytesOrMoreIsRefusedBeforeAnythingIsWritten) {
    tree.File("in/a.txt", "A");
    ArchiveEntryMap sources = Sources({"in/a.txt"});
    sources.begin()->second.size = kMaxDocumentContent;
    EXPECT_EQ(
        ctl.EncryptFiles(tree.Path("big.ivc"), "pw", {}, {}, sources, false, Algorithm::kAes256),
        DTWERR_SC_TOO_BIG);
    EXPECT_FALSE(tree.Exists("big.ivc"));
}

TEST_F(ControllerTest, CancelledEncryptionLeavesNoArchive) {
    tree.File("in/a.txt", RandomBytes(100000, 1));
    ui.cancelAtProgress = 2;
    EXPECT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}), DTWERR_SC_CANCELLED);
    EXPECT_FALSE(tree.Exists("x.ivc"));
    EXPECT_FALSE(ui.Of(Kind::CloseProgress).empty());
}

TEST_F(ControllerTest, SourcesAreWipedAfterEncryptionWhenAsked) {
    tree.File("in/a.txt", "secret content");
    doc.SetDeleteSourceAfterEncryption(true);
    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}), 0);
    EXPECT_FALSE(tree.Exists("in/a.txt"));
    ASSERT_EQ(ctl.DecryptArchive(tree.Path("x.ivc"), "pw", tree.Path("back"), {}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("back/a.txt")), "secret content");
}

TEST_F(ControllerTest, SelfExtractorNeedsTheStubBesideTheProgram) {
    tree.File("in/a.txt", "A");
    doc.SetSelfExtractor(true);
    EXPECT_EQ(Encrypt(tree.Path("x.exe"), "pw", {"in/a.txt"}), STATUS_NO_SFX_STUB);
    EXPECT_FALSE(tree.Exists("x.exe"));

    SelfExtractorJob job;
    job.target = tree.Path("y.exe");
    EXPECT_EQ(BuildSelfExtractor(job, tree.Root()), STATUS_NO_SFX_STUB);
    EXPECT_EQ(BuildSelfExtractor(job, ""), 4521);
    tree.File("sealsfx", "not a stub");
    EXPECT_EQ(BuildSelfExtractor(job, tree.Root()), 4521);
    EXPECT_FALSE(tree.Exists("y.exe"));
}

TEST_F(ControllerTest, MailIsSentAfterASuccessAndItsStatusIsTheResult) {
    tree.File("in/a.txt", "A");
    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}, {}, true), 0);
    EXPECT_EQ(mailed, (std::vector<std::string>{tree.Path("x.ivc")}));
    mailStatus = 4612;
    EXPECT_EQ(Encrypt(tree.Path("y.ivc"), "pw", {"in/a.txt"}, {}, true), 4612);
    EXPECT_TRUE(tree.Exists("y.ivc"));
    // A failed encryption sends nothing.
    EXPECT_NE(Encrypt(tree.Path("in/a.txt/z.ivc"), "pw", {"in/a.txt"}, {}, true), 0);
    EXPECT_EQ(mailed.size(), 2u);
}

// ---- wrong passwords ------------------------------------------------------------------------

TEST_F(ControllerTest, WrongPasswordCostsAGrowingDelayThatSurvivesARestart) {
    tree.File("in/a.txt", "A");
    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}), 0);
    const std::string failed = texts.Text(61245);
    const std::string earlier = texts.Text(61246);

    // Registered under the full path, whatever name the caller used.
    {
        const ScopedCwd cwd(tree.Root());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ctl.DecryptArchive("x.ivc", "wrong", tree.Path("d"), {}), DTWERR_SC_PASSWORD);
        }
    }
    EXPECT_EQ(waits, (std::vector<Wait>{{2, failed}, {5, failed}, {10, failed}}));
    const std::string full = tree.Path("x.ivc");
    EXPECT_TRUE(reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(full)));
    EXPECT_EQ(DelayQuery(full), 0);  // every wait was served

    // A fourth failure whose wait was cut short by the end of the process...
    DelayRegisterFailure(full);
    waits.clear();
    // ...is served at the next attempt, even with the right password; then the record goes.
    ASSERT_EQ(ctl.DecryptArchive(full, "pw", tree.Path("d"), {}), 0);
    EXPECT_EQ(waits, (std::vector<Wait>{{20, earlier}}));
    EXPECT_FALSE(reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(full)));

    waits.clear();
    EXPECT_EQ(ctl.DecryptArchive(full, "wrong", tree.Path("d"), {}), DTWERR_SC_PASSWORD);
    EXPECT_EQ(waits, (std::vector<Wait>{{2, failed}}));
}

TEST_F(ControllerTest, WrongPasswordOfAnOlderFormatArchiveCountsToo) {
    const std::string legacy = std::string(SC_TEST_DATA) + "/legacy/v110.ivc";
    EXPECT_EQ(ctl.DecryptArchive(legacy, "wrong", tree.Path("d1"), {}), DTWERR_SC_PASSWORD);
    EXPECT_EQ(ctl.DecryptArchive(legacy, "wrong", tree.Path("d2"), {}), DTWERR_SC_PASSWORD);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1].seconds, 5);
    ASSERT_EQ(ctl.DecryptArchive(legacy, "Sesame-2004", tree.Path("d3"), {}), 0);
    EXPECT_FALSE(reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(legacy)));
}

// ---- password history -----------------------------------------------------------------------

TEST_F(ControllerTest, HistoryRecordingNeedsTheHistoryPasswordWithoutAWindow) {
    tree.File("in/a.txt", "A");
    doc.SetRecordInHistory(true);
    const std::string history = settings.HistoryFilePath(texts);

    EXPECT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}), STATUS_COMMAND_LINE);
    EXPECT_FALSE(tree.Exists("x.ivc"));
    EXPECT_FALSE(std::filesystem::exists(history));

    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw \xE9", {"in/a.txt"}, "hist"), 0);
    std::vector<history::HistoryEntry> list;
    ASSERT_EQ(history::Read(history.c_str(), "hist", list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(history::FieldText(list[0].path), tree.Path("x.ivc"));
    EXPECT_EQ(history::FieldText(list[0].password), "pw \xE9");
    EXPECT_EQ(history::FieldText(list[0].comment), "a comment");
    EXPECT_NE(list[0].created, 0u);

    // Adding to an archive records nothing and needs no history password.
    doc.SetCreateNew(false);
    tree.File("in/b.txt", "B");
    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw \xE9", {"in/b.txt"}), 0);
    list.clear();
    ASSERT_EQ(history::Read(history.c_str(), "hist", list), 0);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(ControllerTest, WrongHistoryPasswordSurfacesAfterTheArchiveIsWritten) {
    tree.File("in/a.txt", "A");
    doc.SetRecordInHistory(true);
    ASSERT_EQ(Encrypt(tree.Path("x.ivc"), "pw", {"in/a.txt"}, "hist"), 0);

    EXPECT_EQ(Encrypt(tree.Path("y.ivc"), "pw", {"in/a.txt"}, "wrong"), 0);
    EXPECT_TRUE(tree.Exists("y.ivc"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Wrong password!"}));
    EXPECT_EQ(ctl.FirstFailure(), history::kHistoryWrongPassword);
    EXPECT_EQ(waits, (std::vector<Wait>{{2, texts.Text(61245)}}));
    EXPECT_TRUE(
        reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(kHistoryDelayName)));

    // The right one clears the record again.
    ASSERT_EQ(Encrypt(tree.Path("z.ivc"), "pw", {"in/a.txt"}, "hist"), 0);
    EXPECT_FALSE(
        reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(kHistoryDelayName)));
}

// With a window: the history password is asked for and checked before anything is written.
class HistoryDialogTest : public ControllerTest {
  protected:
    HistoryDialogTest() {
        doc.SetNoWindow(false);
        doc.SetRecordInHistory(true);
    }
    void MakeHistory(const char* password) {
        const history::HistoryEntry entry = history::MakeHistoryEntry("/a.ivc", "pw", "");
        ASSERT_EQ(history::AddEntry(&entry, settings.HistoryFilePath(texts).c_str(), password), 0);
    }
    Status Ask(std::string& password, bool& cancelled) {
        std::string comment;
        return ctl.AskHistoryPassword(password, comment, cancelled);
    }
};

TEST_F(HistoryDialogTest, NewHistoryFileTakesTheNewPassword) {
    ui.typed = {std::string("fresh")};
    std::string password;
    bool cancelled = true;
    ASSERT_EQ(Ask(password, cancelled), 0);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(password, "fresh");
    EXPECT_EQ(ctl.RememberedHistoryPassword(), "fresh");

    ui.typed = {std::nullopt};
    password.clear();
    ASSERT_EQ(Ask(password, cancelled), 0);
    EXPECT_TRUE(cancelled);
}

TEST_F(HistoryDialogTest, WrongPasswordsCostTheirDelayUntilTheRightOne) {
    MakeHistory("hist");
    std::string password = "guess";  // given by the caller: shown, then checked
    bool cancelled = false;
    ui.typed = {std::string(), std::string("again wrong"), std::string("hist")};
    ASSERT_EQ(Ask(password, cancelled), 0);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(password, "hist");
    EXPECT_EQ(ui.prefilled, (std::vector<std::string>{"guess", "", ""}));
    const std::string failed = texts.Text(61245);
    EXPECT_EQ(waits, (std::vector<Wait>{{2, failed}, {5, failed}}));
    EXPECT_FALSE(
        reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath, DelayValueName(kHistoryDelayName)));

    // Remembered for the rest of the process: offered first next time.
    password.clear();
    ui.typed = {std::string()};
    ASSERT_EQ(Ask(password, cancelled), 0);
    EXPECT_EQ(ui.prefilled.back(), "hist");
}

TEST_F(HistoryDialogTest, StaleStoredPasswordIsDeletedAndTheNewOneStored) {
    MakeHistory("hist");
    settings.logStorePassword = true;
    ASSERT_EQ(ctl.StoreHistoryPassword("stale"), 0);
    std::string password;
    bool cancelled = false;
    ui.typed = {std::string(), std::string("hist")};
    ASSERT_EQ(Ask(password, cancelled), 0);
    EXPECT_EQ(ui.prefilled, (std::vector<std::string>{"stale", ""}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{texts.Text(61255)}));
    EXPECT_TRUE(waits.empty());  // a stored password is no attempt of the user's
    EXPECT_EQ(ctl.ReadStoredHistoryPassword(), "hist");
}

TEST_F(ControllerTest, StoredHistoryPassword) {
    const auto stored = [] { return reg::ReadBinary(reg::Hive::CurrentUser, kSettingsKey, "1"); };
    ASSERT_EQ(ctl.StoreHistoryPassword("hist-pw"), 0);
    const auto sealed = stored();
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), 32u);
    const std::string bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
    EXPECT_EQ(bytes.find("hist-pw"), std::string::npos);
    EXPECT_EQ(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "1Algorithm"), 15u);
    EXPECT_EQ(ctl.ReadStoredHistoryPassword(), "hist-pw");

    // Zero IV and fixed key material: the same password gives the same bytes again; another
    // machine's key material gives other bytes and cannot read these.
    ASSERT_EQ(ctl.StoreHistoryPassword("hist-pw"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored()->data()), 32), bytes);
    settings.historyKeyMaterial = "another machine's material";
    EXPECT_NE(ctl.ReadStoredHistoryPassword(), "hist-pw");
    settings.historyKeyMaterial.clear();

    // 32 bytes fill the value without a terminator.
    const std::string longest(32, 'k');
    ASSERT_EQ(ctl.StoreHistoryPassword(longest), 0);
    EXPECT_EQ(ctl.ReadStoredHistoryPassword(), longest);

    // Another algorithm, or none, deletes both values.
    ASSERT_EQ(reg::WriteDword(reg::Hive::CurrentUser, kSettingsKey, "1Algorithm", 14), 0);
    EXPECT_EQ(ctl.ReadStoredHistoryPassword(), std::nullopt);
    EXPECT_FALSE(stored());
    EXPECT_FALSE(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "1Algorithm"));
}

// ---- engine events through the bridge, and messages ----------------------------------------

TEST_F(ControllerTest, ProgressEventsSetTheActionLine) {
    CancellationToken cancel;
    UserInterfaceObserver observer(ui, texts, &cancel);
    EngineBridge bridge(observer, InteractionPolicy::YesToAll, cancel);
    struct {
        ProgressPhase phase;
        const char* entry;
        std::string action;
    } const rows[] = {
        {ProgressPhase::GeneratingKey, "", "Generating key for encryption..."},
        {ProgressPhase::ProcessingArchive, "", "Processing archive..."},
        {ProgressPhase::Cancelling, "", "Cancelling..."},
        {ProgressPhase::CopyingArchive, "", "Copying file..."},
        // A stored name, a path, then progress within the current file.
        {ProgressPhase::Entry, "docs\\caf\xE9.txt", "File: docs\\caf\xC3\xA9.txt"},
        {ProgressPhase::Entry, "/home/u/caf\xC3\xA9.txt", "File: /home/u/caf\xC3\xA9.txt"},
        {ProgressPhase::Entry, "", "File: /home/u/caf\xC3\xA9.txt"},
        // Entries named like the phases are files like any other.
        {ProgressPhase::Entry, "$GeneratingKey$", "File: $GeneratingKey$"},
        {ProgressPhase::Entry, "$Cancel$", "File: $Cancel$"},
        {ProgressPhase::Entry, "$CopyingArchive", "File: $CopyingArchive"},
        {ProgressPhase::Entry, "$ProcessingArchive$", "File: $ProcessingArchive$"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(bridge.OnProgress(ProgressEvent{row.phase, row.entry, 421, 0, 0}));
        const auto progress = ui.Of(Kind::Progress);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().text, row.action) << row.entry;
        EXPECT_EQ(progress.back().permille, 421);
    }
    ui.cancelAtProgress = 1;
    EXPECT_FALSE(bridge.OnProgress(ProgressEvent{ProgressPhase::Entry, "", 500, 5, 10}));
    EXPECT_TRUE(cancel.Cancelled());
}

TEST_F(ControllerTest, OverwriteQuestionAnswers) {
    const CancellationToken cancel;
    UserInterfaceObserver observer(ui, texts);
    // Without a window: yes to all, nobody asked.
    EngineBridge quiet(observer, InteractionPolicy::YesToAll, cancel);
    EXPECT_EQ(quiet.AskOverwrite(OverwriteQuestion{"a.txt"}), OverwriteAnswer::YesToAll);
    EXPECT_TRUE(ui.Of(Kind::Overwrite).empty());

    EngineBridge asking(observer, InteractionPolicy::AskUser, cancel);
    ui.answers = {Answer::Yes, Answer::No, Answer::YesToAll, Answer::Cancel};
    EXPECT_EQ(asking.AskOverwrite(OverwriteQuestion{"a.txt"}), OverwriteAnswer::Yes);
    EXPECT_EQ(asking.AskOverwrite(OverwriteQuestion{"b.txt"}), OverwriteAnswer::No);
    EXPECT_EQ(asking.AskOverwrite(OverwriteQuestion{"c.txt"}), OverwriteAnswer::YesToAll);
    EXPECT_EQ(asking.AskOverwrite(OverwriteQuestion{"d.txt"}), OverwriteAnswer::Stop);
    ASSERT_EQ(ui.Of(Kind::Overwrite).size(), 4u);
    EXPECT_EQ(ui.Of(Kind::Overwrite)[1].text, "b.txt");
    // A stored name is shown as UTF-8.
    ui.answers = {Answer::Yes};
    EXPECT_EQ(asking.AskOverwrite(OverwriteQuestion{"caf\xE9.txt"}), OverwriteAnswer::Yes);
    EXPECT_EQ(ui.Of(Kind::Overwrite).back().text, "caf\xC3\xA9.txt");
    EXPECT_TRUE(Messages().empty());
}

// Files named like the progress phases travel through an encryption and a decryption as files:
// each shows as the file line, and each phase text appears only for the phase itself.
TEST_F(ControllerTest, FilesNamedLikePhasesShowAsFiles) {
    const std::vector<std::string> names = {"$GeneratingKey$", "$ProcessingArchive$",
                                            "$CopyingArchive", "$Cancel$"};
    std::vector<std::string> relatives;
    for (const std::string& name : names) {
        tree.File("in/" + name, "content of " + name);
        relatives.push_back("in/" + name);
    }
    const std::string archive = tree.Path("phases.ivc");
    const std::string back = tree.Path("back");
    ASSERT_EQ(Encrypt(archive, "pw", relatives), 0);
    ASSERT_EQ(ctl.DecryptArchive(archive, "pw", back, {}), 0);

    std::vector<std::string> actions;
    for (const auto& call : ui.Of(Kind::Progress)) actions.push_back(call.text);
    auto count = [&](const std::string& text) {
        return std::count(actions.begin(), actions.end(), text);
    };
    const struct {
        std::string action;
        long times;
    } rows[] = {
        // Encryption: the key is made once; decryption: the archive is processed once.
        {"Generating key for encryption...", 1},
        {"Processing archive...", 1},
        {"Copying file...", 0},
        {"Cancelling...", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(count(row.action), row.times) << row.action;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadWhole(back + "/" + name), "content of " + name);
        EXPECT_GE(count("File: " + tree.Path("in/" + name)), 1);  // added
        EXPECT_GE(count("File: " + back + "/" + name), 1);        // extracted
    }
}

TEST_F(ControllerTest, StatusMessages) {
    ctl.ShowStatusMessage(0);
    ctl.ShowStatusMessage(DTWERR_SC_CANCELLED);
    EXPECT_TRUE(ui.Of(Kind::Message).empty());
    EXPECT_EQ(ctl.FirstFailure(), DTWERR_SC_CANCELLED);

    ctl.ShowStatusMessage(DTWERR_SC_PASSWORD);
    ctl.ShowStatusMessage(DTWERR_SC_VERSION, "3.00");
    ctl.ShowStatusMessage(STATUS_COMMAND_LINE);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Wrong password!",
                              "The file cannot be opened by this version of Sealedchamber!\n"
                              "Version 3.00 should be used instead!",
                              "Function failed!"}));
    EXPECT_EQ(ui.Of(Kind::Message)[0].icon, Icon::Stop);

    doc.SetQuiet(true);
    ctl.ShowStatusMessage(DTWERR_SC_PASSWORD);
    EXPECT_EQ(ui.Of(Kind::Message).size(), 3u);
}

}  // namespace
}  // namespace sc::app
