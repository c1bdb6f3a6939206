#include "app/core/viewing_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/app_status.h"
#include "app/core/archive_document.h"
#include "app/core/controller.h"
#include "app/core/document_commands.h"
#include "app/core/status_text.h"
#include "app/core/string_table.h"
#include "engine/archive_keys.h"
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
using testing::ScopedEnv;
using Kind = FakeUserInterface::Kind;
constexpr auto& ReadWhole = test::ReadText;

// Records the files handed to the desktop and answers with `result`.
class RecordingOpener final : public FileOpener {
  public:
    RecordingOpener(std::vector<std::string>& opened, OpenResult& result)
        : opened_(opened), result_(result) {}
    OpenResult Open(const std::string& path) override {
        opened_.push_back(path);
        return result_;
    }

  private:
    std::vector<std::string>& opened_;
    OpenResult& result_;
};

// Sets the file's modification time one minute into the past, as an edit would change it.
void Touch(const std::string& path, const std::string& content) {
    test::WriteText(path, content);
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    std::filesystem::last_write_time(path, when);
}

class ViewingCopiesTest : public ::testing::Test {
  protected:
    ViewingCopiesTest() {
        env.Set("XDG_RUNTIME_DIR", tree.Folder("runtime"));
        settings.logFile = tree.Path("history.log");
        // The document of an archive with a file at the top and one in a folder.
        tree.File("in/top.txt", "top");
        tree.File("in/docs/deep.txt", "deep");
        tree.File("new/fresh.txt", "fresh");
        ArchiveDocument maker(ui, texts);
        maker.SetNoWindow(true);
        Controller ctl(ui, texts, settings, maker);
        ArchiveEntryMap sources;
        EXPECT_EQ(maker.AddPath(sources, "top.txt", tree.Path("in/top.txt"), ENTRY_NEW), 0);
        EXPECT_EQ(maker.AddPath(sources, "docs", tree.Path("in/docs"), ENTRY_NEW), 0);
        EXPECT_EQ(ctl.EncryptFiles(archive, "pw", {}, {}, sources, false, Algorithm::kAes256), 0);

        ScopedKeySlots keys;
        ContainerInfo info{};
        ArchiveEntryMap entries;
        EXPECT_EQ(QueryArchiveInfo(archive, "pw", keys.slots, info, &entries), 0);
        doc.ReplaceEntries(entries);
        doc.SetPath(archive);
        doc.SetPassword("pw");
        ArchiveEntryMap added;
        EXPECT_EQ(doc.AddPath(added, "fresh.txt", tree.Path("new/fresh.txt"), ENTRY_NEW), 0);
        doc.Merge(added, true);
        ui.calls.clear();
    }

    std::unique_ptr<FileOpener> Opener() {
        return std::make_unique<RecordingOpener>(opened, openResult);
    }

    std::vector<std::string> SecureDeleteLines() const {
        std::vector<std::string> out;
        for (const auto& c : ui.Of(Kind::SecureDelete)) out.push_back(c.text);
        return out;
    }

    HiveFiles hives;
    ScopedEnv env;
    TempTree tree;
    FakeUserInterface ui;
    StringTable texts;
    AppSettings settings;
    ArchiveDocument doc{ui, texts};
    InlineWorkRunner runner{ui, texts};
    std::string archive = tree.Path("box.ivc");
    std::vector<std::string> opened;
    OpenResult openResult = OpenResult::Started;
};

TEST_F(ViewingCopiesTest, AStoredEntryIsExtractedIntoAPrivateFolderAndOpened) {
    ViewingCopies copies(texts, settings, Opener());
    ASSERT_EQ(copies.View(doc, "docs\\deep.txt", runner), 0);

    const std::string folder = copies.Folder();
    ASSERT_EQ(folder.rfind(tree.Path("runtime") + "/", 0), 0u) << folder;
    struct ::stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string copy = folder + "/docs/deep.txt";
    EXPECT_EQ(ReadWhole(copy), "deep");
    EXPECT_EQ(opened, (std::vector<std::string>{copy}));
    ASSERT_EQ(copies.Tracked().size(), 1u);
    EXPECT_EQ(copies.Tracked()[0].path, copy);
    EXPECT_TRUE(doc.GetKeys().Filled());  // the keys made for the extraction stay

    // A new entry is opened where it lies; nothing is extracted for it.
    ASSERT_EQ(copies.View(doc, "fresh.txt", runner), 0);
    EXPECT_EQ(opened.back(), tree.Path("new/fresh.txt"));
    EXPECT_EQ(copies.Tracked().size(), 1u);
}

TEST_F(ViewingCopiesTest, WithoutARuntimeFolderAFreshTemporaryFolderIsMade) {
    env.Unset("XDG_RUNTIME_DIR");
    env.Set("TMPDIR", tree.Folder("tmp"));
    ViewingCopies copies(texts, settings, Opener());
    ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
    EXPECT_EQ(copies.Folder().rfind(tree.Path("tmp") + "/", 0), 0u) << copies.Folder();
    struct ::stat st {};
    ASSERT_EQ(::stat(copies.Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ViewingCopiesTest, TheOpenersOutcomeBecomesTheStatus) {
    const struct {
        OpenResult result;
        Status status;
    } cases[] = {
        {OpenResult::Started, 0},
        {OpenResult::NoHandler, STATUS_NO_ASSOCIATION},
        {OpenResult::CannotStart, STATUS_VIEW_START},
    };
    ViewingCopies copies(texts, settings, Opener());
    for (const auto& c : cases) {
        openResult = c.result;
        EXPECT_EQ(OpenResultStatus(c.result), c.status);
        EXPECT_EQ(copies.View(doc, "top.txt", runner), c.status);
        EXPECT_EQ(copies.View(doc, "fresh.txt", runner), c.status);
    }
    EXPECT_EQ(opened.size(), 6u);
}

TEST_F(ViewingCopiesTest, TheWindowsViewCommandShowsWhatWentWrong) {
    Controller ctl(ui, texts, settings, doc);
    DocumentCommands cmds(ctl, doc, ui, texts, settings);
    ViewingCopies copies(texts, settings, Opener());
    openResult = OpenResult::NoHandler;
    EXPECT_EQ(cmds.ViewEntry("top.txt", copies), STATUS_NO_ASSOCIATION);
    // The archive is gone: the engine's status.
    std::filesystem::remove(archive);
    const Status missing = cmds.ViewEntry("docs\\deep.txt", copies);
    EXPECT_NE(missing, 0);
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, StatusMessage(texts, STATUS_NO_ASSOCIATION));
    EXPECT_EQ(messages[1].text, StatusMessage(texts, missing));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ViewingCopiesTest, ViewingAgainReplacesAnUnchangedCopyAndAsksAboutAChangedOne) {
    ViewingCopies copies(texts, settings, Opener());
    ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
    const std::string copy = copies.Folder() + "/top.txt";

    // Unchanged: replaced without a question.
    ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
    EXPECT_TRUE(ui.Of(Kind::Overwrite).empty());
    EXPECT_EQ(copies.Tracked().size(), 1u);

    // Changed, and the user keeps it: the copy stays as edited and is still asked about later.
    Touch(copy, "edited");
    ui.answers = {Answer::No};
    ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
    EXPECT_EQ(ui.Of(Kind::Overwrite).size(), 1u);
    EXPECT_EQ(ReadWhole(copy), "edited");
    ui.answers = {Answer::No};
    EXPECT_EQ(copies.CleanUp(ui), 0);
    EXPECT_EQ(SecureDeleteLines(), (std::vector<std::string>{texts.Format(61318, copy)}));
    EXPECT_EQ(ReadWhole(copy), "edited");
}

TEST_F(ViewingCopiesTest, CleanUpWipesTheCopiesAndAsksAboutChangedOnes) {
    struct Case {
        const char* what;
        bool topChanged;
        bool deepChanged;
        std::deque<Answer> answers;
        std::size_t questions;
        bool topKept;
        bool deepKept;
    };
    const Case cases[] = {
        {"nothing changed", false, false, {}, 0, false, false},
        {"changed, Yes", true, false, {Answer::Yes}, 1, false, false},
        {"changed, No", true, false, {Answer::No}, 1, true, false},
        {"changed first, Cancel keeps the rest", true, false, {Answer::Cancel}, 1, true, true},
        {"both changed, Yes to All asks once", true, true, {Answer::YesToAll}, 1, false, false},
        {"both changed, Yes then No", true, true, {Answer::Yes, Answer::No}, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.calls.clear();
        std::string folder;
        {
            ViewingCopies copies(texts, settings, Opener());
            ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
            ASSERT_EQ(copies.View(doc, "docs\\deep.txt", runner), 0);
            folder = copies.Folder();
            const std::string top = folder + "/top.txt";
            const std::string deep = folder + "/docs/deep.txt";
            if (c.topChanged) Touch(top, "edited top");
            if (c.deepChanged) Touch(deep, "edited deep");
            ui.answers = c.answers;

            EXPECT_EQ(copies.CleanUp(ui), 0);
            EXPECT_EQ(ui.Of(Kind::SecureDelete).size(), c.questions);
            for (const auto& q : ui.Of(Kind::SecureDelete)) EXPECT_TRUE(q.option);  // Yes to All
            EXPECT_EQ(std::filesystem::exists(top), c.topKept);
            EXPECT_EQ(std::filesystem::exists(deep), c.deepKept);
            // Emptied folders go, the private folder last.
            EXPECT_EQ(std::filesystem::exists(folder + "/docs"), c.deepKept);
            EXPECT_EQ(std::filesystem::exists(folder), c.topKept || c.deepKept);
            EXPECT_TRUE(copies.Tracked().empty());
            EXPECT_TRUE(ui.Of(Kind::Message).empty());
        }
        std::filesystem::remove_all(folder);
    }
}

TEST_F(ViewingCopiesTest, ACopyThatCannotBeWipedIsNamedAndTheOthersGoOn) {
    ViewingCopies copies(texts, settings, Opener());
    ASSERT_EQ(copies.View(doc, "top.txt", runner), 0);
    ASSERT_EQ(copies.View(doc, "docs\\deep.txt", runner), 0);
    const std::string top = copies.Folder() + "/top.txt";
    const std::string deep = copies.Folder() + "/docs/deep.txt";
    // The application replaced the file by a folder of that name.
    std::filesystem::remove(top);
    std::filesystem::create_directory(top);

    EXPECT_NE(copies.CleanUp(ui), 0);
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, texts.Format(kTextViewCopyNotWiped, top));
    EXPECT_EQ(messages[0].icon, Icon::Stop);
    EXPECT_FALSE(std::filesystem::exists(deep));

    // A copy deleted by its application is simply gone.
    ui.calls.clear();
    ASSERT_EQ(copies.View(doc, "docs\\deep.txt", runner), 0);
    std::filesystem::remove(deep);
    EXPECT_EQ(copies.CleanUp(ui), 0);
    EXPECT_TRUE(ui.Of(Kind::Message).empty());
}

// ---- the desktop's handler ----------------------------------------------------------------

class DesktopOpenerTest : public ::testing::Test {
  protected:
    // A program of the fake desktop: a shell script in the test's own bin folder.
    void Program(const std::string& name, const std::string& body) {
        const std::string path = tree.File("bin/" + name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }

    // Waits (bounded) for the detached opener to leave its mark.
    std::string Mark() {
        const std::string mark = tree.Path("opened");
        for (int i = 0; i < 500 && !std::filesystem::exists(mark + ".done"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::filesystem::exists(mark) ? ReadWhole(mark) : std::string();
    }

    TempTree tree;
    std::string file = tree.File("doc.odt", "x");
};

TEST_F(DesktopOpenerTest, TellsAMissingHandlerFromOneThatCannotStart) {
    const std::string mark = tree.Path("opened");
    const std::string opener = "printf '%s' \"$1\" > " + mark + "; touch " + mark + ".done";
    struct Case {
        const char* what;
        const char* defaultApp;  // what xdg-mime names for the type; nullptr: no xdg-mime
        bool withOpener;
        OpenResult result;
    };
    const Case cases[] = {
        {"a registered application", "viewer.desktop", true, OpenResult::Started},
        {"no application for the type", "", true, OpenResult::NoHandler},
        {"no xdg-mime: the opener is tried", nullptr, true, OpenResult::Started},
        {"no xdg-open", "viewer.desktop", false, OpenResult::CannotStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tree.Path("bin"));
        std::filesystem::remove(mark);
        std::filesystem::remove(mark + ".done");
        if (c.defaultApp != nullptr) {
            Program("xdg-mime",
                    "[ \"$2\" = filetype ] && { echo application/x-test; exit 0; }\n"
                    "[ \"$2\" = default ] && [ \"$3\" = application/x-test ] && echo '" +
                        std::string(c.defaultApp) + "'\nexit 0");
        }
        if (c.withOpener) Program("xdg-open", opener);
        DesktopOpener desktop(tree.Path("bin"));
        EXPECT_EQ(desktop.Open(file), c.result);
        if (c.result == OpenResult::Started) {
            EXPECT_EQ(Mark(), file);
        } else {
            EXPECT_FALSE(std::filesystem::exists(mark));
        }
    }
}

TEST_F(DesktopOpenerTest, StartDetachedReportsWhetherTheProgramRan) {
    EXPECT_FALSE(StartDetached({tree.Path("missing")}));
    const std::string notExecutable = tree.File("plain", "#!/bin/sh\n");
    ::chmod(notExecutable.c_str(), 0644);
    EXPECT_FALSE(StartDetached({notExecutable}));
    EXPECT_FALSE(StartDetached({}));

    Program("mark",
            "printf '%s' \"$1\" > " + tree.Path("opened") + "; touch " + tree.Path("opened.done"));
    EXPECT_TRUE(StartDetached({tree.Path("bin/mark"), "a name with 'quotes' and $signs"}));
    EXPECT_EQ(Mark(), "a name with 'quotes' and $signs");
}

}  // namespace
}  // namespace sc::app
