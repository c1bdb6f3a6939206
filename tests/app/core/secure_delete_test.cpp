#include "app/core/secure_delete.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core/archive_document.h"
#include "app/core/extra_texts.h"
#include "app/core/status_text.h"
#include "app/core/string_table.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using test::TempTree;
using testing::FakeUserInterface;
using Kind = FakeUserInterface::Kind;

struct ProgressLog : EngineObserver {
    std::vector<std::pair<std::string, int>> reports;
    int cancelAt = 0;  // 1-based call that answers "cancel"; 0: never

    bool OnProgress(const ProgressEvent& event) override {
        EXPECT_EQ(event.phase, ProgressPhase::Entry);  // a wipe has no phases of its own
        reports.emplace_back(event.entry, event.permille);
        return cancelAt == 0 || static_cast<int>(reports.size()) < cancelAt;
    }
};

class SecureDeleteTest : public ::testing::Test {
  protected:
    SecureDeleteDriver Driver(bool noWindow) {
        SecureDeleteDriver d(ui, texts, 1, noWindow, &progress);
        d.SetCopyOnWriteQuery([](const std::string&) { return false; });
        return d;
    }
    // The folder expanded as the command line does it.
    ArchiveEntryMap Expand(const std::string& relative) {
        ArchiveEntryMap map;
        FakeUserInterface quiet;
        ArchiveDocument doc(quiet, texts);
        EXPECT_EQ(doc.AddPath(map, relative, tree.Path(relative), ENTRY_NEW), DTWERR_OK);
        return map;
    }
    ArchiveEntry Recorded(const std::string& path, int status = ENTRY_NEW) {
        ArchiveEntryMap map;
        FakeUserInterface quiet;
        ArchiveDocument doc(quiet, texts);
        EXPECT_EQ(doc.AddPath(map, "f", path, status), DTWERR_OK);
        return map.begin()->second;
    }
    void ReadOnly(const std::string& relative) {
        ASSERT_EQ(::chmod(tree.Path(relative).c_str(), 0400), 0);
    }

    StringTable texts;
    FakeUserInterface ui;
    ProgressLog progress;
    TempTree tree;
};

TEST_F(SecureDeleteTest, YesToAllConfirmsTheRestAndTheEmptiedFolderGoes) {
    tree.File("dir/f1");
    tree.File("dir/f2");
    tree.File("dir/sub/f3");
    tree.Folder("dir/empty");
    std::vector<std::string> fullPaths{tree.Path("dir")};
    ui.answers = {Answer::YesToAll};
    EXPECT_EQ(Driver(false).WipeFiles(Expand("dir"), fullPaths), DTWERR_OK);

    const auto asked = ui.Of(Kind::SecureDelete);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "File: " + tree.Path("dir/f1"));
    EXPECT_TRUE(asked[0].option);  // more files follow
    EXPECT_FALSE(tree.Exists("dir"));
    EXPECT_TRUE(fullPaths.empty());
    EXPECT_EQ(ui.Of(Kind::CloseProgress).size(), 1u);
    ASSERT_EQ(progress.reports.size(), 3u);
    EXPECT_EQ(progress.reports[0], std::make_pair(tree.Path("dir/f1"), 0));
    EXPECT_EQ(progress.reports[1].second, 330);
    EXPECT_EQ(progress.reports[2].second, 660);
}

TEST_F(SecureDeleteTest, ReadOnlyFileAsksEvenAfterYesToAll) {
    struct Case {
        const char* what;
        std::deque<Answer> answers;
        bool secondWiped;
        Status result;
        std::size_t continueQuestions;
    };
    const Case cases[] = {
        {"yes", {Answer::YesToAll, Answer::Yes}, true, DTWERR_OK, 0},
        {"no, then go on",
         {Answer::YesToAll, Answer::No, Answer::Yes},
         false,
         DTWERR_SC_READ_ONLY,
         1},
        {"no, then stop",
         {Answer::YesToAll, Answer::No, Answer::No},
         false,
         DTWERR_SC_CANCELLED,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.calls.clear();
        tree.File("d/1");
        tree.File("d/2");
        tree.File("d/3");
        ReadOnly("d/2");
        std::vector<std::string> fullPaths;
        ui.answers = c.answers;
        EXPECT_EQ(Driver(false).WipeFiles(Expand("d"), fullPaths), c.result);

        const auto asked = ui.Of(Kind::SecureDelete);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].text, texts.Format(61327, tree.Path("d/2")));
        EXPECT_TRUE(asked[1].option);
        EXPECT_FALSE(tree.Exists("d/1"));
        EXPECT_EQ(tree.Exists("d/2"), !c.secondWiped);
        EXPECT_EQ(tree.Exists("d/3"), c.result == DTWERR_SC_CANCELLED);
        const auto questions = ui.Of(Kind::Ask);
        ASSERT_EQ(questions.size(), c.continueQuestions);
        if (!questions.empty()) {
            EXPECT_EQ(questions[0].text, texts.Format(61293, tree.Path("d/2")));
        }
        ::chmod(tree.Path("d/2").c_str(), 0600);
        std::filesystem::remove_all(tree.Path("d"));
    }
}

TEST_F(SecureDeleteTest, SingleReadOnlyFileRefusedShowsItsName) {
    const std::string p = tree.File("only");
    ReadOnly("only");
    ArchiveEntryMap files;
    files["only"] = Recorded(p);
    std::vector<std::string> fullPaths{p};
    ui.answers = {Answer::Yes, Answer::No};
    EXPECT_EQ(Driver(false).WipeFiles(files, fullPaths), DTWERR_SC_READ_ONLY);

    const auto asked = ui.Of(Kind::SecureDelete);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].option);  // no Yes to All for the only file
    EXPECT_FALSE(asked[1].option);
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The file " + p + " is marked as read only.");
    EXPECT_EQ(messages[0].icon, Icon::Stop);
    EXPECT_TRUE(tree.Exists("only"));
}

TEST_F(SecureDeleteTest, CancelDuringTheSecondFileStillAsksAboutIt) {
    tree.File("c/1");
    tree.File("c/2");
    tree.File("c/3");
    std::vector<std::string> fullPaths{tree.Path("c")};
    progress.cancelAt = 2;
    ui.answers = {Answer::YesToAll, Answer::Yes};
    EXPECT_EQ(Driver(false).WipeFiles(Expand("c"), fullPaths), DTWERR_SC_CANCELLED);

    const auto asked = ui.Of(Kind::SecureDelete);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "File: " + tree.Path("c/2"));
    EXPECT_FALSE(tree.Exists("c/1"));
    EXPECT_FALSE(tree.Exists("c/2"));
    EXPECT_TRUE(tree.Exists("c/3"));
    EXPECT_EQ(progress.reports.size(), 2u);
    EXPECT_TRUE(tree.Exists("c"));  // still holds the third file
}

TEST_F(SecureDeleteTest, FolderKeepingASkippedFileStaysWithItsChain) {
    tree.File("t/top");
    tree.File("t/x/y/keep");
    tree.File("t/z/w");
    tree.Folder("t/x/empty");
    std::vector<std::string> fullPaths{tree.Path("t")};
    ui.answers = {Answer::Yes, Answer::No, Answer::Yes};
    EXPECT_EQ(Driver(false).WipeFiles(Expand("t"), fullPaths), DTWERR_OK);
    EXPECT_TRUE(tree.Exists("t/x/y/keep"));
    EXPECT_FALSE(tree.Exists("t/top"));
    EXPECT_FALSE(tree.Exists("t/z"));
    EXPECT_FALSE(tree.Exists("t/x/empty"));
}

TEST_F(SecureDeleteTest, WithoutAWindowNothingIsAskedAndFailuresAreReported) {
    tree.File("n/a");
    tree.File("n/b-target");
    tree.File("n/c");
    ReadOnly("n/c");
    ArchiveEntryMap files = Expand("n");
    // A link in place of a file: never wiped through (its target stays).
    files["n\\b-link"] = Recorded(tree.Link("n/b-link", tree.Path("n/b-target")));
    files.erase("n\\b-target");
    std::vector<std::string> fullPaths{tree.Path("n")};
    EXPECT_EQ(Driver(true).WipeFiles(files, fullPaths), DTWERR_OPEN);

    EXPECT_TRUE(ui.Of(Kind::SecureDelete).empty());
    EXPECT_TRUE(ui.Of(Kind::Ask).empty());
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExtraText(texts, kTextCannotWipe, tree.Path("n/b-link")));
    EXPECT_FALSE(tree.Exists("n/a"));
    EXPECT_TRUE(tree.Exists("n/b-target"));
    EXPECT_FALSE(tree.Exists("n/c"));  // read-only, wiped all the same
}

TEST_F(SecureDeleteTest, FilesBehindAFolderLinkAreNotWiped) {
    tree.File("w/real");
    const std::string outside = tree.File("outside/o");
    tree.Link("w/lnk", tree.Path("outside"));
    ArchiveEntryMap files = Expand("w");
    ASSERT_EQ(files.count("w\\lnk\\o"), 1u);
    std::vector<std::string> fullPaths{tree.Path("w")};
    EXPECT_EQ(Driver(true).WipeFiles(files, fullPaths), DTWERR_OPEN);
    EXPECT_TRUE(tree.Exists("outside/o"));
    EXPECT_FALSE(tree.Exists("w/real"));
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExtraText(texts, kTextThroughLinkLast, tree.Path("w/lnk/o")));
}

TEST_F(SecureDeleteTest, CopyOnWriteNoticeOncePerRun) {
    tree.File("cow/1");
    tree.File("cow/2");
    std::vector<std::string> fullPaths;
    SecureDeleteDriver d(ui, texts, 1, true);
    std::vector<std::string> asked;
    d.SetCopyOnWriteQuery([&](const std::string& p) {
        asked.push_back(p);
        return true;
    });
    EXPECT_EQ(d.WipeFiles(Expand("cow"), fullPaths), DTWERR_OK);
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExtraText(texts, kTextCopyOnWrite, tree.Path("cow/1")));
    EXPECT_EQ(messages[0].icon, Icon::Information);
    EXPECT_FALSE(tree.Exists("cow/2"));
    // The real test knows the file system the tests run on is not one of them.
    EXPECT_FALSE(IsCopyOnWriteFileSystem("/proc"));
}

TEST_F(SecureDeleteTest, DeleteNewSourcesWipesOnlyNewEntries) {
    ArchiveEntryMap written;
    written["new"] = Recorded(tree.File("new"));
    written["stored"] = Recorded(tree.File("stored"), ENTRY_STORED);
    written["replace"] = Recorded(tree.File("replace"), ENTRY_REPLACE);
    written["removed"] = Recorded(tree.File("removed"), ENTRY_REMOVED);
    const std::string archive = tree.File("out.ivc");
    written["out.ivc"] = Recorded(archive);  // the archive as its own source
    EXPECT_EQ(Driver(false).DeleteNewSources(written, archive), DTWERR_OK);

    EXPECT_FALSE(tree.Exists("new"));
    for (const char* kept : {"stored", "replace", "removed", "out.ivc"}) {
        EXPECT_TRUE(tree.Exists(kept)) << kept;
    }
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0],
              std::make_pair("Securely deleting '" + tree.Path("new") + "'.", 1000));
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(SecureDeleteTest, DeleteNewSourcesLeavesAChangedFile) {
    struct Case {
        const char* what;
        bool noWindow;
        std::deque<Answer> answers;
        Status result;
        bool laterWiped;
    };
    const Case cases[] = {
        {"go on", false, {Answer::Yes}, STATUS_DELETE_SOURCE, true},
        {"stop", false, {Answer::No}, DTWERR_SC_CANCELLED, false},
        {"no window", true, {}, STATUS_DELETE_SOURCE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.calls.clear();
        ArchiveEntryMap written;
        written["a-grown"] = Recorded(tree.File("a-grown", "short"));
        written["b-touched"] = Recorded(tree.File("b-touched", "same"));
        written["c-later"] = Recorded(tree.File("c-later"));
        tree.File("a-grown", "much longer now");
        // Same size, another day.
        const timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path("b-touched").c_str(), times, 0), 0);
        ui.answers = c.answers;
        EXPECT_EQ(Driver(c.noWindow).DeleteNewSources(written, tree.Path("x.ivc")), c.result);

        EXPECT_TRUE(tree.Exists("a-grown"));
        EXPECT_EQ(tree.Exists("b-touched"), true);
        EXPECT_EQ(tree.Exists("c-later"), !c.laterWiped);
        const std::string grown = tree.Path("a-grown");
        if (c.noWindow) {
            const auto messages = ui.Of(Kind::Message);
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0].text, ExtraText(texts, kTextSourceChangedLast, grown));
            EXPECT_TRUE(ui.Of(Kind::Ask).empty());
        } else {
            const auto asks = ui.Of(Kind::Ask);
            ASSERT_GE(asks.size(), 1u);
            EXPECT_EQ(asks[0].text, ExtraText(texts, kTextSourceChanged, grown));
            EXPECT_EQ(asks.size(), c.result == DTWERR_SC_CANCELLED ? 1u : 2u);
        }
    }
}

TEST_F(SecureDeleteTest, DeleteNewSourcesReadOnlyFiles) {
    struct Case {
        const char* what;
        std::deque<Answer> answers;
        Status result;
        bool firstWiped;
        bool secondWiped;
        std::size_t questions;
    };
    const Case cases[] = {
        {"yes to all", {Answer::YesToAll}, DTWERR_OK, true, true, 1},
        {"no skips, yes", {Answer::No, Answer::Yes}, DTWERR_OK, false, true, 2},
        {"cancel", {Answer::Cancel}, DTWERR_SC_CANCELLED, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.calls.clear();
        ArchiveEntryMap written;
        written["r1"] = Recorded(tree.File("r1"));
        written["r2"] = Recorded(tree.File("r2"));
        ReadOnly("r1");
        ReadOnly("r2");
        ui.answers = c.answers;
        EXPECT_EQ(Driver(false).DeleteNewSources(written, tree.Path("x.ivc")), c.result);
        EXPECT_EQ(tree.Exists("r1"), !c.firstWiped);
        EXPECT_EQ(tree.Exists("r2"), !c.secondWiped);
        const auto asked = ui.Of(Kind::SecureDelete);
        ASSERT_EQ(asked.size(), c.questions);
        EXPECT_EQ(asked[0].text, texts.Format(61327, tree.Path("r1")));
        EXPECT_TRUE(asked[0].option);
        EXPECT_TRUE(ui.Of(Kind::Ask).empty());
        for (const char* f : {"r1", "r2"}) {
            ::chmod(tree.Path(f).c_str(), 0600);
            std::filesystem::remove(tree.Path(f));
        }
    }
}

TEST_F(SecureDeleteTest, DeleteNewSourcesMissingFileAsksToGoOn) {
    ArchiveEntryMap written;
    written["gone"] = Recorded(tree.File("gone"));
    written["next"] = Recorded(tree.File("next"));
    std::filesystem::remove(tree.Path("gone"));
    ui.answers = {Answer::Cancel};
    EXPECT_EQ(Driver(false).DeleteNewSources(written, tree.Path("x.ivc")), DTWERR_SC_CANCELLED);
    ASSERT_EQ(ui.Of(Kind::Ask).size(), 1u);
    EXPECT_EQ(ui.Of(Kind::Ask)[0].text, texts.Format(61293, tree.Path("gone")));
    EXPECT_TRUE(tree.Exists("next"));
}

TEST_F(SecureDeleteTest, WipeArchiveAsksAboutAReadOnlyArchive) {
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        ui.calls.clear();
        const std::string archive = tree.File("a.ivc");
        ReadOnly("a.ivc");
        ui.answers = {answer};
        const Status expected = answer == Answer::Yes ? DTWERR_OK : STATUS_DELETE_SOURCE;
        EXPECT_EQ(Driver(false).WipeArchive(archive), expected);
        const auto asks = ui.Of(Kind::Ask);
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(asks[0].text, texts.Format(61326, archive));
        EXPECT_FALSE(asks[0].option);  // Yes / No
        EXPECT_EQ(tree.Exists("a.ivc"), answer == Answer::No);
    }
    EXPECT_EQ(Driver(true).WipeArchive(tree.Path("missing.ivc")), STATUS_DELETE_SOURCE);
}

TEST(RemoveEmptyFoldersTest, RemovesOnlyEmptyFoldersAndNeverFollowsLinks) {
    TempTree tree;
    tree.Folder("r/a/b/c");
    tree.File("r/keep/file");
    tree.Folder("elsewhere/empty");
    tree.Link("r/link", tree.Path("elsewhere"));
    RemoveEmptyFolders(tree.Path("r"));
    EXPECT_FALSE(tree.Exists("r/a"));
    EXPECT_TRUE(tree.Exists("r/keep/file"));
    EXPECT_TRUE(tree.Exists("r/link"));
    EXPECT_TRUE(tree.Exists("elsewhere/empty"));

    const std::string file = tree.File("plain");
    RemoveEmptyFolders(file);
    EXPECT_TRUE(tree.Exists("plain"));
}

}  // namespace
}  // namespace sc::app
