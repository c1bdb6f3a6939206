#include "shellext/core/shell_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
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

std::vector<fs::path> FolderContent(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path());
    return names;
}

// One file goes on the argument vector as the program's command line has it; nothing written.
TEST(CommandArguments, OneFileOnTheArgumentVector) {
    TempFolder tmp;
    const std::string f = "/home/u/letter.doc";
    const std::string archive = "/home/u/my report.ivc";
    struct Case {
        MenuCommand command;
        std::string path;
        Args expected;
    } const cases[] = {
        {MenuCommand::Encrypt, f, {"prog", "-e", f}},
        {MenuCommand::OpenProgram, f, {"prog", f}},
        {MenuCommand::EncryptAndSend, f, {"prog", "-m", "-e", f}},
        {MenuCommand::SecureDelete, f, {"prog", "-w", f}},
        {MenuCommand::Decrypt, archive, {"prog", "-d" + archive}},
        // A leading dash in a name is harmless behind the absolute path's '/'.
        {MenuCommand::SecureDelete, "/home/u/-w", {"prog", "-w", "/home/u/-w"}},
        {MenuCommand::Encrypt, "/home/u/a\nb\xff.txt", {"prog", "-e", "/home/u/a\nb\xff.txt"}},
        {MenuCommand::Encrypt, "/home/u/say \"hi\"", {"prog", "-e", "/home/u/say \"hi\""}},
    };
    for (const Case& c : cases) {
        const std::string paths[] = {c.path};
        EXPECT_EQ(CommandArguments("prog", c.command, paths, tmp.path()), c.expected) << c.path;
    }
    EXPECT_TRUE(FolderContent(tmp.path()).empty());
}

// Several files: a command file of mode 0600 named SC_..., "-shell " and each quoted path with a
// blank, in selection order.
TEST(CommandArguments, SeveralFilesThroughACommandFile) {
    TempFolder tmp;
    const std::vector<std::string> paths = {"/a/one.txt",   "/b/two words",    "/c/-w",
                                            "/d/new\nline", "/e/\xe4\xff.bin", "/f/x.ivc"};
    const std::string content =
        "-shell \"/a/one.txt\" \"/b/two words\" \"/c/-w\" \"/d/new\nline\" \"/e/\xe4\xff.bin\" "
        "\"/f/x.ivc\" ";
    EXPECT_EQ(CommandFileContent(paths), content);
    struct Case {
        MenuCommand command;
        Args options;
    } const cases[] = {
        {MenuCommand::Encrypt, {"-e"}},
        {MenuCommand::OpenProgram, {}},
        {MenuCommand::EncryptAndSend, {"-m", "-e"}},
        {MenuCommand::SecureDelete, {"-w"}},
    };
    for (const Case& c : cases) {
        const auto args = CommandArguments("prog", c.command, paths, tmp.path());
        ASSERT_TRUE(args);
        ASSERT_EQ(args->size(), c.options.size() + 2);
        EXPECT_EQ(Args(args->begin() + 1, args->end() - 1), c.options);
        const std::string& last = args->back();
        ASSERT_EQ(last.rfind("@", 0), 0u) << last;
        const fs::path file = last.substr(1);
        EXPECT_EQ(file.parent_path(), tmp.path());
        EXPECT_EQ(file.filename().string().rfind("SC_", 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadText(file), content);
        fs::remove(file);
    }
}

// Names the command file or the argument vector cannot carry take the other way; a name
// neither can carry is refused rather than misread.
TEST(CommandArguments, AwkwardNamesTakeTheWayThatCarriesThem) {
    TempFolder tmp;
    const auto argsFor = [&](MenuCommand command, std::vector<std::string> paths) {
        return CommandArguments("prog", command, paths, tmp.path());
    };
    const auto fileOf = [](const std::optional<Args>& args) {
        return args && !args->empty() && args->back()[0] == '@' ? ReadText(args->back().substr(1))
                                                                : std::string("(no command file)");
    };
    // A double quote: the whole selection goes on the vector, in order.
    EXPECT_EQ(argsFor(MenuCommand::Encrypt, {"/a/1", "/a/say \"hi\"", "/a/3"}),
              (Args{"prog", "-e", "/a/1", "/a/say \"hi\"", "/a/3"}));
    // A word "-q" would make the program quiet: such a name goes into a command file.
    const auto quiet = argsFor(MenuCommand::Encrypt, {"/a/notes -q old"});
    EXPECT_EQ(fileOf(quiet), "-shell \"/a/notes -q old\" ");
    EXPECT_EQ(quiet->size(), 3u);
    const auto decrypt = argsFor(MenuCommand::Decrypt, {"/a/b -q+ c.ivc"});
    EXPECT_EQ(fileOf(decrypt), "-shell \"-d/a/b -q+ c.ivc\" ");
    EXPECT_EQ(decrypt->size(), 2u);
    // Neither way.
    EXPECT_FALSE(argsFor(MenuCommand::Encrypt, {"/a/x -q", "/a/\"y\""}));
    EXPECT_FALSE(argsFor(MenuCommand::Decrypt, {"/a/\"x\" -q y.ivc"}));
    // Decrypt needs exactly one archive.
    EXPECT_FALSE(argsFor(MenuCommand::Decrypt, {}));
    EXPECT_FALSE(argsFor(MenuCommand::Decrypt, {"/a/x.ivc", "/a/y.ivc"}));
    for (const auto& f : FolderContent(tmp.path())) fs::remove(f);
}

TEST(ArgumentCarries, QuietWordsAreFound) {
    struct Case {
        const char* argument;
        bool carried;
    } const cases[] = {
        {"/a/b", true},        {"/a/-q", true},       {"/a/x-q y", true},     {"/a/x -qx", true},
        {"/a/x -q- y", true},  {"/a/x -q.ivc", true}, {"/a/x -q", false},     {"/a/x -Q y", false},
        {"/a/x\t-q+z", false}, {"/a/x\n-q", false},   {"-d/a/x -q y", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgumentCarries(c.argument), c.carried) << c.argument;
    EXPECT_FALSE(CommandFileCarries("/a/\"b"));
    EXPECT_TRUE(CommandFileCarries("/a/b c\nd\x01"));
}

TEST(CommandFileFolder, RuntimeFolderThenTmpdirThenTmp) {
    struct Case {
        std::optional<std::string> runtime;
        std::optional<std::string> tmpdir;
        const char* expected;
    } const cases[] = {
        {"/run/user/1000", "/var/tmp", "/run/user/1000"},
        {std::nullopt, "/var/tmp", "/var/tmp"},
        {"", "/var/tmp", "/var/tmp"},
        {"relative", "also/relative", "/tmp"},
        {std::nullopt, std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        EnvChange env;
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        env.Set("TMPDIR", c.tmpdir);
        EXPECT_EQ(CommandFileFolder(), c.expected) << c.runtime.value_or("(unset)");
    }
}

// A folder that cannot take the file: the program starts without files, nothing stays behind.
TEST(CommandFile, FailureLeavesNothingBehind) {
    TempFolder tmp;
    const std::vector<std::string> paths = {"/a/1", "/a/2"};
    EXPECT_EQ(CommandArguments("prog", MenuCommand::SecureDelete, paths, tmp / "missing"),
              (Args{"prog", "-w"}));
    test::WriteText(tmp / "plain", "x");
    EXPECT_EQ(WriteCommandFile(tmp / "plain", "-shell "), "");

    // Half written: the file-size limit stops the write part-way.
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back("/some/longer/folder/file" + std::to_string(i));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto args = CommandArguments("prog", MenuCommand::Encrypt, many, tmp.path());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(args, (Args{"prog", "-e"}));
    EXPECT_EQ(FolderContent(tmp.path()), std::vector<fs::path>{tmp / "plain"});
}

// The program runs as nobody's child here: no zombie is left to collect.
TEST(StartDetached, StartsWithoutLeavingAChild) {
    TempFolder tmp;
    const std::string program = test::WriteRecordingProgram(tmp.path());
    const Args argv = {program, "-e", "/a b/c", "", "\xff"};
    ASSERT_EQ(StartDetached(argv), 0);
    EXPECT_EQ(test::RecordedArguments(tmp.path()), Args(argv.begin() + 1, argv.end()));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The program gets its own session, no input from the file manager's terminal and none of the
// descriptors the file manager left inheritable.
TEST(StartDetached, StartsApartFromTheCaller) {
    TempFolder tmp;
    const std::string program = tmp / "probe.sh";
    const std::string out = tmp / "out";
    test::WriteText(program,
                    "#!/bin/sh\n{\n"
                    "  if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi\n"
                    "  readlink /proc/$$/fd/0\n"
                    "  awk '{ print ($6 == '$$') ? \"leader\" : \"member\" }' /proc/$$/stat\n"
                    "} > '" +
                        out + ".part'\nmv '" + out + ".part' '" + out + "'\n");
    ::chmod(program.c_str(), 0755);
    const int inherited = ::open("/dev/zero", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(inherited, 3);
    const int started = StartDetached({program, std::to_string(inherited)});
    ::close(inherited);
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(test::WaitForFile(out));
    EXPECT_EQ(ReadText(out), "closed\n/dev/null\nleader\n");
}

TEST(StartDetached, FailureToStartIsReported) {
    TempFolder tmp;
    test::WriteText(tmp / "not-executable", "#!/bin/sh\n");
    ::chmod((tmp / "not-executable").c_str(), 0644);
    EXPECT_EQ(StartDetached({tmp / "missing"}), ENOENT);
    // Root may execute files without an execute bit only when some bit is set.
    EXPECT_EQ(StartDetached({tmp / "not-executable"}), EACCES);
    EXPECT_EQ(StartDetached({tmp.path().string()}), EACCES);
    EXPECT_EQ(StartDetached({}), EINVAL);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace sc::shell
