// The work steps of the controller's operations: run on another thread, cancelled through the
// token, answering questions by the interaction policy, and never reaching the user interface.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/controller.h"
#include "app/core/interaction_policy.h"
#include "app/core/operation_observer.h"
#include "app/core/secure_delete.h"
#include "app/core/string_table.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_keys.h"
#include "engine/query_container.h"
#include "history/history_file.h"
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
using Kind = FakeUserInterface::Kind;

// A user interface that must not be reached: every call fails the test.
class UnreachableUi final : public UserInterface {
  public:
    void ShowMessage(std::string_view text, Icon) override { Fail("ShowMessage", text); }
    Answer Ask(std::string_view text, bool) override { return Fail("Ask", text); }
    Answer AskOverwrite(std::string_view name) override { return Fail("AskOverwrite", name); }
    Answer AskSecureDelete(std::string_view, std::string_view, std::string_view line,
                           std::string_view, bool) override {
        return Fail("AskSecureDelete", line);
    }
    bool Progress(const ProgressReport& report) override {
        Fail("Progress", report.action);
        return true;
    }
    void CloseProgress() override { Fail("CloseProgress", {}); }
    void DelayWait(int, std::string_view text) override { Fail("DelayWait", text); }
    void BeginWait() override { Fail("BeginWait", {}); }
    void EndWait() override { Fail("EndWait", {}); }
    bool AskOpenPassword(std::string_view archive, std::string&) override {
        Fail("AskOpenPassword", archive);
        return false;
    }
    bool AskDecrypt(std::string_view archive, DecryptRequest&) override {
        Fail("AskDecrypt", archive);
        return false;
    }
    bool AskDecryptTarget(std::string_view archive, DecryptRequest&) override {
        Fail("AskDecryptTarget", archive);
        return false;
    }
    bool AskSaveEncrypted(SaveRequest&) override {
        Fail("AskSaveEncrypted", {});
        return false;
    }
    bool AskAlgorithmNotice() override {
        Fail("AskAlgorithmNotice", {});
        return false;
    }
    bool AskHistoryPassword(HistoryPasswordRequest&) override {
        Fail("AskHistoryPassword", {});
        return false;
    }
    bool AskNewHistoryPassword(HistoryPasswordRequest&) override {
        Fail("AskNewHistoryPassword", {});
        return false;
    }

  private:
    static Answer Fail(const char* call, std::string_view text) {
        ADD_FAILURE() << "the user interface was reached: " << call << " \"" << text << '"';
        return Answer::Cancel;
    }
};

// Records what a work step reports; questions are answered from `answer`.
class RecordingObserver : public OperationObserver {
  public:
    std::vector<OperationPhase> phases;
    std::vector<std::string> entries;
    std::vector<OperationQuestion> questionKinds;  // subjects are not kept
    std::vector<std::string> questionSubjects;
    std::vector<std::string> messages;
    std::vector<int> waits;
    int progressEnds = 0;
    std::set<std::thread::id> threads;
    Answer answer = Answer::Yes;

    void OnProgress(const OperationProgress& progress) override {
        threads.insert(std::this_thread::get_id());
        phases.push_back(progress.phase);
        if (!progress.entry.empty()) entries.emplace_back(progress.entry);
    }
    void OnProgressEnd() override { ++progressEnds; }
    Answer OnQuestion(const OperationQuestion& question) override {
        questionKinds.push_back({question.kind, {}, question.offersYesToAll});
        questionSubjects.emplace_back(question.subject);
        return answer;
    }
    void OnMessage(std::string_view text, Icon) override { messages.emplace_back(text); }
    void OnDelayWait(int seconds, std::string_view) override { waits.push_back(seconds); }
};

// Holds the work at its first entry until the test thread has cancelled.
class CancellingObserver final : public RecordingObserver {
  public:
    explicit CancellingObserver(CancellationToken& cancel) : cancel_(cancel) {}

    void OnProgress(const OperationProgress& progress) override {
        RecordingObserver::OnProgress(progress);
        if (progress.phase != OperationPhase::Entry) return;
        std::unique_lock lock(mutex_);
        if (!reached_) {
            reached_ = true;
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return cancel_.Cancelled(); });
    }

    // On the test thread: waits until the work stands at an entry, then cancels it.
    void CancelAtFirstEntry() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
        cancel_.Cancel();
        changed_.notify_all();
    }

  private:
    CancellationToken& cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
};

// Relative paths of every file below `root`.
std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_directory()) out.insert(std::filesystem::relative(e.path(), root).string());
    }
    return out;
}

class OperationStepsTest : public ::testing::Test {
  protected:
    OperationStepsTest() {
        settings.logFile = tree.Path("history.log");
        doc.SetNoWindow(true);
    }

    // An archive of the given files (relative to the tree) made by the one-call operation.
    void MakeArchive(const std::string& archive, const std::vector<std::string>& files) {
        FakeUserInterface ui;
        ArchiveDocument maker(ui, texts);
        maker.SetNoWindow(true);
        Controller ctl(ui, texts, settings, maker);
        ArchiveEntryMap sources;
        for (const std::string& f : files) {
            ASSERT_EQ(maker.AddPath(sources, f, tree.Path(f), ENTRY_NEW), 0);
        }
        ASSERT_EQ(ctl.EncryptFiles(archive, "pw", {}, {}, sources, false, Algorithm::kAes256), 0);
    }

    EncryptionRequest NewArchive(const std::string& target, const std::vector<std::string>& files) {
        EncryptionRequest request;
        request.target = target;
        request.password = "pw";
        for (const std::string& f : files) {
            EXPECT_EQ(doc.AddPath(request.entries, f, tree.Path(f), ENTRY_NEW), 0);
        }
        return request;
    }

    DecryptionRequest Decryption(const std::string& archive, const std::string& folder,
                                 InteractionPolicy policy) {
        DecryptionRequest request;
        request.archive = archive;
        request.password = "pw";
        request.folder = folder;
        request.policy = policy;
        return request;
    }

    HiveFiles hives;
    TempTree tree;
    StringTable texts;
    AppSettings settings;
    UnreachableUi unreachable;
    ArchiveDocument doc{unreachable, texts};
    Controller ctl{unreachable, texts, settings, doc};
};

TEST_F(OperationStepsTest, CancelledFromAnotherThreadTheWorkLeavesNothingHalfDone) {
    tree.File("in/a.bin", RandomBytes(600 * 1024, 1));
    tree.File("in/b.bin", RandomBytes(600 * 1024, 2));
    tree.File("in/c.bin", RandomBytes(600 * 1024, 3));
    const std::string existing = tree.Path("old.ivc");
    MakeArchive(existing, {"in/a.bin"});
    const std::string existingBytes = ReadWhole(existing);
    const std::set<std::string> before = FilesBelow(tree.Root());

    struct Row {
        const char* name;
        std::function<Status(const CancellationToken&, OperationObserver&)> run;
    };
    const Row rows[] = {
        {"new archive",
         [&](const CancellationToken& cancel, OperationObserver& observer) {
             const EncryptionRequest request =
                 NewArchive(tree.Path("new.ivc"), {"in/a.bin", "in/b.bin", "in/c.bin"});
             return ctl.RunEncryption(request, observer, cancel);
         }},
        {"added to an existing archive",
         [&](const CancellationToken& cancel, OperationObserver& observer) {
             EncryptionRequest request = NewArchive(existing, {"in/b.bin", "in/c.bin"});
             request.createNew = false;
             return ctl.RunEncryption(request, observer, cancel);
         }},
        {"decryption",
         [&](const CancellationToken& cancel, OperationObserver& observer) {
             return ctl.RunDecryption(
                 Decryption(existing, tree.Path("out"), InteractionPolicy::YesToAll), observer,
                 cancel);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CancellationToken cancel;
        CancellingObserver observer(cancel);
        Status status = -1;
        std::thread worker([&] { status = row.run(cancel, observer); });
        const std::thread::id workerId = worker.get_id();
        observer.CancelAtFirstEntry();
        worker.join();

        EXPECT_EQ(status, DTWERR_SC_CANCELLED);
        EXPECT_EQ(observer.threads, (std::set<std::thread::id>{workerId}));
        EXPECT_GE(observer.progressEnds, 1);
        EXPECT_TRUE(observer.messages.empty());
        // No archive, no extracted file, no temporary file; the existing archive untouched.
        EXPECT_EQ(FilesBelow(tree.Root()), before);
        EXPECT_TRUE(ReadWhole(existing) == existingBytes) << "the existing archive changed";
    }
}

TEST_F(OperationStepsTest, EachPolicyAnswersTheOverwriteQuestion) {
    tree.File("in/a.txt", "from the archive");
    const std::string archive = tree.Path("x.ivc");
    MakeArchive(archive, {"in/a.txt"});
    const std::string target = tree.Path("out/in/a.txt");

    struct Row {
        InteractionPolicy policy;
        bool asksUser;
        Status status;
        const char* content;  // of the existing file afterwards
    };
    const Row rows[] = {
        {InteractionPolicy::AskUser, true, 0, "from the archive"},
        {InteractionPolicy::YesToAll, false, 0, "from the archive"},
        {InteractionPolicy::NeverOverwrite, false, 0, "already here"},
        {InteractionPolicy::Fail, false, DTWERR_SC_EXISTS, "already here"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.policy));
        tree.File("out/in/a.txt", "already here");
        FakeUserInterface ui;
        ui.answers = {Answer::Yes};
        ArchiveDocument document(ui, texts);
        Controller controller(ui, texts, settings, document);
        CancellationToken cancel;
        UserInterfaceObserver observer(ui, texts, &cancel);

        const Status status = controller.RunDecryption(
            Decryption(archive, tree.Path("out"), row.policy), observer, cancel);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(ReadWhole(target), row.content);
        const auto asked = ui.Of(Kind::Overwrite);
        if (row.asksUser) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, target);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        if (row.policy == InteractionPolicy::Fail) {
            EXPECT_EQ(controller.StatusArgument(), target);
        }
    }
}

TEST_F(OperationStepsTest, EachPolicyAnswersTheSecureDeleteQuestions) {
    struct Row {
        InteractionPolicy policy;
        std::vector<QuestionKind> asked;  // of the observer
        Status status;
        bool wiped;
    };
    const Row rows[] = {
        {InteractionPolicy::AskUser,
         {QuestionKind::ConfirmDelete, QuestionKind::DeleteReadOnly},
         0,
         true},
        {InteractionPolicy::YesToAll, {}, 0, true},
        {InteractionPolicy::NeverOverwrite, {}, 0, true},
        {InteractionPolicy::Fail, {}, DTWERR_SC_CANCELLED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.policy));
        const std::string file = tree.File("dir/locked.txt", "secret");
        ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
        ArchiveEntryMap files;
        ASSERT_EQ(doc.AddPath(files, "dir", tree.Path("dir"), ENTRY_NEW), 0);
        std::vector<std::string> fullPaths{tree.Path("dir")};

        RecordingObserver observer;
        CancellationToken cancel;
        SecureDeleteDriver driver(observer, texts, 1, row.policy, cancel);
        driver.SetCopyOnWriteQuery([](const std::string&) { return false; });
        EXPECT_EQ(driver.WipeFiles(files, fullPaths), row.status);

        std::vector<QuestionKind> asked;
        for (const OperationQuestion& q : observer.questionKinds) asked.push_back(q.kind);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(tree.Exists("dir/locked.txt"), !row.wiped);
        EXPECT_EQ(observer.progressEnds, 1);
    }
}

TEST_F(OperationStepsTest, WorkStepsReportToTheObserverOnly) {
    tree.File("in/a.txt", "A");
    tree.File("in/b.txt", "B");
    settings.logFile = tree.Path("history.log");

    // A new archive whose sources are wiped and which is recorded in the password history.
    RecordingObserver observer;
    CancellationToken cancel;
    EncryptionRequest request = NewArchive(tree.Path("x.ivc"), {"in/a.txt", "in/b.txt"});
    request.deleteSources = true;
    request.recordHistory = true;
    request.historyFile = settings.HistoryFilePath(texts);
    request.historyPassword = "hist";
    request.comment = "note";
    request.policy = InteractionPolicy::AskUser;
    ASSERT_EQ(ctl.RunEncryption(request, observer, cancel), 0);
    EXPECT_FALSE(tree.Exists("in/a.txt"));
    EXPECT_FALSE(tree.Exists("in/b.txt"));
    std::vector<history::HistoryEntry> list;
    ASSERT_EQ(history::Read(request.historyFile.c_str(), "hist", list), 0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(observer.entries.back(), tree.Path("in/b.txt"));
    EXPECT_EQ(observer.phases.back(), OperationPhase::Wiping);

    // A wrong password: its wait goes to the observer.
    observer = {};
    EXPECT_EQ(ctl.RunDecryption(
                  [&] {
                      DecryptionRequest wrong = Decryption(tree.Path("x.ivc"), tree.Path("out"),
                                                           InteractionPolicy::AskUser);
                      wrong.password = "wrong";
                      return wrong;
                  }(),
                  observer, cancel),
              DTWERR_SC_PASSWORD);
    EXPECT_EQ(observer.waits, (std::vector<int>{2}));

    // The overwrite question goes to the observer under AskUser; the decrypted archive is wiped.
    tree.File("out/in/a.txt", "already here");
    observer = {};
    observer.answer = Answer::No;
    DecryptionRequest decryption =
        Decryption(tree.Path("x.ivc"), tree.Path("out"), InteractionPolicy::AskUser);
    decryption.deleteAfter = true;
    EXPECT_EQ(ctl.RunDecryption(decryption, observer, cancel), 0);
    ASSERT_EQ(observer.questionSubjects, (std::vector<std::string>{tree.Path("out/in/a.txt")}));
    EXPECT_EQ(observer.questionKinds[0].kind, QuestionKind::Overwrite);
    EXPECT_EQ(ReadWhole(tree.Path("out/in/a.txt")), "already here");
    EXPECT_EQ(ReadWhole(tree.Path("out/in/b.txt")), "B");
    // An entry was kept back, so the archive is not wiped; the observer is told why.
    EXPECT_TRUE(tree.Exists("x.ivc"));
    EXPECT_EQ(observer.messages.size(), 1u);
}

}  // namespace
}  // namespace sc::app
