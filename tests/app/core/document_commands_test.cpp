#include "app/core/document_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/controller.h"
#include "app/core/status_text.h"
#include "app/core/string_table.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_keys.h"
#include "engine/entry_name.h"
#include "engine/password_delay.h"
#include "engine/query_container.h"
#include "tests/app/apptext_env.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using test::TempTree;
using testing::FakeUserInterface;
using testing::HiveFiles;
using Kind = FakeUserInterface::Kind;
constexpr auto& ReadWhole = test::ReadText;
constexpr auto& RandomBytes = test::RandomText;

std::vector<std::string> ArchiveNames(const std::string& archive, const char* password) {
    ScopedKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap entries;
    EXPECT_EQ(QueryArchiveInfo(archive, password, keys.slots, info, &entries), 0);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) names.push_back(EntryNameToUtf8(name));
    return names;
}

std::vector<std::string> DocumentNames(const ArchiveDocument& doc) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : doc.Entries()) names.push_back(EntryNameToUtf8(name));
    return names;
}

int StatusOf(const ArchiveDocument& doc, const std::string& name) {
    const auto found = doc.Entries().find(name);
    return found == doc.Entries().end() ? -1 : found->second.status;
}

// Runs the work on a thread of its own, as a window does, and cancels it at its first entry.
class CancellingRunner final : public WorkRunner {
  public:
    Status Run(const Work& work) override {
        CancellationToken cancel;
        Observer observer(cancel);
        Status status = 0;
        std::thread worker([&] { status = work(observer, cancel); });
        worker.join();
        reachedEntry = observer.reached;
        return status;
    }
    bool reachedEntry = false;

  private:
    struct Observer final : OperationObserver {
        explicit Observer(CancellationToken& c) : cancel(c) {}
        void OnProgress(const OperationProgress& p) override {
            if (p.phase == OperationPhase::Entry) {
                reached = true;
                cancel.Cancel();
            }
        }
        void OnProgressEnd() override {}
        Answer OnQuestion(const OperationQuestion&) override { return Answer::Cancel; }
        void OnMessage(std::string_view, Icon) override {}
        void OnDelayWait(int, std::string_view) override {}
        CancellationToken& cancel;
        bool reached = false;
    };
};

class DocumentCommandsTest : public ::testing::Test {
  protected:
    DocumentCommandsTest() {
        settings.logFile = tree.Path("history.log");
        ui.algorithmNotice = true;
        UseDialogPassword("pw");
    }

    DocumentCommandServices Services() {
        DocumentCommandServices s;
        s.sendMail = [this](const std::string& archive) {
            mailed.push_back(archive);
            return mailStatus;
        };
        s.buildSelfExtractor = [this](SelfExtractorBuilder&, ContentKeySlots&, EngineObserver*) {
            ++selfExtractorsBuilt;
            return selfExtractorStatus;
        };
        return s;
    }

    // The Save Encrypted dialog confirms with `password` and the target it proposes, or
    // `target` when given.
    void UseDialogPassword(const std::string& password, const std::string& target = {}) {
        ui.saveEncrypted = [password, target](SaveRequest& r) {
            r.password = r.confirmation = password;
            if (!target.empty()) r.target = target;
            return true;
        };
    }

    // Files of the tree dropped on the window (no questions).
    void DropFiles(const std::vector<std::string>& relatives) {
        std::vector<std::string> paths;
        for (const std::string& r : relatives) paths.push_back(tree.Path(r));
        ASSERT_EQ(cmds.Drop(paths), 0);
    }

    // A saved document at `archive` with the given files, password "pw".
    void SavedDocument(const std::string& archive, const std::vector<std::string>& relatives) {
        DropFiles(relatives);
        UseDialogPassword("pw", archive);
        ASSERT_EQ(cmds.Save(), 0);
        ASSERT_EQ(doc.Path(), archive);
        ui.calls.clear();
        ui.saveDialogs.clear();
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& c : ui.Of(Kind::Message)) out.push_back(c.text);
        return out;
    }

    HiveFiles hives;
    TempTree tree;
    FakeUserInterface ui;
    StringTable texts;
    AppSettings settings;
    ArchiveDocument doc{ui, texts};
    Controller ctl{ui, texts, settings, doc};
    std::vector<std::string> mailed;
    Status mailStatus = 0;
    int selfExtractorsBuilt = 0;
    Status selfExtractorStatus = 0;
    DocumentCommands cmds{ctl, doc, ui, texts, settings, nullptr, Services()};
};

// ---- save ---------------------------------------------------------------------------------

TEST_F(DocumentCommandsTest, SavingANewDocumentWritesTheArchiveAndCommitsTheEntries) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/sub/b.txt", "beta");
    DropFiles({"in/a.txt", "in/sub"});
    EXPECT_TRUE(doc.Changed());

    const SaveOutcome saved = cmds.SaveDocument({false, false, true, false});
    ASSERT_EQ(saved.status, 0);
    EXPECT_FALSE(saved.cancelled);
    // The AES-128 notice before the dialog, which proposes the document's default name.
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"notice", "save"}));
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].mode, SaveMode::Save);
    EXPECT_EQ(ui.saveDialogs[0].target, tree.Path("in/a.ivc"));
    EXPECT_EQ(saved.target, tree.Path("in/a.ivc"));

    EXPECT_EQ(ArchiveNames(saved.target, "pw"), (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
    EXPECT_EQ(doc.Path(), saved.target);
    EXPECT_EQ(doc.Password(), "pw");
    EXPECT_FALSE(doc.Changed());
    EXPECT_TRUE(doc.GetKeys().Filled());
    for (const auto& [name, entry] : doc.Entries()) EXPECT_EQ(entry.status, ENTRY_STORED) << name;
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DocumentCommandsTest, DecliningTheNoticeOrTheDialogSavesNothing) {
    tree.File("in/a.txt", "alpha");
    for (const bool atNotice : {true, false}) {
        SCOPED_TRACE(atNotice);
        DropFiles({"in/a.txt"});
        ui.algorithmNotice = !atNotice;
        ui.saveEncrypted = nullptr;
        const SaveOutcome saved = cmds.SaveDocument({false, false, true, false});
        EXPECT_TRUE(saved.cancelled);
        EXPECT_EQ(saved.status, 0);
        EXPECT_FALSE(tree.Exists("in/a.ivc"));
        EXPECT_TRUE(doc.Changed());
        EXPECT_TRUE(doc.Path().empty());
    }
}

TEST_F(DocumentCommandsTest, SavingAnOpenArchiveAppliesRemovalsAndAdditionsWithoutADialog) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/b.txt", "beta");
    tree.File("more/c.txt", "gamma");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt", "in/b.txt"});

    const std::vector<RemoveChange> removed = cmds.ToggleRemove({"a.txt"});
    ASSERT_EQ(removed.size(), 1u);
    DropFiles({"more/c.txt"});
    ASSERT_EQ(cmds.Save(), 0);
    EXPECT_TRUE(ui.Dialogs().empty());
    EXPECT_EQ(ArchiveNames(archive, "pw"), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(DocumentNames(doc), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_FALSE(doc.Changed());

    // Nothing changed: nothing to do, the archive is not touched.
    const std::string before = ReadWhole(archive);
    ASSERT_EQ(cmds.Save(), 0);
    EXPECT_EQ(ReadWhole(archive), before);
}

TEST_F(DocumentCommandsTest, SaveAsWritesACopyUnderTheNewPasswordAndFollowsIt) {
    tree.File("in/a.txt", "alpha");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt"});
    const std::string original = ReadWhole(archive);

    const std::string copy = tree.Path("copy.ivc");
    UseDialogPassword("new secret", copy);
    ASSERT_EQ(cmds.SaveAs(), 0);
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].mode, SaveMode::SaveAs);
    EXPECT_TRUE(ui.saveDialogs[0].password.empty());  // a new password is asked for

    EXPECT_EQ(ReadWhole(archive), original);
    EXPECT_EQ(ArchiveNames(copy, "new secret"), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(doc.Path(), copy);
    EXPECT_EQ(doc.Password(), "new secret");

    // The document's keys are those of the copy: the next save writes there without asking.
    tree.File("in/b.txt", "beta");
    DropFiles({"in/b.txt"});
    ui.saveEncrypted = nullptr;
    ASSERT_EQ(cmds.Save(), 0);
    EXPECT_EQ(ArchiveNames(copy, "new secret"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadWhole(archive), original);
}

TEST_F(DocumentCommandsTest, ACancelledSaveLeavesTheArchiveAsItWasAndKeepsThePendingChanges) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/big.bin", RandomBytes(1500 * 1024, 3));
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt"});
    const std::string before = ReadWhole(archive);

    CancellingRunner runner;
    DocumentCommands cancelling(ctl, doc, ui, texts, settings, &runner, Services());
    DropFiles({"in/big.bin"});
    for (const bool saveAs : {false, true}) {
        SCOPED_TRACE(saveAs);
        UseDialogPassword("other", tree.Path("copy.ivc"));
        const SaveOutcome saved = cancelling.SaveDocument({false, saveAs, true, false});
        EXPECT_TRUE(runner.reachedEntry);
        EXPECT_EQ(saved.status, DTWERR_SC_CANCELLED);
        EXPECT_TRUE(saved.cancelled);
        EXPECT_EQ(ReadWhole(archive), before);
        EXPECT_FALSE(tree.Exists("copy.ivc"));
        // The document still belongs to its archive and still holds the added file.
        EXPECT_EQ(doc.Path(), archive);
        EXPECT_EQ(doc.Password(), "pw");
        EXPECT_TRUE(doc.GetKeys().Filled());
        EXPECT_EQ(StatusOf(doc, "big.bin"), ENTRY_NEW);
        EXPECT_EQ(StatusOf(doc, "a.txt"), ENTRY_STORED);
        EXPECT_TRUE(doc.Changed());
        EXPECT_TRUE(Messages().empty());  // a cancellation is not reported
    }
    // The keys handed back still open the archive: the save goes through now.
    ASSERT_EQ(cmds.Save(), 0);
    EXPECT_EQ(ArchiveNames(archive, "pw"), (std::vector<std::string>{"a.txt", "big.bin"}));
}

TEST_F(DocumentCommandsTest, AFailedSaveReadsTheArchiveAgain) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/b.txt", "beta");
    const std::string archive = tree.Path("box.ivc");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool documentKept;  // else reset after the archive could not be read again
        std::size_t messages;
    };
    const Case cases[] = {
        {"a source vanished", [&] { std::filesystem::remove(tree.Path("in/b.txt")); }, true, 1},
        {"the archive vanished", [&] { std::filesystem::remove(archive); }, true, 1},
        {"the archive was replaced by junk", [&] { test::WriteText(archive, "not an archive"); },
         false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(archive);
        doc.Reset();
        tree.File("in/b.txt", "beta");
        SavedDocument(archive, {"in/a.txt"});
        DropFiles({"in/b.txt"});
        c.spoil();

        EXPECT_NE(cmds.Save(), 0);
        EXPECT_EQ(Messages().size(), c.messages);
        if (c.documentKept) {
            EXPECT_EQ(doc.Path(), archive);
            EXPECT_EQ(StatusOf(doc, "a.txt"), ENTRY_STORED);
            EXPECT_EQ(StatusOf(doc, "b.txt"), ENTRY_NEW);
            EXPECT_TRUE(doc.Changed());
        } else {
            EXPECT_TRUE(doc.Path().empty());
            EXPECT_TRUE(doc.Entries().empty());
        }
        ui.calls.clear();
    }
}

TEST_F(DocumentCommandsTest, ASelfExtractorIsAnnouncedAndTheDocumentReset) {
    tree.File("in/a.txt", "alpha");
    for (const Status built : {Status{0}, Status{STATUS_NO_SFX_STUB}}) {
        SCOPED_TRACE(built);
        ui.calls.clear();
        DropFiles({"in/a.txt"});
        doc.SetSelfExtractor(true);
        selfExtractorStatus = built;
        UseDialogPassword("pw", tree.Path("in/a.exe"));
        EXPECT_EQ(cmds.Save(), built);
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        if (built == 0) {
            EXPECT_EQ(messages[0], texts.Format(kTextSelfExtractorCreated, tree.Path("in/a.exe")));
            EXPECT_TRUE(doc.Entries().empty());
            EXPECT_TRUE(doc.Path().empty());
        } else {
            EXPECT_EQ(messages[0], StatusMessage(texts, STATUS_NO_SFX_STUB));
            EXPECT_EQ(StatusOf(doc, "a.txt"), ENTRY_NEW);
        }
    }
    EXPECT_EQ(selfExtractorsBuilt, 2);
}

TEST_F(DocumentCommandsTest, SendSavesThenMailsTheArchive) {
    tree.File("in/a.txt", "alpha");
    DropFiles({"in/a.txt"});
    ASSERT_EQ(cmds.Send(), 0);
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].mode, SaveMode::Send);
    EXPECT_EQ(mailed, (std::vector<std::string>{tree.Path("in/a.ivc")}));

    // An unchanged archive is mailed as it is; a failure of the mail program is shown.
    ui.saveDialogs.clear();
    mailStatus = STATUS_NO_MAIL_CLIENT;
    EXPECT_EQ(cmds.Send(), STATUS_NO_MAIL_CLIENT);
    EXPECT_TRUE(ui.saveDialogs.empty());
    EXPECT_EQ(mailed.size(), 2u);
    EXPECT_EQ(Messages(), (std::vector<std::string>{StatusMessage(texts, STATUS_NO_MAIL_CLIENT)}));

    // Nothing is mailed when the save is cancelled.
    tree.File("in/b.txt", "beta");
    DropFiles({"in/b.txt"});
    ui.saveEncrypted = nullptr;
    doc.SetPassword("");
    EXPECT_EQ(cmds.Send(), 0);
    EXPECT_EQ(mailed.size(), 2u);
}

// ---- new, close ---------------------------------------------------------------------------

TEST_F(DocumentCommandsTest, NewAndClosingTheWindowAskToSaveTheChanges) {
    tree.File("in/a.txt", "alpha");
    const std::string saveQuestion = texts.Text(kTextSaveChanges);
    struct Case {
        Answer answer;
        bool saved;
        bool reset;  // New gives an empty document; the window may close
    };
    for (const Case c : {Case{Answer::Yes, true, true}, Case{Answer::No, false, true},
                         Case{Answer::Cancel, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        for (const bool closeWindow : {false, true}) {
            SCOPED_TRACE(closeWindow);
            std::filesystem::remove(tree.Path("in/a.ivc"));
            doc.Reset();
            DropFiles({"in/a.txt"});
            ui.calls.clear();
            ui.answers = {c.answer};
            if (closeWindow) {
                EXPECT_EQ(cmds.CloseWindow(), c.reset);
            } else {
                EXPECT_EQ(cmds.New(), c.reset ? 0 : DTWERR_SC_CANCELLED);
                EXPECT_EQ(doc.Entries().empty(), c.reset);
            }
            const auto asked = ui.Of(Kind::Ask);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, saveQuestion);
            EXPECT_TRUE(asked[0].option);  // Yes / No / Cancel
            EXPECT_EQ(tree.Exists("in/a.ivc"), c.saved);
        }
    }
    // An unchanged document is not asked about.
    doc.Reset();
    ui.calls.clear();
    EXPECT_TRUE(cmds.CloseWindow());
    EXPECT_TRUE(ui.Of(Kind::Ask).empty());
}

// ---- open ---------------------------------------------------------------------------------

TEST_F(DocumentCommandsTest, OpenAsksForThePasswordUntilItIsRightAndCostsTheDelay) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/b.txt", "beta");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt", "in/b.txt"});
    doc.Reset();

    ui.openPasswords = {"wrong", "also wrong", "pw"};
    ASSERT_EQ(cmds.Open(archive), 0);
    EXPECT_EQ(ui.Dialogs(),
              (std::vector<std::string>{"open-password", "open-password", "open-password"}));
    const auto waits = ui.Of(Kind::Delay);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].permille, 2);  // seconds
    EXPECT_EQ(waits[1].permille, 5);
    EXPECT_EQ(waits[0].text, texts.Text(kTextWaitAfterFailure));
    EXPECT_EQ(DelayQuery(archive), 0);  // the record is gone after the right password

    EXPECT_EQ(doc.Path(), archive);
    EXPECT_EQ(doc.Password(), "pw");
    EXPECT_FALSE(doc.Changed());
    EXPECT_TRUE(doc.GetKeys().Filled());
    EXPECT_EQ(DocumentNames(doc), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DocumentCommandsTest, OpenServesAWaitLeftPendingEarlier) {
    tree.File("in/a.txt", "alpha");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt"});
    doc.Reset();
    (void)DelayRegisterFailure(archive);  // a wait cut short by ending the program

    ui.openPasswords = {"pw"};
    ASSERT_EQ(cmds.Open(archive), 0);
    const auto waits = ui.Of(Kind::Delay);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].text, texts.Text(kTextWaitPending));
    EXPECT_EQ(doc.Path(), archive);
}

TEST_F(DocumentCommandsTest, OpenWithoutAChoiceOrPasswordChangesNothingBeyondTheSave) {
    tree.File("in/a.txt", "alpha");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt"});

    // No file chosen: the document stays.
    EXPECT_EQ(cmds.Open(""), 0);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"open-path"}));
    EXPECT_EQ(doc.Path(), archive);

    // The chosen file's password dialog cancelled: the old document is already closed.
    ui.calls.clear();
    ui.openArchivePath = archive;
    EXPECT_EQ(cmds.Open(""), 0);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"open-path", "open-password"}));
    EXPECT_TRUE(doc.Path().empty());

    // Cancel at the save question: nothing is asked after it and the changes stay.
    tree.File("in/b.txt", "beta");
    DropFiles({"in/b.txt"});
    ui.calls.clear();
    ui.answers = {Answer::Cancel};
    EXPECT_EQ(cmds.Open(archive), 0);
    EXPECT_TRUE(ui.Dialogs().empty());
    EXPECT_EQ(StatusOf(doc, "b.txt"), ENTRY_NEW);
}

TEST_F(DocumentCommandsTest, OpenRefusesAForeignFileWithOneMessage) {
    const std::string junk = tree.File("junk.ivc", std::string(4096, 'j'));
    ui.openPasswords = {"pw", "pw"};
    const Status status = cmds.Open(junk);
    EXPECT_NE(status, 0);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"open-password"}));
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(doc.Path().empty());
}

TEST_F(DocumentCommandsTest, AnArchiveOfTheOlderFormatIsOfferedForDecryption) {
    const std::string legacy = std::string(SC_TEST_DATA) + "/legacy/v100.ivc";
    const std::string copy = tree.Path("v100.ivc");
    std::filesystem::copy_file(legacy, copy);
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        ui.calls.clear();
        ui.openPasswords = {"Sesame-2004"};
        ui.answers = {accept ? Answer::Yes : Answer::No};
        ui.decryptTarget = [this](DecryptRequest& r) {
            r.folder = tree.Path("old");
            return true;
        };
        ASSERT_EQ(cmds.Open(copy), 0);
        const auto asked = ui.Of(Kind::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, texts.Text(kTextDecryptOldArchive));
        EXPECT_TRUE(doc.Path().empty());  // never opened for editing
        EXPECT_EQ(tree.Exists("old/readme.txt"), accept);
    }
    EXPECT_EQ(ReadWhole(tree.Path("old/readme.txt")),
              ReadWhole(std::string(SC_TEST_DATA) + "/legacy/expected/v100/readme.txt"));
}

// ---- decrypt ------------------------------------------------------------------------------

TEST_F(DocumentCommandsTest, DecryptExtractsTheSelectionAndKeepsTheArchive) {
    tree.File("in/a.txt", "alpha");
    tree.File("in/b.txt", "beta");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt", "in/b.txt"});
    doc.SetDeleteSourceAfterDecryption(true);
    std::vector<std::string> typed = {"wrong", "pw"};
    ui.decrypt = [&](DecryptRequest& r) {
        EXPECT_FALSE(r.deleteAfter);  // a selection never deletes the archive
        r.password = typed.front();
        typed.erase(typed.begin());
        r.folder = tree.Path("out");
        r.deleteAfter = true;
        return true;
    };
    ASSERT_EQ(cmds.DecryptSelection({"b.txt"}), 0);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"decrypt", "decrypt"}));
    EXPECT_EQ(ui.Of(Kind::Delay).size(), 1u);
    EXPECT_FALSE(tree.Exists("out/a.txt"));
    EXPECT_EQ(ReadWhole(tree.Path("out/b.txt")), "beta");
    EXPECT_TRUE(tree.Exists("box.ivc"));

    // No selection: the whole archive, and the delete option holds.
    typed = {"pw"};
    ui.decrypt = [&](DecryptRequest& r) {
        EXPECT_TRUE(r.deleteAfter);
        r.password = "pw";
        r.folder = tree.Path("all");
        return true;
    };
    ASSERT_EQ(cmds.DecryptSelection({}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("all/a.txt")), "alpha");
    EXPECT_EQ(ReadWhole(tree.Path("all/b.txt")), "beta");
    EXPECT_FALSE(tree.Exists("box.ivc"));
}

// ---- adding, dropping, removing -----------------------------------------------------------

TEST_F(DocumentCommandsTest, TheChoosersAddFilesAndFoldersAsNewEntries) {
    tree.File("in/a.txt", "alpha");
    tree.File("tree/x/y.txt", "why");
    EXPECT_EQ(cmds.AddFiles(), 0);  // chooser cancelled
    EXPECT_TRUE(doc.Entries().empty());

    ui.addFiles = std::vector<std::string>{tree.Path("in/a.txt")};
    ui.addFolder = tree.Path("tree");
    ASSERT_EQ(cmds.AddFiles(), 0);
    ASSERT_EQ(cmds.AddDirectory(), 0);
    EXPECT_EQ(DocumentNames(doc), (std::vector<std::string>{"a.txt", "tree\\x\\y.txt"}));
    EXPECT_EQ(StatusOf(doc, "a.txt"), ENTRY_NEW);
    EXPECT_TRUE(doc.Changed());

    // A name the document has: the replace question; Yes on a stored entry replaces it.
    SavedDocument(tree.Path("box.ivc"), {});
    ui.answers = {Answer::Yes};
    ASSERT_EQ(cmds.AddFiles(), 0);
    ASSERT_EQ(ui.Of(Kind::Ask).size(), 1u);
    EXPECT_EQ(StatusOf(doc, "a.txt"), ENTRY_REPLACE);
}

TEST_F(DocumentCommandsTest, DroppedPathsAndTheArchiveQuestion) {
    tree.File("in/a.txt", "alpha");
    const std::string archive = tree.Path("box.ivc");
    SavedDocument(archive, {"in/a.txt"});
    doc.Reset();
    const std::string dropQuestion = texts.Format(kTextDropArchive, archive);

    struct Case {
        const char* what;
        std::vector<std::string> dropped;
        std::deque<Answer> answers;
        bool asked;
        std::vector<std::string> names;  // the document afterwards
        bool opened;
    };
    const Case cases[] = {
        {"archive, Yes adds it", {archive}, {Answer::Yes}, true, {"box.ivc"}, false},
        {"archive, No opens it", {archive}, {Answer::No}, true, {"a.txt"}, true},
        {"archive, Cancel", {archive}, {Answer::Cancel}, true, {}, false},
        {"archive with another file: both added",
         {archive, tree.Path("in/a.txt")},
         {},
         false,
         {"a.txt", "box.ivc"},
         false},
        {"an unreadable path, stop: nothing added",
         {tree.Path("in/a.txt"), tree.Path("missing.txt")},
         {Answer::No},
         false,
         {},
         false},
        {"an unreadable path, skip it",
         {tree.Path("in/a.txt"), tree.Path("missing.txt")},
         {Answer::Yes},
         false,
         {"a.txt"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.Reset();
        ui.calls.clear();
        ui.answers = c.answers;
        ui.openPasswords = {"pw"};
        (void)cmds.Drop(c.dropped);
        const auto asked = ui.Of(Kind::Ask);
        EXPECT_EQ(!asked.empty() && asked[0].text == dropQuestion, c.asked);
        EXPECT_EQ(DocumentNames(doc), c.names);
        EXPECT_EQ(doc.Path() == archive, c.opened);
    }
}

TEST_F(DocumentCommandsTest, RemoveTogglesStoredEntriesAndDropsNewOnes) {
    tree.File("in/stored.txt", "s");
    tree.File("in/other.txt", "o");
    tree.File("in/new.txt", "n");
    tree.File("elsewhere/stored.txt", "a longer replacement");
    SavedDocument(tree.Path("box.ivc"), {"in/stored.txt", "in/other.txt"});
    DropFiles({"in/new.txt"});
    ui.answers = {Answer::Yes};
    DropFiles({"elsewhere/stored.txt"});  // replaces the stored entry
    ASSERT_EQ(StatusOf(doc, "stored.txt"), ENTRY_REPLACE);
    doc.UpdateChanged(false);

    using A = RemoveChange::Action;
    struct Step {
        std::string name;
        A action;
        int status;  // afterwards; -1: gone
    };
    const Step steps[] = {
        {"stored.txt", A::RefreshRow, ENTRY_REMOVED},  // a replacing entry: the stored one goes
        {"stored.txt", A::RefreshRow, ENTRY_STORED},   // twice restores it
        {"other.txt", A::RefreshRow, ENTRY_REMOVED},
        {"new.txt", A::DeleteRow, -1},
        {"new.txt", A::Missing, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::vector<RemoveChange> changes = cmds.ToggleRemove({s.name});
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].name, s.name);
        EXPECT_EQ(changes[0].action, s.action);
        EXPECT_EQ(StatusOf(doc, s.name), s.status);
        if (s.action == A::RefreshRow) {
            EXPECT_EQ(changes[0].status, s.status);
        }
        EXPECT_TRUE(doc.Changed());
    }
    // The restored entry is the stored one again, with its stored size.
    EXPECT_EQ(doc.Entries().find("stored.txt")->second.size, 1u);
    EXPECT_TRUE(doc.Entries().find("stored.txt")->second.source.empty());

    // Several names at once, in order.
    const std::vector<RemoveChange> both = cmds.ToggleRemove({"other.txt", "stored.txt"});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].status, ENTRY_STORED);
    EXPECT_EQ(both[1].status, ENTRY_REMOVED);

    ASSERT_EQ(cmds.Save(), 0);
    EXPECT_EQ(ArchiveNames(tree.Path("box.ivc"), "pw"), (std::vector<std::string>{"other.txt"}));
}

// ---- enabling rules -----------------------------------------------------------------------

TEST(CommandEnabledTest, FollowsTheDocumentAndTheSelection) {
    FakeUserInterface ui;
    StringTable texts;
    ArchiveDocument doc(ui, texts);
    struct State {
        const char* what;
        bool titled;
        bool changed;
        std::size_t entries;
        std::size_t selected;
    };
    const State states[] = {
        {"empty untitled", false, false, 0, 0},
        {"untitled with entries", false, true, 2, 0},
        {"open archive, unchanged, one selected", true, false, 2, 1},
        {"open empty archive", true, false, 0, 0},
    };
    struct Row {
        Command command;
        bool enabled[4];
    };
    const Row rows[] = {
        {kCommandNew, {false, true, true, true}},
        {kCommandClose, {false, true, true, true}},
        {kCommandSave, {false, true, false, false}},
        {kCommandSaveAs, {false, true, true, false}},
        {kCommandSend, {false, true, true, false}},
        {kCommandSelectAll, {false, true, true, false}},
        {kCommandDecrypt, {false, false, true, false}},
        {kCommandRemove, {false, false, true, false}},
        {kCommandOpen, {true, true, true, true}},
        {kCommandAdd, {true, true, true, true}},
        {kCommandAddDirectory, {true, true, true, true}},
        {kCommandOptions, {true, true, true, true}},
        {kCommandExit, {true, true, true, true}},
    };
    for (std::size_t i = 0; i < std::size(states); ++i) {
        const State& s = states[i];
        SCOPED_TRACE(s.what);
        doc.Reset();
        doc.SetPath(s.titled ? "/tmp/some.ivc" : "");
        for (std::size_t e = 0; e < s.entries; ++e) {
            ArchiveEntry entry;
            entry.status = s.changed ? ENTRY_NEW : ENTRY_STORED;
            doc.Entries().emplace("f" + std::to_string(e), entry);
        }
        doc.UpdateChanged(s.changed);
        for (const Row& r : rows) {
            EXPECT_EQ(CommandEnabled(r.command, doc, s.selected), r.enabled[i]) << r.command;
        }
    }
}

}  // namespace
}  // namespace sc::app
