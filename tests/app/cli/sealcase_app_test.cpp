#include "app/core/sealcase_app.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_status.h"
#include "app/core/extra_texts.h"
#include "app/core/front_end_texts.h"
#include "platform/fault_injection.h"
#include "tests/app/apptext_env.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using testing::FakeUserInterface;
using testing::HiveFiles;
constexpr auto& ReadWhole = test::ReadText;
using test::ScopedCwd;
using test::TempTree;
using Kind = FakeUserInterface::Kind;

// Only damage found in the archive itself (also a lost directory, 4541, or an algorithm no
// program of ours writes, 4506) is 4; what went wrong with targets is 1.
TEST(ExitCodeForStatus, DistinguishesWhatScriptsNeedToKnow) {
    struct {
        Status status;
        int code;
    } const rows[] = {
        {0, 0},    {4614, 2}, {4519, 3}, {-30074, 3}, {4528, 4}, {4524, 4},   {4511, 4},
        {4525, 4}, {4527, 4}, {4535, 5}, {4518, 1},   {4615, 1}, {-30064, 1}, {4604, 1},
        {4611, 1}, {4532, 1}, {4539, 1}, {4541, 4},   {4506, 4}, {4540, 1},   {4542, 1},
        {4543, 1}, {4544, 1}, {4545, 1}, {4108, 1},   {4503, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(ExitCodeForStatus(r.status), r.code) << r.status;
}

// The warm-up starts for the operations that make a new archive key, not for those that only
// read one, wipe, or merely choose the algorithm.
TEST(CreatesArchiveKey, OnlyForOperationsThatMakeAKey) {
    struct {
        std::vector<std::string_view> args;
        bool starts;
    } const rows[] = {
        {{"-n", "-enew.ivc", "-psecret", "a.txt"}, true},
        {{"-E", "a.txt"}, true},
        {{"-n", "-aold.ivc", "a.txt"}, true},
        {{"-A"}, true},
        {{"-xreport", "a.txt"}, true},
        {{"-aes256", "-dold.ivc"}, false},
        {{"-AES128", "-w", "a.txt"}, false},
        {{"-aes2567"}, true},  // not the algorithm option: an archive named es2567
        {{"-dold.ivc", "-ohere"}, false},
        {{"-w", "exit.txt", "e", "x"}, false},  // plain arguments are no options
        {{"@commands.txt"}, false},
        {{}, false},
        {{"-", ""}, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CreatesArchiveKey(r.args), r.starts) << ::testing::PrintToString(r.args);
    }
}

// One whole run of the program in this process, as the shell would start it.
class SealcaseAppTest : public ::testing::Test {
  protected:
    SealcaseAppTest() : cwd_(tree.Root()) {
        env_.Unset(kPasswordVariable);
        env_.Unset(kHistoryPasswordVariable);
        tree.File("letter.doc", "Dear reader,\n");
    }

    static void RecordWait(int seconds, std::string_view, void* context) {
        static_cast<SealcaseAppTest*>(context)->waits.push_back(seconds);
    }

    int Run(const std::vector<std::string>& args) {
        ui = std::make_unique<FakeUserInterface>();
        ui->answers = std::move(nextAnswers);
        nextAnswers.clear();
        AppOptions options;
        out_.reset(std::tmpfile());
        options.out = out_.get();
        LanguageSearch english;
        english.requested = 0x0409;
        options.language = english;
        options.services.waiter = &RecordWait;
        options.services.waiterContext = this;
        if (withOptions) withOptions(options);
        SealcaseApp app(*ui, options);

        buffers.clear();
        buffers.emplace_back(std::string("sealcase") + '\0');
        for (const std::string& a : args) buffers.emplace_back(a + '\0');
        std::vector<char*> argv;
        for (std::string& b : buffers) argv.push_back(b.data());
        argv.push_back(nullptr);
        return app.Run(static_cast<int>(buffers.size()), argv.data());
    }

    std::string Out() {
        std::fflush(out_.get());
        std::rewind(out_.get());
        std::string s;
        int c;
        while ((c = std::fgetc(out_.get())) != EOF) s.push_back(static_cast<char>(c));
        return s;
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> m;
        for (const auto& c : ui->Of(Kind::Message)) m.push_back(c.text);
        return m;
    }

    HiveFiles hives;
    TempTree tree;
    ScopedCwd cwd_;
    testing::ScopedEnv env_;
    StringTable english;
    std::unique_ptr<FakeUserInterface> ui;
    std::vector<std::string> buffers;  // the argument strings of the last run
    std::vector<int> waits;
    std::deque<Answer> nextAnswers;                // the user's answers in the next run
    std::function<void(AppOptions&)> withOptions;  // changes the options of the next runs

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f != nullptr) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, FileCloser> out_;
};

TEST_F(SealcaseAppTest, HelpPrintsTheUsageTextOnStandardOutput) {
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_EQ(Out(), english.Text(192) + english.Text(kTextLongOptions));
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(Out(), english.Text(192) + english.Text(kTextLongOptions));
    EXPECT_TRUE(Messages().empty());

    EXPECT_EQ(Run({"-q", "-help"}), 0);
    EXPECT_EQ(Out(), "");
}

TEST_F(SealcaseAppTest, RefusedCommandLinesEndWithTheirMessage) {
    struct {
        std::vector<std::string> args;
        std::string message;  // empty: nothing shown
    } const rows[] = {
        {{"-zz"}, "Command line error: Unknown command 'zz'!"},
        {{"-psecret", "-AUTOMATION", "letter.doc"},
         std::string(ExtraEnglishText(kTextNoAutomationServer))},
        {{"-Unregserver"}, "Command line error: Unknown command 'Unregserver'!"},
        {{"-n", "-eout", "letter.doc"}, english.Text(187)},
        // Nobody to ask (no terminal in this run) and not -n: said without blaming -n.
        {{"-eout", "letter.doc"}, english.Text(kTextNoPasswordNoTerminal)},
        {{"--list", "x.ivc"}, english.Text(kTextNoPasswordNoTerminal)},
        {{"-psecret", "-eout"}, english.Text(61299)},
        {{"-zz", "-q"}, ""},  // quiet anywhere silences what parsing raised before it
        {{"-zz", "-q-"}, "Command line error: Unknown command 'zz'!"},
        {{}, std::string(ExtraEnglishText(kTextNoWindowedProgram))},
        {{"letter.doc"}, std::string(ExtraEnglishText(kTextNoWindowedProgram))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        EXPECT_EQ(Run(row.args), kExitRefused);
        if (row.message.empty()) {
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
            EXPECT_EQ(ui->Of(Kind::Message)[0].icon, Icon::Exclamation);
        }
    }
    EXPECT_TRUE(tree.Exists("letter.doc"));
    EXPECT_FALSE(tree.Exists("out.ivc"));
}

// With a window that can be shown, an operation without -n asks through the window's dialogs;
// -n, -q and a missing display keep it on the terminal. A start without an operation always
// goes to the window, which says itself when it cannot be shown.
TEST_F(SealcaseAppTest, OperationsGoToTheWindowOnlyWhenOneCanBeShown) {
    struct {
        std::vector<std::string> args;
        bool display;
        bool toWindow;
        bool terminal = false;
    } const rows[] = {
        {{"-ewin", "letter.doc"}, true, true},
        {{"-dwin.ivc"}, true, true},
        {{"-w", "letter.doc"}, true, true},
        {{"letter.doc"}, false, true},
        {{"-n", "-psecret", "-eout", "letter.doc"}, true, false},
        {{"-q", "-psecret", "-eout2", "letter.doc"}, true, false},
        {{"-psecret", "-eout3", "letter.doc"}, false, false},
        // A terminal that can ask keeps the operation there, display or not.
        {{"-psecret", "-eout4", "letter.doc"}, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        int opened = 0;
        bool encrypt = false;
        withOptions = [&](AppOptions& options) {
            options.openWindow = [&](SealcaseApp&, CommandLineInfo& info) {
                ++opened;
                encrypt = info.encrypt;
                return 0;
            };
            options.windowAvailable = [&] { return row.display; };
            if (row.terminal) options.askOnTerminal = [] { return true; };
        };
        const int code = Run(row.args);
        // The terminal's own questions are not the matter here.
        if (!row.terminal) {
            EXPECT_EQ(code, 0);
        }
        EXPECT_EQ(opened, row.toWindow ? 1 : 0);
        if (row.toWindow) {
            EXPECT_EQ(encrypt, row.args[0] == "-ewin");
        }
    }
    // The window was handed the wipe: the terminal did not delete anything.
    EXPECT_TRUE(tree.Exists("letter.doc"));
    EXPECT_FALSE(tree.Exists("win.ivc"));
    for (const char* made : {"out.ivc", "out2.ivc", "out3.ivc"})
        EXPECT_TRUE(tree.Exists(made)) << made;
}

TEST_F(SealcaseAppTest, EncryptDecryptAndWrongPassword) {
    ASSERT_EQ(Run({"-n", "-ereport.ivc", "-psecret", "letter.doc"}), 0);
    EXPECT_TRUE(tree.Exists("report.ivc"));
    // The password no longer stands in the argument vector.
    EXPECT_EQ(buffers[3], std::string("-p\0\0\0\0\0\0\0", 9));

    ASSERT_EQ(Run({"-n", "-dreport.ivc", "-psecret", "-oout"}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
    EXPECT_TRUE(Messages().empty());

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-pguess", "-oout2"}), kExitWrongPassword);
    EXPECT_EQ(Messages(), std::vector<std::string>{"report.ivc: Wrong password!"});
    EXPECT_EQ(waits, std::vector<int>{2});

    EXPECT_EQ(Run({"-q", "-dreport.ivc", "-pguess", "-oout2"}), kExitWrongPassword);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(waits, (std::vector<int>{2, 5}));
}

TEST_F(SealcaseAppTest, PasswordsFromTheEnvironment) {
    env_.Set(kPasswordVariable, "from-env");
    ASSERT_EQ(Run({"-n", "-eenv", "letter.doc"}), 0);
    EXPECT_EQ(std::getenv(kPasswordVariable), nullptr);
    EXPECT_TRUE(tree.Exists("env.ivc"));
    ASSERT_EQ(Run({"-n", "-denv.ivc", "-pfrom-env", "-oback"}), 0);
    EXPECT_TRUE(tree.Exists("back/letter.doc"));
}

TEST_F(SealcaseAppTest, PasswordOutsideWindows1252IsRefused) {
    EXPECT_EQ(Run({"-n", "-eout", "-p\xE2\x9C\x93", "letter.doc"}), kExitRefused);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{std::string(ExtraEnglishText(kTextPasswordNotAnsi))});
    EXPECT_FALSE(tree.Exists("out.ivc"));
}

TEST_F(SealcaseAppTest, HistoryRecordingNeedsTheHistoryPassword) {
    hives.SetUser(
        "[HKEY_CURRENT_USER\\SOFTWARE\\Dravens\\IVSC]\n\"LogEnabled\"=dword:00000001\n"
        "\"LogFile\"=\"" +
        tree.Path("history.log") + "\"\n\n");
    EXPECT_EQ(Run({"-n", "-ex", "-ppw", "letter.doc"}), kExitRefused);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Function failed!"});
    EXPECT_FALSE(tree.Exists("x.ivc"));

    ASSERT_EQ(Run({"-n", "-ex", "-ppw", "-lhist", "letter.doc"}), 0);
    EXPECT_TRUE(tree.Exists("x.ivc"));
    EXPECT_TRUE(tree.Exists("history.log"));

    EXPECT_EQ(Run({"-n", "-ey", "-ppw", "-lwrong", "letter.doc"}), kExitWrongPassword);
    EXPECT_TRUE(tree.Exists("y.ivc"));
}

TEST_F(SealcaseAppTest, OtherOutcomes) {
    tree.File("damaged.ivc", std::string(2048, 'Z'));
    EXPECT_EQ(Run({"-n", "-ddamaged.ivc", "-ppw", "-oout"}), kExitDamagedArchive);
    EXPECT_EQ(Run({"-n", "-dmissing.ivc", "-ppw"}), kExitFailure);
    EXPECT_EQ(Messages(), std::vector<std::string>{"missing.ivc: File not found!"});

    EXPECT_EQ(Run({"-n", "-xself", "-ppw", "letter.doc"}), kExitFailure);
    EXPECT_EQ(Messages(), std::vector<std::string>{"The file sealsfx could not be found."});
    EXPECT_FALSE(tree.Exists("self.run"));

    // An unreadable file: skipped when the user says Yes (always, without a window), named, and
    // the run ends with 1 ...
    EXPECT_EQ(Run({"-n", "-eout", "-ppw", "missing.doc", "letter.doc"}), kExitFailure);
    EXPECT_TRUE(tree.Exists("out.ivc"));
    EXPECT_EQ(Messages(), std::vector<std::string>{tree.Path("missing.doc") + ": File not found!"});
    // ... and a silent cancellation when the answer is No.
    nextAnswers = {Answer::No};
    EXPECT_EQ(Run({"-n", "-eout2", "-ppw", "missing.doc", "letter.doc"}), kExitCancelled);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(tree.Exists("out2.ivc"));
}

// The run gives up core dumps before it reads a password: in a child made dumpable again (with
// the core limit as high as allowed), a run leaves it non-dumpable with a core limit of 0.
TEST_F(SealcaseAppTest, RunForbidsCoreDumpsBeforeReadingPasswords) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || ::prctl(PR_GET_DUMPABLE) != 1) _exit(10);
        env_.Set(kPasswordVariable, "from-env");
        (void)Run({"-n", "-ecore", "letter.doc"});
        ::getrlimit(RLIMIT_CORE, &core);
        if (::prctl(PR_GET_DUMPABLE) != 0) _exit(11);
        if (core.rlim_cur != 0 || core.rlim_max != 0) _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot arrange, 11: dumpable, 12: core limit";
}

// -t- keeps an existing archive: not replaced, not touched at all.
TEST_F(SealcaseAppTest, NoOverwriteKeepsAnExistingArchiveByteForByte) {
    const std::string old = "an archive the user wants to keep";
    tree.File("kept.ivc", old);
    EXPECT_EQ(Run({"-n", "-ekept.ivc", "-t-", "-ppw", "letter.doc"}), kExitFailure);
    EXPECT_EQ(ReadWhole(tree.Path("kept.ivc")), old);
    EXPECT_EQ(Messages(), std::vector<std::string>{tree.Path("kept.ivc") +
                                                   " already exists and has not been replaced."});
    // Only -t- asks for it: without it (or with -t after it) the archive is replaced.
    ASSERT_EQ(Run({"-n", "-ekept.ivc", "-t-", "-t", "-ppw", "letter.doc"}), 0);
    ASSERT_EQ(Run({"-n", "-dkept.ivc", "-ppw", "-oout"}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
    // A new archive is made with -t- as without it.
    ASSERT_EQ(Run({"-n", "-efresh.ivc", "-t-", "-ppw", "letter.doc"}), 0);
    EXPECT_TRUE(tree.Exists("fresh.ivc"));
}

// A colon cannot be stored in a name: the message names the character, not the length.
TEST_F(SealcaseAppTest, NameWithAColonIsLeftOutForItsCharacter) {
    tree.File("a:b.txt", "colon");
    ASSERT_EQ(Run({"-n", "-eout", "-ppw", "a:b.txt", "letter.doc"}), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{ExtraText(english, kTextNameCharacterLeftOut,
                                                             tree.Path("a:b.txt"), ":")});
    EXPECT_NE(Messages()[0].find("\":\""), std::string::npos);
    ASSERT_EQ(Run({"-n", "-dout.ivc", "-ppw", "-oback"}), 0);
    EXPECT_TRUE(tree.Exists("back/letter.doc"));
    EXPECT_FALSE(tree.Exists("back/a:b.txt"));
}

// An extraction that leaves an entry out names it, fails, and never wipes the archive (-s).
TEST_F(SealcaseAppTest, IncompleteExtractionNamesTheEntryAndKeepsTheArchive) {
    tree.File("docs/b.txt", "b");
    ASSERT_EQ(Run({"-n", "-ereport.ivc", "-ppw", "letter.doc", "docs"}), 0);
    const std::string archive = ReadWhole(tree.Path("report.ivc"));
    // The way to docs/b.txt passes a symbolic link: refused, and the other entry still arrives.
    tree.Folder("elsewhere");
    tree.Folder("out");
    std::filesystem::create_symlink(tree.Path("elsewhere"), tree.Path("out/docs"));

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oout", "-s"}), kExitFailure);
    EXPECT_EQ(ReadWhole(tree.Path("report.ivc")), archive);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
    EXPECT_FALSE(tree.Exists("elsewhere/b.txt"));
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0],
              "docs/b.txt was not extracted: " + std::string(ExtraEnglishText(kTextLinkRefused)));
    EXPECT_EQ(messages[1], ExtraText(english, kTextArchiveNotWiped, tree.Path("report.ivc")));
    EXPECT_EQ(messages[2], ExtraEnglishText(kTextLinkRefused));

    // Quiet: nothing shown, the same outcome.
    EXPECT_EQ(Run({"-q", "-dreport.ivc", "-ppw", "-oout", "-s"}), kExitFailure);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(tree.Exists("report.ivc"));

    // Complete: wiped.
    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oall", "-s"}), 0);
    EXPECT_TRUE(tree.Exists("all/docs/b.txt"));
    EXPECT_FALSE(tree.Exists("report.ivc"));
}

// An entry carrying the archive's own name, extracted beside the archive (the default folder),
// is refused: the archive is neither replaced by it nor wiped afterwards (-s).
TEST_F(SealcaseAppTest, EntryNamedLikeTheArchiveNeverReplacesIt) {
    tree.File("src/report.ivc", "an entry, not the archive");
    ASSERT_EQ(Run({"-n", "-ereport.ivc", "-ppw", "src/report.ivc", "letter.doc"}), 0);
    const std::string archive = ReadWhole(tree.Path("report.ivc"));
    std::filesystem::remove(tree.Path("letter.doc"));

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-s"}), kExitFailure);
    EXPECT_EQ(ReadWhole(tree.Path("report.ivc")), archive);
    EXPECT_EQ(ReadWhole(tree.Path("letter.doc")), "Dear reader,\n");
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0],
              "report.ivc was not extracted: " + std::string(ExtraEnglishText(kTextSelfTarget)));
    EXPECT_EQ(messages[1], ExtraText(english, kTextArchiveNotWiped, tree.Path("report.ivc")));
    EXPECT_EQ(messages[2], ExtraEnglishText(kTextSelfTarget));
}

// The disk filling up while extracting says so, names the entry and leaves no partial file.
TEST_F(SealcaseAppTest, DiskFullWhileExtractingSaysTheDiskIsFull) {
    ASSERT_EQ(Run({"-n", "-ereport.ivc", "-ppw", "letter.doc"}), 0);
    fault::Arm(1, fault::Kind::kNoSpace);
    const int status = Run({"-n", "-dreport.ivc", "-ppw", "-oout", "-s"});
    fault::Arm(0, fault::Kind::kNone);
    EXPECT_EQ(status, kExitFailure);
    const std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "letter.doc was not extracted: Not enough diskspace!");
    EXPECT_EQ(messages.back(), "Not enough diskspace!");
    EXPECT_TRUE(tree.Exists("report.ivc"));
    EXPECT_FALSE(tree.Exists("out/letter.doc"));
}

// A format-1 archive that asks for a newer reader is refused with the version it names.
TEST_F(SealcaseAppTest, NewerFormatOneArchiveNamesTheVersionItNeeds) {
    std::string bytes = ReadWhole(std::string(SC_TEST_DATA) + "/legacy/v110.ivc");
    ASSERT_GT(bytes.size(), 164u);
    bytes.replace(160, 4, std::string("\x7d\0\0\0", 4));  // lowest reader version 125
    tree.File("newer.ivc", bytes);
    EXPECT_EQ(Run({"-n", "-dnewer.ivc", "-pSesame-2004", "-oout"}), kExitDamagedArchive);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"newer.ivc: The file cannot be opened by this version of "
                                       "Sealedchamber!\nVersion 1.25 should be used instead!"});
}

TEST_F(SealcaseAppTest, WipeCommandRemovesEveryFile) {
    tree.File("a.txt", "a");
    tree.File("dir/b.txt", "b");
    EXPECT_EQ(Run({"-w", "a.txt", "dir"}), 0);
    EXPECT_FALSE(tree.Exists("a.txt"));
    EXPECT_FALSE(tree.Exists("dir"));
    EXPECT_TRUE(tree.Exists("letter.doc"));
    // Secure deletion needs no password, also with -n.
    EXPECT_EQ(Run({"-n", "-w", "letter.doc"}), 0);
    EXPECT_FALSE(tree.Exists("letter.doc"));
}

// The long options beside the option letters.
TEST_F(SealcaseAppTest, VersionListAndJson) {
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(Out().rfind("sealcase ", 0), 0u);
    EXPECT_NE(Out().find("2.10"), std::string::npos);

    tree.File("docs/a b.txt", std::string(5000, 'a'));
    ASSERT_EQ(Run({"-n", "-ereport", "-ppw", "-aes256", "letter.doc", "docs"}), 0);
    ASSERT_EQ(Run({"--list", "report.ivc", "-ppw"}), 0);
    const std::string table = Out();
    EXPECT_EQ(table.substr(0, table.find('\n')).find("Size"), 8u);
    // One line per entry, the name last; the run of one letter is stored in far fewer bytes.
    EXPECT_NE(table.find(" 5000 "), std::string::npos) << table;
    EXPECT_NE(table.find("AES-256"), std::string::npos);
    EXPECT_NE(table.find("  docs/a b.txt\n"), std::string::npos);
    EXPECT_NE(table.find("  letter.doc\n"), std::string::npos);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);

    // The same run with --json, the archive given after '=' and the password from the variable.
    env_.Set(kPasswordVariable, "pw");
    ASSERT_EQ(Run({"--list=report.ivc", "--json"}), 0);
    const std::string json = Out();
    EXPECT_EQ(json.rfind("{\"archive\": \"report.ivc\", \"algorithm\": \"AES-256\"", 0), 0u)
        << json;
    EXPECT_NE(json.find("{\"name\": \"docs/a b.txt\", \"size\": 5000, \"stored\": "),
              std::string::npos);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SealcaseAppTest, TestChecksEveryEntryWithoutWriting) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 7919) >> 3));
    tree.File("big.bin", big);
    ASSERT_EQ(Run({"-n", "-ereport", "-ppw", "-c-", "letter.doc", "big.bin"}), 0);
    std::filesystem::remove(tree.Path("letter.doc"));
    std::filesystem::remove(tree.Path("big.bin"));

    EXPECT_EQ(Run({"--test", "report.ivc", "-ppw"}), 0);
    EXPECT_EQ(Out(), "report.ivc: all 2 entries are sound.\n");
    EXPECT_FALSE(tree.Exists("letter.doc"));
    EXPECT_FALSE(tree.Exists("big.bin"));

    // A wrong password costs its wait, as decrypting does.
    EXPECT_EQ(Run({"--test", "report.ivc", "-pguess"}), kExitWrongPassword);
    EXPECT_EQ(Messages(), std::vector<std::string>{"report.ivc: Wrong password!"});
    EXPECT_EQ(waits, std::vector<int>{2});

    // One byte changed inside big.bin's data.
    std::string bytes = ReadWhole(tree.Path("report.ivc"));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    tree.File("report.ivc", bytes);
    EXPECT_EQ(Run({"--test", "report.ivc", "-ppw"}), kExitDamagedArchive);
    EXPECT_EQ(Messages(), std::vector<std::string>{"report.ivc: entry big.bin is damaged."});
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(tree.Exists("big.bin"));

    EXPECT_EQ(Run({"--test", "none.ivc", "-ppw"}), kExitFailure);
    EXPECT_EQ(Messages(), std::vector<std::string>{"none.ivc: File not found!"});
}

TEST_F(SealcaseAppTest, LongOptionsRefusedAsTheyAreMisused) {
    struct {
        std::vector<std::string> args;
        std::string message;
    } const rows[] = {
        {{"--frobnicate"}, "Command line error: Unknown command '--frobnicate'!"},
        {{"--list"}, "Command line error: The option --list needs the name of an archive."},
        {{"-ppw", "--test="},
         "Command line error: The option --test needs the name of an archive."},
        {{"-ppw", "--list", "a.ivc", "-ex", "letter.doc"}, english.Text(kTextOneOperation)},
        {{"-ppw", "--test", "a.ivc", "-w", "letter.doc"}, english.Text(kTextOneOperation)},
        {{"-n", "--test", "a.ivc"}, english.Text(187)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        EXPECT_EQ(Run(row.args), kExitRefused);
        EXPECT_EQ(Messages(), std::vector<std::string>{row.message});
    }
    EXPECT_TRUE(tree.Exists("letter.doc"));
}

// -t- keeps every existing file of an extraction and names it; -t and (without a terminal) no
// option at all replace.
TEST_F(SealcaseAppTest, ExtractionOverExistingFilesFollowsTheOverwriteOption) {
    tree.File("docs/b.txt", "new b");
    ASSERT_EQ(Run({"-n", "-ereport", "-ppw", "letter.doc", "docs"}), 0);
    tree.File("out/letter.doc", "old letter");
    tree.File("out/docs/b.txt", "old b");

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oout", "-t-", "-s"}), kExitFailure);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "old letter");
    EXPECT_EQ(ReadWhole(tree.Path("out/docs/b.txt")), "old b");
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "out/docs/b.txt: exists and has not been replaced.");
    EXPECT_EQ(messages[1], "out/letter.doc: exists and has not been replaced.");
    EXPECT_TRUE(tree.Exists("report.ivc"));  // not wiped: its content did not all arrive

    // A file that is not there yet still arrives under -t-.
    std::filesystem::remove(tree.Path("out/docs/b.txt"));
    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oout", "-t-"}), kExitFailure);
    EXPECT_EQ(ReadWhole(tree.Path("out/docs/b.txt")), "new b");
    EXPECT_EQ(Messages().size(), 2u);

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oout", "-t"}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
    tree.File("out/letter.doc", "old letter");
    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-ppw", "-oout"}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
}

// Like tar: what cannot be read is named, the rest is done, and the run ends with 1.
TEST_F(SealcaseAppTest, MissingFilesAreNamedAndTheRestIsDone) {
    tree.File("a.txt", "a");
    std::filesystem::create_symlink(tree.Path("nowhere"), tree.Path("dangling"));
    EXPECT_EQ(Run({"-w", "gone.txt", "a.txt", "dangling"}), kExitFailure);
    EXPECT_EQ(Messages(), (std::vector<std::string>{tree.Path("gone.txt") + ": File not found!",
                                                    tree.Path("dangling") + ": File not found!"}));
    EXPECT_FALSE(tree.Exists("a.txt"));

    // Nothing left to encrypt: named, and nothing is made.
    EXPECT_EQ(Run({"-n", "-eout", "-ppw", "gone.txt"}), kExitFailure);
    EXPECT_EQ(Messages(), std::vector<std::string>{tree.Path("gone.txt") + ": File not found!"});
    EXPECT_FALSE(tree.Exists("out.ivc"));

    EXPECT_EQ(Run({"-q", "-eout", "-ppw", "gone.txt", "letter.doc"}), kExitFailure);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(tree.Exists("out.ivc"));
}

}  // namespace
}  // namespace sc::app
