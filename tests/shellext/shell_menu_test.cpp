#include "shellext/core/shell_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_folder.h"
#include "tests/shellext/shell_test_support.h"

namespace sc::shell {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using sc::test::EnvChange;
using sc::test::ReadText;
using sc::test::TempFolder;

std::vector<std::string> Verbs(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> verbs;
    for (const MenuEntry& e : entries) verbs.push_back(e.verb);
    return verbs;
}

// A menu over the recording program, in English unless a language is given.
class MenuTest : public ::testing::Test {
  protected:
    ShellMenu Menu(std::uint16_t language = 0x0409) const {
        return ShellMenu(MenuSetup{program_, SC_RESOURCES, language});
    }
    TempFolder tmp_;
    const std::string program_ = test::WriteRecordingProgram(tmp_.path());
};

TEST_F(MenuTest, EntriesBySelection) {
    const Args encryptSet = {"encrypt", "open", "sendencrpyted", "wipe"};
    const Args archiveSet = {"decrypt", "open", "wipe"};
    struct Case {
        std::vector<std::string> paths;
        Args verbs;
    } const cases[] = {
        {{"/home/u/x.ivc"}, archiveSet},
        {{"/home/u/X.IVC"}, encryptSet},  // the extension's letter case counts
        {{"/home/u/x.Ivc"}, encryptSet},
        {{"/.ivc"}, archiveSet},
        {{"/home/u/x.ivc.bak"}, encryptSet},
        {{"/home/u/a.ivc", "/home/u/b.ivc"}, encryptSet},
        {{"/home/u/letter.doc"}, encryptSet},
        {{"/home/u/a", "/home/u/b folder", "/home/u/x.ivc"}, encryptSet},
        {{}, {}},
        // Not an absolute path: the adapters hand over local paths only.
        {{"x.ivc"}, {}},
        {{"/home/u/a", "-w"}, {}},
    };
    const ShellMenu menu = Menu();
    ASSERT_TRUE(menu.ProgramFound());
    for (const Case& c : cases) {
        EXPECT_EQ(Verbs(menu.EntriesFor(c.paths)), c.verbs) << ::testing::PrintToString(c.paths);
    }
}

TEST_F(MenuTest, EnglishAndGermanTexts) {
    struct Expected {
        std::uint16_t language;
        const char* title;
        std::vector<std::pair<std::string, std::string>> entries;  // label, tip
        std::vector<std::pair<std::string, std::string>> archiveEntries;
    } const languages[] = {
        {0x0409,
         "Ironvault Sealedchamber",
         {{"Encrypt", "Add the selected files to an encryption archive"},
          {"Sealedchamber", "Start Ironvault\u00ae Sealedchamber"},
          {"Encrypt & Send",
           "Add the selected files to an encryption archive and send it to the default e-mail "
           "application"},
          {"Secure delete", "Secure delete selected files"}},
         {{"Decrypt", "Extract all files from the encryption archive"},
          {"Sealedchamber", "Start Ironvault\u00ae Sealedchamber"},
          {"Secure delete", "Secure delete selected files"}}},
        {0x0407,
         "Ironvault Sealedchamber",
         {{"Verschl\u00fcsseln",
           "Die ausgew\u00e4hlten Dateien einem verschl\u00fcsselten Archiv "
           "hinzuf\u00fcgen"},
          {"Sealedchamber", "Ironvault\u00ae Sealedchamber starten"},
          {"Verschl\u00fcsseln & Senden",
           "Die ausgew\u00e4hlten Dateien einem verschl\u00fcsselten Archiv hinzuf\u00fcgen und "
           "es mit dem Standard-E-Mail-Programm versenden"},
          {"Sicher l\u00f6schen", "Ausgew\u00e4hlte Dateien sicher l\u00f6schen"}},
         {{"Entschl\u00fcsseln", "Alle Dateien aus dem verschl\u00fcsselten Archiv extrahieren"},
          {"Sealedchamber", "Ironvault\u00ae Sealedchamber starten"},
          {"Sicher l\u00f6schen", "Ausgew\u00e4hlte Dateien sicher l\u00f6schen"}}},
    };
    const std::vector<std::string> files = {"/a/1", "/a/2"};
    const std::vector<std::string> archive = {"/a/x.ivc"};
    for (const Expected& l : languages) {
        const ShellMenu menu = Menu(l.language);
        EXPECT_EQ(menu.LanguageId(), l.language);
        EXPECT_EQ(menu.Title(), l.title);
        for (const auto& [selection, expected] :
             {std::pair{files, l.entries}, std::pair{archive, l.archiveEntries}}) {
            std::vector<std::pair<std::string, std::string>> texts;
            for (const MenuEntry& e : menu.EntriesFor(selection))
                texts.emplace_back(e.label, e.tip);
            EXPECT_EQ(texts, expected) << l.language;
        }
    }
}

// The user's language from the locale, a territory without a module of its own taking the
// language's main one; a language without a module stays English.
TEST_F(MenuTest, LanguageOfTheUser) {
    EnvChange env;
    env.Set("SEALEDCHAMBER_USER_REG", tmp_ / "user.reg");
    env.Set("SEALEDCHAMBER_MACHINE_REG", tmp_ / "machine.reg");
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.Set(name, std::nullopt);
    struct Case {
        const char* lang;
        std::uint16_t language;
        const char* encrypt;
    } const cases[] = {
        {"de_DE.UTF-8", 0x0407, "Verschl\u00fcsseln"},
        {"de_CH.UTF-8", 0x0407, "Verschl\u00fcsseln"},
        {"fr_FR.UTF-8", 0x0409, "Encrypt"},
        {"C", 0x0409, "Encrypt"},
    };
    const std::vector<std::string> one = {"/a/1"};
    for (const Case& c : cases) {
        env.Set("LANG", c.lang);
        const ShellMenu menu = Menu(0);
        EXPECT_EQ(menu.LanguageId(), c.language) << c.lang;
        const auto entries = menu.EntriesFor(one);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].label, c.encrypt) << c.lang;
    }
}

// A module's text with other placeholders than the English one is not taken.
TEST_F(MenuTest, ModuleTextsWithWrongPlaceholdersAreIgnored) {
    test::WriteText(tmp_ / "sealcase040c.lng",
                    "10\tChiffrer\n18\tErreur %s\n8\t%d introuvable\n12\tChiffrer && &Envoyer\n");
    const ShellMenu menu(MenuSetup{tmp_ / "missing-program", tmp_.path(), 0x040c});
    EXPECT_EQ(menu.LanguageId(), 0x040c);
    EXPECT_FALSE(menu.ProgramFound());
    const std::vector<std::string> one = {"/a/1"};
    EXPECT_EQ(menu.Run(MenuCommand::Encrypt, one), "sealcase could not be started");
    const ShellMenu found(MenuSetup{program_, tmp_.path(), 0x040c});
    const auto entries = found.EntriesFor(one);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].label, "Chiffrer");
    EXPECT_EQ(entries[2].label, "Chiffrer & Envoyer");
    const std::vector<std::string> two = {"/a/1.ivc", "/a/2.ivc"};
    EXPECT_EQ(found.Run(MenuCommand::Decrypt, two), "Unknown error number 16 (hex)");
}

TEST_F(MenuTest, ProgramFoundOnlyWhenExecutable) {
    test::WriteText(tmp_ / "plain", "#!/bin/sh\n");
    ::chmod((tmp_ / "plain").c_str(), 0644);
    fs::create_directory(tmp_ / "folder");
    struct Case {
        std::string path;
        bool found;
    } const cases[] = {
        {program_, true},
        {tmp_ / "plain", false},
        {tmp_ / "folder", false},
        {tmp_ / "missing", false},
    };
    const std::vector<std::string> one = {"/a/1"};
    for (const Case& c : cases) {
        const ShellMenu menu(MenuSetup{c.path, SC_RESOURCES, 0x0407});
        EXPECT_EQ(menu.ProgramFound(), c.found) << c.path;
        EXPECT_EQ(menu.EntriesFor(one).empty(), !c.found) << c.path;
        if (!c.found) {
            EXPECT_EQ(menu.Run(MenuCommand::Encrypt, one),
                      "sealcase konnte nicht gestartet werden");
        }
    }
    EXPECT_EQ(ShellMenu::InstalledProgramPath().substr(0, 1), "/");
    EXPECT_EQ(fs::path(ShellMenu::InstalledProgramPath()).filename(), "sealcase");
}

// The program vanishing after the menu was made is a failure to start.
TEST_F(MenuTest, ProgramGoneAtRun) {
    const ShellMenu menu = Menu();
    fs::remove(program_);
    const std::vector<std::string> one = {"/a/1"};
    EXPECT_EQ(menu.Run(MenuCommand::OpenProgram, one), "sealcase could not be started");
}

// What the started program receives, for awkward names and many files.
TEST_F(MenuTest, RunHandsTheSelectionOver) {
    TempFolder runtime;
    EnvChange env;
    env.Set("XDG_RUNTIME_DIR", runtime.path().string());
    std::vector<std::string> awkward = {
        "/home/u/two words.txt",    "/home/u/-w",       "/home/u/@x", "/home/u/new\nline",
        "/home/u/\xe4\xff\x01.bin", "/home/u/tab\there"};
    for (int i = 0; i < 500; ++i) awkward.push_back("/home/u/many/file " + std::to_string(i));
    struct Case {
        MenuCommand command;
        std::vector<std::string> paths;
        Args expected;  // "@" stands for the command file
    } const cases[] = {
        {MenuCommand::Encrypt, {"/home/u/a b.txt"}, {"-e", "/home/u/a b.txt"}},
        {MenuCommand::Decrypt, {"/home/u/-d x.ivc"}, {"-d/home/u/-d x.ivc"}},
        {MenuCommand::EncryptAndSend, awkward, {"-m", "-e", "@"}},
        {MenuCommand::SecureDelete,
         {"/home/u/a \"b\"", "/home/u/-w"},
         {"-w", "/home/u/a \"b\"", "/home/u/-w"}},
    };
    for (const Case& c : cases) {
        fs::remove(tmp_ / "argv");
        fs::remove(tmp_ / "cmd");
        const ShellMenu menu = Menu();
        ASSERT_EQ(menu.Run(c.command, c.paths), "");
        Args got = test::RecordedArguments(tmp_.path());
        ASSERT_EQ(got.size(), c.expected.size());
        if (c.expected.back() == "@") {
            const fs::path file = got.back().substr(1);
            EXPECT_EQ(file.parent_path(), runtime.path());
            got.back() = "@";
            std::string content = "-shell ";
            for (const std::string& p : c.paths) content += "\"" + p + "\" ";
            EXPECT_EQ(ReadText(tmp_ / "cmd"), content);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A temporary folder that takes no file: the program starts all the same, without files.
TEST_F(MenuTest, RunWithoutTemporaryFolder) {
    EnvChange env;
    env.Set("XDG_RUNTIME_DIR", tmp_ / "gone");
    const std::vector<std::string> two = {"/a/1", "/a/2"};
    ASSERT_EQ(Menu().Run(MenuCommand::Encrypt, two), "");
    EXPECT_EQ(test::RecordedArguments(tmp_.path()), Args{"-e"});
}

}  // namespace
}  // namespace sc::shell
