// The real program reads what the menu hands it: a secure delete started from the menu removes
// exactly the selected files, whatever their names, and the program removes the command file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shellext/core/shell_menu.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"
#include "tests/shellext/shell_test_support.h"

namespace sc::shell {
namespace {

namespace fs = std::filesystem;
using sc::test::EnvChange;
using sc::test::ReadText;
using sc::test::TempFolder;

// A name no archive could hold (not UTF-8): secure deletion still removes the file.
constexpr char kNotUtf8[] = "latin1 \xe4\xff.bin";

bool Exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Waits (up to 60 s) until none of the paths exists.
bool AllGone(const std::vector<fs::path>& paths) {
    for (int i = 0; i < 6000; ++i) {
        bool any = false;
        for (const fs::path& p : paths) any = any || Exists(p);
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(MenuEndToEnd, SecureDeleteRemovesExactlyTheSelection) {
#ifndef SC_SEALCASE
    GTEST_SKIP() << "sealcase is not built";
#else
    TempFolder tmp;
    TempFolder runtime;
    EnvChange env;
    env.Set("XDG_RUNTIME_DIR", runtime.path().string());
    env.Set("SEALEDCHAMBER_USER_REG", tmp / "user.reg");
    env.Set("SEALEDCHAMBER_MACHINE_REG", tmp / "machine.reg");
    // The program without questions; what it says goes to a file for the failure message.
    const std::string program = tmp / "sealcase-n";
    test::WriteText(program, "#!/bin/sh\nexec '" + std::string(SC_SEALCASE) + "' -n \"$@\" 2>>'" +
                                 (tmp / "stderr") + "' >&2\n");
    ::chmod(program.c_str(), 0755);
    const fs::path files = tmp / "files";
    fs::create_directory(files);

    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("many " + std::to_string(i) + ".txt");
    many.insert(many.end(), {"two words.txt", "-w", "-e", "@at", "new\nline", "tab\there",
                             "ctrl\x01", "caf\xc3\xa9", "x -q y", "x.ivc", kNotUtf8});
    const std::vector<std::vector<std::string> > selections = {
        many,                                // a command file
        {"say \"hi\"", "-d", "\"quoted\""},  // names with quotes: each an argument
        {"-w"},                              // one file, an argument
        {"notes -q old"},                    // one file with a quiet word: a command file
    };
    const ShellMenu menu(MenuSetup{program, SC_RESOURCES, 0x0409});
    ASSERT_TRUE(menu.ProgramFound());
    for (const auto& names : selections) {
        std::vector<std::string> paths;
        std::vector<fs::path> selected;
        for (const std::string& n : names) {
            selected.push_back(files / n);
            paths.push_back(selected.back().string());
            test::WriteText(selected.back(), "content of " + n);
        }
        // Neighbours that a misread name could reach.
        for (const char* keep : {"keep", "x", "notes", "say", "many", "two"}) {
            test::WriteText(files / keep, "keep");
        }
        ASSERT_EQ(menu.Run(MenuCommand::SecureDelete, paths), "");
        EXPECT_TRUE(AllGone(selected)) << ReadText(tmp / "stderr");
        for (const char* keep : {"keep", "x", "notes", "say", "many", "two"}) {
            EXPECT_TRUE(Exists(files / keep)) << keep;
        }
        std::vector<std::string> present;
        for (const auto& e : fs::directory_iterator(files)) present.push_back(e.path().filename());
        EXPECT_EQ(present.size(), 6u) << ::testing::PrintToString(present);
        // The program removes the command file it was given.
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(runtime.path())) left.push_back(e.path());
        EXPECT_TRUE(AllGone(left));
    }
#endif
}

}  // namespace
}  // namespace sc::shell
