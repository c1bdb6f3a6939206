#pragma once
// The cases every file manager's module must pass, run against one module per test program
// (module_host.h describes the Api type a program supplies).
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/shellext/modules/module_host.h"

namespace sc::shell::test {

template <typename Api>
class ModuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A critical or a warning from the module or the API's library fails the test.
        g_log_set_always_fatal(
            GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        types_ = Api::Load(SC_SHELL_MODULE);
    }

    void SetUp() override {
        ASSERT_EQ(types_.size(), 1u) << "the module offers one provider type";
        fake_.Install();
    }
    void TearDown() override { fake_.Remove(); }

    // A provider as the file manager makes it (it looks for the program now).
    std::shared_ptr<GObject> NewProvider() const {
        return std::shared_ptr<GObject>(G_OBJECT(g_object_new(types_[0], nullptr)), g_object_unref);
    }

    // The items the provider offers for these locations; `offered` false when it returns none.
    bool Menu(GObject* provider, const std::vector<std::string>& locations, MenuView& view,
              GtkWidget* window = nullptr) const {
        Selection<Api> selection(locations);
        GList* items = Api::FileItems(provider, window, selection.list());
        if (items == nullptr) return false;
        for (GList* l = items; l != nullptr; l = l->next)
            view.top.push_back(Read(G_OBJECT(l->data)));
        GList* sub = Api::SubmenuItems(G_OBJECT(items->data));
        for (GList* l = sub; l != nullptr; l = l->next) {
            view.submenu.push_back(Read(G_OBJECT(l->data)));
            view.submenuItems.push_back(G_OBJECT(l->data));  // the list's reference
        }
        g_list_free(sub);
        g_list_free_full(items, g_object_unref);
        return true;
    }

    // Activates the submenu item of `verb` as the file manager does when it is chosen.
    static bool Activate(const MenuView& view, const std::string& verb) {
        for (size_t i = 0; i < view.submenu.size(); ++i) {
            if (view.submenu[i].name == "Sealedchamber::" + verb) {
                g_signal_emit_by_name(view.submenuItems[i], "activate");
                return true;
            }
        }
        return false;
    }

    static ItemView Read(GObject* item) {
        return {StringProperty(item, "name"), StringProperty(item, "label"),
                StringProperty(item, Api::kTipProperty), StringProperty(item, "icon")};
    }

    FakeProgram fake_{SC_FAKE_PROGRAM};
    static inline std::vector<GType> types_;
};

TYPED_TEST_SUITE_P(ModuleTest);

TYPED_TEST_P(ModuleTest, OffersTheCoreCommandsForLocalSelections) {
    const ShellMenu core(SC_FAKE_PROGRAM);
    const struct {
        std::vector<std::string> paths;
        std::vector<std::string> verbs;
    } cases[] = {
        {{"/data/letter.txt"}, {"encrypt", "open", "sendencrpyted", "wipe"}},
        {{"/data/x.ivc"}, {"decrypt", "open", "wipe"}},
        {{"/data/X.IVC"}, {"encrypt", "open", "sendencrpyted", "wipe"}},
        {{"/data/a.ivc", "/data/b.ivc"}, {"encrypt", "open", "sendencrpyted", "wipe"}},
        {{"/data/a.txt", "/data/folder"}, {"encrypt", "open", "sendencrpyted", "wipe"}},
    };
    auto provider = this->NewProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.front());
        MenuView view;
        ASSERT_TRUE(this->Menu(provider.get(), c.paths, view));
        ASSERT_EQ(view.top.size(), 1u);
        EXPECT_EQ(view.top[0].name, "Sealedchamber::menu");
        EXPECT_EQ(view.top[0].label, "Ironvault Sealedchamber");
        EXPECT_EQ(view.top[0].tip, "Ironvault Sealedchamber");
        EXPECT_EQ(view.top[0].icon, "sealedchamber");
        // The core's labels and tips, under item names made of these verbs.
        const auto entries = core.EntriesFor(c.paths);
        ASSERT_EQ(entries.size(), c.verbs.size());
        std::vector<ItemView> expected;
        for (size_t i = 0; i < c.verbs.size(); ++i) {
            expected.push_back(
                {"Sealedchamber::" + c.verbs[i], entries[i].label, entries[i].tip, ""});
        }
        EXPECT_EQ(view.submenu, expected);
    }
    MenuView one;
    ASSERT_TRUE(this->Menu(provider.get(), {"/data/letter.txt"}, one));
    EXPECT_EQ(one.submenu.front().label, "Encrypt");
    EXPECT_EQ(one.submenu.front().tip, "Add the selected files to an encryption archive");
}

TYPED_TEST_P(ModuleTest, OffersNoMenuForRemoteItemsOrAnEmptySelection) {
    const std::vector<std::vector<std::string>> cases = {
        {"sftp://host/home/letter.txt"},
        {"/data/letter.txt", "smb://server/share/b.txt"},
        {},
    };
    auto provider = this->NewProvider();
    for (const auto& locations : cases) {
        MenuView view;
        EXPECT_FALSE(this->Menu(provider.get(), locations, view))
            << (locations.empty() ? "empty" : locations.back());
    }
}

TYPED_TEST_P(ModuleTest, OffersNoMenuWithoutAnExecutableProgram) {
    this->fake_.Remove();
    MenuView view;
    EXPECT_FALSE(this->Menu(this->NewProvider().get(), {"/data/letter.txt"}, view));
    this->fake_.Install();
    ::chmod(this->fake_.path().c_str(), 0644);
    EXPECT_FALSE(this->Menu(this->NewProvider().get(), {"/data/letter.txt"}, view));
}

TYPED_TEST_P(ModuleTest, ActivatingStartsTheProgramWithTheExactArguments) {
    const struct {
        std::vector<std::string> paths;
        std::string verb;
        std::vector<std::string> args;  // after the program
    } cases[] = {
        {{"/data/letter.txt"}, "encrypt", {"-e", "/data/letter.txt"}},
        {{"/data/letter.txt"}, "open", {"/data/letter.txt"}},
        {{"/data/letter.txt"}, "sendencrpyted", {"-m", "-e", "/data/letter.txt"}},
        {{"/data/letter.txt"}, "wipe", {"-w", "/data/letter.txt"}},
        {{"/data/x.ivc"}, "decrypt", {"-d/data/x.ivc"}},
        {{"/data/x.ivc"}, "wipe", {"-w", "/data/x.ivc"}},
        // A name that looks like an option stays a path; bytes that are not UTF-8 pass as they are.
        {{"/data/-w"}, "encrypt", {"-e", "/data/-w"}},
        {{"/data/\xff\xfe.txt"}, "open", {"/data/\xff\xfe.txt"}},
        // Names the command file cannot carry go on the argument vector.
        {{"/data/say \"hi\"", "/data/two\nlines"},
         "wipe",
         {"-w", "/data/say \"hi\"", "/data/two\nlines"}},
    };
    auto provider = this->NewProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.paths.front());
        MenuView view;
        ASSERT_TRUE(this->Menu(provider.get(), c.paths, view));
        ASSERT_TRUE(this->Activate(view, c.verb));
        std::vector<std::string> expected{this->fake_.path()};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(this->fake_.WaitForArguments(), expected);
    }
}

TYPED_TEST_P(ModuleTest, SeveralFilesReachTheProgramThroughACommandFile) {
    const std::vector<std::string> paths = {"/data/a letter.txt", "/data/photos", "/data/b.ivc"};
    MenuView view;
    ASSERT_TRUE(this->Menu(this->NewProvider().get(), paths, view));
    ASSERT_TRUE(this->Activate(view, "sendencrpyted"));
    const auto args = this->fake_.WaitForArguments();
    ASSERT_TRUE(args.has_value());
    ASSERT_EQ(args->size(), 4u);
    EXPECT_EQ((*args)[1], "-m");
    EXPECT_EQ((*args)[2], "-e");
    ASSERT_EQ((*args)[3].front(), '@');
    const std::string file = (*args)[3].substr(1);
    EXPECT_EQ(ReadFile(file), "-shell \"/data/a letter.txt\" \"/data/photos\" \"/data/b.ivc\" ");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(file);
}

TYPED_TEST_P(ModuleTest, AStartThatFailsIsShownToTheUser) {
    auto provider = this->NewProvider();
    MenuView view;
    ASSERT_TRUE(this->Menu(provider.get(), {"/data/letter.txt"}, view));
    this->fake_.Remove();  // gone between the menu and the click
    LoggedMessages messages;
    ASSERT_TRUE(this->Activate(view, "encrypt"));
    const ShellMenu core(SC_FAKE_PROGRAM);
    const std::string text = core.Run(MenuCommand::Encrypt, std::vector<std::string>{"/data/x"});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(messages.texts, std::vector<std::string>{core.Title() + ": " + text});
}

// Run by the module's "_dialog" test on a virtual display; without a display there is no dialog to
// look for (the case above covers that).
TYPED_TEST_P(ModuleTest, AStartThatFailsShowsADialogOverTheWindow) {
    // The toolkit's own start-up may warn about the test machine (no session bus): not the
    // module's fault, so only from here on does a warning fail the test.
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK));
    const bool display = TypeParam::InitDisplay();
    g_log_set_always_fatal(fatal);
    if (!display) GTEST_SKIP() << "needs a display";
    GtkWidget* window = TypeParam::NewWindow();
    auto provider = this->NewProvider();
    MenuView view;
    ASSERT_TRUE(this->Menu(provider.get(), {"/data/letter.txt"}, view, window));
    this->fake_.Remove();
    LoggedMessages messages;
    ASSERT_TRUE(this->Activate(view, "encrypt"));
    EXPECT_TRUE(messages.texts.empty());

    const ShellMenu core(SC_FAKE_PROGRAM);
    std::vector<GtkWindow*> dialogs;
    for (GtkWindow* w : TypeParam::Toplevels()) {
        if (GTK_IS_MESSAGE_DIALOG(w)) dialogs.push_back(w);
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(std::string(gtk_window_get_title(dialogs[0])), core.Title());
    EXPECT_EQ(StringProperty(G_OBJECT(dialogs[0]), "text"),
              core.Run(MenuCommand::Encrypt, std::vector<std::string>{"/data/letter.txt"}));
    // Over the file manager's window where the interface passes one (Nautilus's does not).
    if (std::string(TypeParam::kName) != "nautilus") {
        EXPECT_EQ(gtk_window_get_transient_for(dialogs[0]), GTK_WINDOW(window));
    }
    // OK closes it.
    gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_OK);
    for (GtkWindow* w : TypeParam::Toplevels()) EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(w));
}

TYPED_TEST_P(ModuleTest, ASecondCopyOfTheModuleAddsNoSecondMenu) {
    const fs::path copy =
        fs::path(SC_FAKE_PROGRAM).parent_path() / ("copy-" + std::string(TypeParam::kName) + ".so");
    fs::copy_file(SC_SHELL_MODULE, copy, fs::copy_options::overwrite_existing);
    LoggedMessages messages, typeSystem("GLib-GObject");
    EXPECT_TRUE(TypeParam::Load(copy.string()).empty());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(typeSystem.texts.empty());
    // The first copy's provider still works.
    MenuView view;
    EXPECT_TRUE(this->Menu(this->NewProvider().get(), {"/data/letter.txt"}, view));
}

REGISTER_TYPED_TEST_SUITE_P(ModuleTest, OffersTheCoreCommandsForLocalSelections,
                            OffersNoMenuForRemoteItemsOrAnEmptySelection,
                            OffersNoMenuWithoutAnExecutableProgram,
                            ActivatingStartsTheProgramWithTheExactArguments,
                            SeveralFilesReachTheProgramThroughACommandFile,
                            AStartThatFailsIsShownToTheUser,
                            AStartThatFailsShowsADialogOverTheWindow,
                            ASecondCopyOfTheModuleAddsNoSecondMenu);

}  // namespace sc::shell::test
