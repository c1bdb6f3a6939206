#include "app/core/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/core/archive_document.h"
#include "app/core/string_table.h"
#include "engine/entry_name.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using test::TempTree;
using testing::FakeUserInterface;
constexpr auto& ReadWhole = test::ReadText;
using test::ScopedCwd;

// The arguments the process was started with (glibc hands them to constructors as well).
int g_argc = 0;
char** g_argv = nullptr;
__attribute__((constructor)) void CaptureArguments(int argc, char** argv, char** /*envp*/) {
    g_argc = argc;
    g_argv = argv;
}

std::vector<std::string> Names(const ArchiveEntryMap& map) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : map) out.push_back(EntryNameToUtf8(name));
    return out;
}

class CommandLineTest : public ::testing::Test {
  protected:
    CommandLineTest() : cwd_(tree.Root()) {}

    void Parse(const std::vector<std::string>& args) {
        std::vector<std::string_view> views(args.begin(), args.end());
        info.ParseArguments(views);
    }
    // One option through the hook, without the final checks.
    void Option(const std::string& text) { info.ParseParam(text, true, false); }

    std::string Text(int id) const { return texts.Text(id); }

    TempTree tree;
    ScopedCwd cwd_;
    FakeUserInterface ui;
    StringTable texts;
    ArchiveDocument doc{ui, texts};
    CommandLineInfo info{doc, texts};
};

// ---- the option table ----------------------------------------------------------------------

struct OptionRow {
    const char* option;
    // Expected state afterwards; unset fields are not looked at.
    std::optional<Algorithm> algorithm;
    std::optional<bool> encrypt, decrypt, createNew, compress, mail, noWindow, quiet, shell,
        deleteSources, overwrite, wipe, selfExtractor;
    std::optional<std::string> target, decryptArchive, outputFolder, password, historyPassword;
    int messageId = 0;
};

OptionRow Row(const char* option) {
    OptionRow r;
    r.option = option;
    return r;
}

std::vector<OptionRow> OptionRows() {
    std::vector<OptionRow> rows;
    auto add = [&](OptionRow r) { rows.push_back(std::move(r)); };
    OptionRow r;

    r = Row("aes128"), r.algorithm = Algorithm::kAes128, add(r);
    r = Row("AES256"), r.algorithm = Algorithm::kAes256, add(r);
    // Neither aes128 nor aes256: the add option with the archive name "es".
    r = Row("aes"), r.encrypt = true, r.target = "es", r.createNew = false, add(r);
    r = Row("aes512"), r.encrypt = true, r.target = "es512", add(r);
    r = Row("a"), r.encrypt = true, r.target = "", r.createNew = false, add(r);
    r = Row("Aold.ivc"), r.encrypt = true, r.target = "old.ivc", r.createNew = false, add(r);
    r = Row("c"), r.compress = true, add(r);
    r = Row("C+"), r.compress = true, add(r);
    r = Row("c-"), r.compress = false, add(r);
    r = Row("cx"), r.messageId = 186, add(r);
    r = Row("d"), r.decrypt = true, r.decryptArchive = "", add(r);
    r = Row("Dx.ivc"), r.decrypt = true, r.decryptArchive = "x.ivc", add(r);
    r = Row("e"), r.encrypt = true, r.target = "", r.createNew = true, add(r);
    r = Row("ereport.ivc"), r.encrypt = true, r.target = "report.ivc", r.createNew = true, add(r);
    r = Row("h"), r.messageId = 192, add(r);
    r = Row("HELP"), r.messageId = 192, add(r);
    r = Row("?"), r.messageId = 192, add(r);
    r = Row("hx"), r.messageId = 186, add(r);
    r = Row("lhist pw"), r.historyPassword = "hist pw", add(r);
    r = Row("m"), r.mail = true, add(r);
    r = Row("m+"), r.mail = true, add(r);
    r = Row("m-"), r.mail = false, add(r);
    r = Row("n"), r.noWindow = true, add(r);
    r = Row("NoGui"), r.noWindow = true, add(r);
    r = Row("nx"), r.messageId = 186, add(r);
    r = Row("o/tmp/out"), r.target = "/tmp/out", r.outputFolder = "/tmp/out", add(r);
    r = Row("o"), r.target = "", r.outputFolder = "", add(r);
    r = Row("Psecret"), r.password = "secret", add(r);
    r = Row("p"), r.password = "", add(r);
    r = Row("q"), r.noWindow = true, r.quiet = true, add(r);
    r = Row("q+"), r.noWindow = true, r.quiet = true, add(r);
    r = Row("q-"), r.noWindow = false, r.quiet = false, add(r);
    r = Row("qx"), r.messageId = 186, add(r);
    r = Row("shell"), r.shell = true, r.deleteSources = false, add(r);
    r = Row("SHELL"), r.shell = true, add(r);
    r = Row("s"), r.deleteSources = true, r.shell = false, add(r);
    r = Row("s+"), r.deleteSources = true, add(r);
    r = Row("sx"), r.messageId = 186, add(r);
    r = Row("t"), r.overwrite = true, add(r);
    r = Row("t+"), r.overwrite = true, add(r);
    r = Row("t-"), r.overwrite = false, add(r);
    r = Row("w"), r.wipe = true, add(r);
    r = Row("wanything"), r.wipe = true, add(r);
    r = Row("x"), r.encrypt = true, r.selfExtractor = true, r.createNew = true, r.target = "",
    add(r);
    r = Row("xout"), r.encrypt = true, r.selfExtractor = true, r.target = "out", add(r);
    // Only "-" introduces options; what the hook sees as unknown is named as given.
    r = Row("z"), r.messageId = 186, add(r);
    r = Row(""), r.messageId = 186, add(r);
    r = Row("Unregserver"), r.messageId = 186, add(r);
    return rows;
}

template <class T, class U>
void ExpectIf(const std::optional<T>& want, const U& got, const char* what) {
    if (want) {
        EXPECT_EQ(got, *want) << what;
    }
}

class OptionTableTest : public CommandLineTest, public ::testing::WithParamInterface<OptionRow> {};

TEST_P(OptionTableTest, SetsItsState) {
    const OptionRow& row = GetParam();
    // Start from the opposite of every flag, so that a row that forgets to set one is caught.
    doc.SetCreateNew(!row.createNew.value_or(true));
    doc.SetCompress(!row.compress.value_or(true));
    doc.SetAlgorithm(row.algorithm.value_or(Algorithm::kAes128) == Algorithm::kAes128
                         ? Algorithm::kAes256
                         : Algorithm::kAes128);
    info.mail = !row.mail.value_or(true);
    doc.SetOverwrite(!row.overwrite.value_or(true));
    if (row.quiet == false) doc.SetQuiet(true);
    if (row.deleteSources == true) {
        doc.SetDeleteSourceAfterEncryption(false);
        doc.SetDeleteSourceAfterDecryption(false);
    }
    info.targetArchive = "previous";
    info.decryptArchive = "previous";
    info.outputFolder = "previous";
    info.password = "previous";
    info.historyPassword = "previous";

    Option(row.option);

    ExpectIf(row.algorithm, doc.Algorithm(), "algorithm");
    ExpectIf(row.encrypt, info.encrypt, "encrypt");
    ExpectIf(row.decrypt, info.decrypt, "decrypt");
    ExpectIf(row.createNew, doc.CreateNew(), "create new");
    ExpectIf(row.compress, doc.Compress(), "compress");
    ExpectIf(row.mail, info.mail, "mail");
    ExpectIf(row.noWindow, doc.NoWindow(), "no window");
    ExpectIf(row.quiet, doc.Quiet(), "quiet");
    ExpectIf(row.shell, info.shell, "shell");
    ExpectIf(row.deleteSources, doc.DeleteSourceAfterEncryption(), "delete after encryption");
    ExpectIf(row.deleteSources, doc.DeleteSourceAfterDecryption(), "delete after decryption");
    ExpectIf(row.overwrite, doc.Overwrite(), "overwrite");
    ExpectIf(row.wipe, info.wipe, "wipe");
    ExpectIf(row.selfExtractor, doc.SelfExtractor(), "self-extractor");
    // An empty value of a, e and x keeps the name given before; o always sets it.
    if (row.target && row.target->empty() && row.option[0] != 'o') {
        EXPECT_EQ(info.targetArchive, "previous");
    } else {
        ExpectIf(row.target, info.targetArchive, "target");
    }
    ExpectIf(row.decryptArchive, info.decryptArchive, "archive to decrypt");
    ExpectIf(row.outputFolder, info.outputFolder, "output folder");
    ExpectIf(row.password, info.password, "password");
    ExpectIf(row.historyPassword, info.historyPassword, "history password");

    EXPECT_EQ(info.messageId, row.messageId);
    if (row.messageId == 0) {
        EXPECT_EQ(info.errorCode, 0);
    } else {
        EXPECT_EQ(info.errorCode, 4614);
        if (row.messageId == 186) {
            EXPECT_EQ(info.message,
                      "Command line error: Unknown command '" + std::string(row.option) + "'!");
        } else {
            EXPECT_EQ(info.message, Text(row.messageId));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOption, OptionTableTest, ::testing::ValuesIn(OptionRows()),
                         [](const auto& param) {
                             std::string name = "opt_";
                             for (const char c : std::string(param.param.option)) {
                                 name += std::isalnum(static_cast<unsigned char>(c))
                                             ? std::string(1, c)
                                             : "_" + std::to_string(static_cast<int>(c));
                             }
                             return name + "_" + std::to_string(param.index);
                         });

TEST_F(CommandLineTest, UsageTextReadsAsWritten) {
    Option("h");
    EXPECT_TRUE(info.HelpRequested());
    EXPECT_EQ(info.message.rfind("Usage: sealcase { files | options }\nOptions:\n", 0), 0u);
    EXPECT_NE(info.message.find("\n  @<file> ... Read command line options from file\n\n"),
              std::string::npos);
}

TEST_F(CommandLineTest, OutputOptionAndEncryptOptionOverrideEachOtherInOrder) {
    const std::string file = tree.File("letter.doc");
    Parse({"-n", "-psecret", "-o/tmp/first", "-esecond", file});
    EXPECT_EQ(info.targetArchive, "second.ivc");
    EXPECT_EQ(info.outputFolder, "/tmp/first");

    CommandLineInfo other(doc, texts);
    std::vector<std::string_view> args = {"-n", "-psecret", "-efirst", "-o/tmp/second", file};
    other.ParseArguments(args);
    EXPECT_EQ(other.targetArchive, "/tmp/second.ivc");
}

TEST_F(CommandLineTest, LaterErrorReplacesEarlierAndParsingGoesOn) {
    Parse({"-zz", "-psecret", "-yy"});
    EXPECT_EQ(info.message, "Command line error: Unknown command 'yy'!");
    EXPECT_EQ(info.password, "secret");  // parsed although an error came before
}

// ---- final checks ---------------------------------------------------------------------------

struct FinalRow {
    std::vector<std::string> args;  // "FILE" stands for an existing file
    int messageId;
};

TEST_F(CommandLineTest, FinalChecksInTheirOrder) {
    const FinalRow rows[] = {
        {{"-n", "-ereport", "FILE"}, 187},
        {{"-q", "-ereport", "FILE"}, 187},
        {{"-n", "-eout", "-dx.ivc", "FILE"}, 187},  // the password check comes first
        {{"-n", "-psecret", "-eout", "-dx.ivc", "FILE"}, 191},
        {{"-psecret", "-xout", "-aout", "FILE"}, 61298},
        {{"-psecret", "-aout", "-xout", "FILE"}, 0},  // x sets create-new again
        {{"-psecret", "-eout"}, 61299},
        {{"-psecret", "-eout", "-w"}, 61299},  // no files comes before wipe-with-encrypt
        {{"-psecret", "-d"}, 61302},
        {{"-psecret", "-w", "-eout", "FILE"}, 61315},
        {{"-psecret", "-dx.ivc", "-w", "FILE"}, 61315},
        {{"-w", "FILE", "FILE"}, 0},
        {{"-n", "-psecret", "-eout", "FILE"}, 0},
        {{"FILE"}, 0},
        {{"-n", "-p\xE6\x97\xA5\xE6\x9C\xAC", "-eout", "FILE"}, kTextPasswordNotAnsi},
        {{"-n", "-psecret", "-l\xE6\x97\xA5", "-eout", "FILE"}, kTextHistoryPasswordNotAnsi},
    };
    const std::string file = tree.File("letter.doc");
    for (const FinalRow& row : rows) {
        FakeUserInterface rowUi;
        ArchiveDocument rowDoc(rowUi, texts);
        CommandLineInfo rowInfo(rowDoc, texts);
        std::vector<std::string> args = row.args;
        for (std::string& a : args) {
            if (a == "FILE") a = file;
        }
        std::vector<std::string_view> views(args.begin(), args.end());
        rowInfo.ParseArguments(views);
        SCOPED_TRACE(::testing::PrintToString(row.args));
        EXPECT_EQ(rowInfo.messageId, row.messageId);
        EXPECT_EQ(rowInfo.errorCode, row.messageId == 0 ? 0 : 4614);
        if (row.messageId == kTextPasswordNotAnsi || row.messageId == kTextHistoryPasswordNotAnsi) {
            EXPECT_EQ(rowInfo.message, ExtraEnglishText(row.messageId));
        } else if (row.messageId != 0) {
            EXPECT_EQ(rowInfo.message, texts.Text(row.messageId));
        }
    }
}

TEST_F(CommandLineTest, FinalChecksRunOnlyAfterTheLastArgument) {
    const std::string file = tree.File("letter.doc");
    info.ParseParam("n", true, false);
    info.ParseParam(file, false, false);
    EXPECT_EQ(info.errorCode, 0);
    info.ParseParam("psecret", true, true);
    EXPECT_EQ(info.errorCode, 0);  // the password came with the last argument
}

TEST_F(CommandLineTest, PasswordsBecomeWindows1252) {
    const std::string file = tree.File("letter.doc");
    Parse({"-n", "-p\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "-lh\xC3\xBC", "-eout", file});
    ASSERT_EQ(info.errorCode, 0) << info.message;
    EXPECT_EQ(info.password, "\xE9t\xE9 \x80");
    EXPECT_EQ(info.historyPassword, "h\xFC");
}

TEST_F(CommandLineTest, EnvironmentPasswordsOnlyWithoutTheirOption) {
    const std::string file = tree.File("letter.doc");
    struct Case {
        std::vector<std::string> args;
        std::string password;
        std::string historyPassword;
        int messageId;
    } cases[] = {
        {{"-n", "-eout", file}, "from-env", "hist-env", 0},
        {{"-n", "-pgiven", "-eout", file}, "given", "hist-env", 0},
        {{"-n", "-lgiven", "-eout", file}, "from-env", "given", 0},
        {{"-n", "-p", "-eout", file}, "", "hist-env", 187},  // an empty -p is still a -p
    };
    for (const Case& c : cases) {
        FakeUserInterface caseUi;
        ArchiveDocument caseDoc(caseUi, texts);
        CommandLineInfo caseInfo(caseDoc, texts);
        caseInfo.SetFallbackPasswords("from-env", "hist-env");
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        caseInfo.ParseArguments(views);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(caseInfo.messageId, c.messageId);
        EXPECT_EQ(caseInfo.password, c.password);
        if (c.messageId == 0) {
            EXPECT_EQ(caseInfo.historyPassword, c.historyPassword);
        }
    }
}

TEST_F(CommandLineTest, TargetIsNormalisedAfterTheChecks) {
    const std::string file = tree.File("letter.doc");
    Parse({"-n", "-psecret", "-xout.ivc", file});
    EXPECT_EQ(info.targetArchive, "out.run");
}

// ---- target names ---------------------------------------------------------------------------

TEST(NormaliseTarget, ExtensionRules) {
    struct {
        const char* in;
        bool sfx;
        const char* out;
    } const rows[] = {
        {"out", false, "out.ivc"},
        {"out.ivc", false, "out.ivc"},
        {"out.IVC", false, "out.IVC"},
        {"out.exe", false, "out.ivc"},
        {"out.ExE", false, "out.ivc"},
        {"out.doc", false, "out.doc.ivc"},
        {"out.run", false, "out.ivc"},
        {"out", true, "out.run"},
        {"out.ivc", true, "out.run"},
        {"out.exe", true, "out.run"},
        {"out.EXE", true, "out.run"},
        {"out.run", true, "out.run"},
        {"out.Run", true, "out.Run"},
        {"out.doc", true, "out.doc.run"},
        {"/some.dir/out", false, "/some.dir/out.ivc"},  // a dot in a folder is no extension
        {"/some.dir/out", true, "/some.dir/out.run"},
        {"/a/b.exe.ivc", true, "/a/b.exe.run"},
        {"dir.x/out.exe", false, "dir.x/out.ivc"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(NormaliseTarget(r.in, r.sfx), r.out) << r.in << " sfx=" << r.sfx;
    }
}

// ---- quiet pre-scan -------------------------------------------------------------------------

TEST(QuietPrescan, FindsTheQuietOptionAnywhere) {
    struct {
        std::vector<std::string_view> args;
        bool quiet;
    } const rows[] = {
        {{"-q"}, true},
        {{"-Q"}, true},
        {{"-q+"}, true},
        {{"-q+x"}, true},
        {{"-e", "file", "-q"}, true},
        {{"name -q"}, true},  // a word inside an argument counts, as in the raw command line
        {{"x\t-q\x01"}, true},
        {{"-q-"}, false},
        {{"-qx"}, false},
        {{"/q"}, false},  // an absolute path on Linux
        {{"\\q"}, false},
        {{"x-q"}, false},
        {{"-n", "-pq"}, false},
        {{}, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(QuietPrescan(r.args), r.quiet) << ::testing::PrintToString(r.args);
    }
}

// ---- plain arguments ------------------------------------------------------------------------

TEST_F(CommandLineTest, PlainArgumentsAreFilesNotOptions) {
    const std::string abs = tree.File("q");  // "/.../q" must not be taken for option q
    Parse({abs, "\\w"});
    EXPECT_EQ(info.errorCode, 0) << info.message;
    EXPECT_FALSE(doc.Quiet());
    EXPECT_FALSE(info.wipe);
    EXPECT_EQ(Names(info.sourceFiles), (std::vector<std::string>{"q"}));
    EXPECT_EQ(info.fullPaths, (std::vector<std::string>{abs, tree.Path("\\w")}));
}

TEST_F(CommandLineTest, FolderArgumentAddsItsTreeUnderItsOwnName) {
    tree.File("data/a.txt");
    tree.File("data/sub/b.txt");
    Parse({"data/", "./data/sub/../a.txt"});
    EXPECT_EQ(Names(info.sourceFiles),
              (std::vector<std::string>{"a.txt", "data\\a.txt", "data\\sub\\b.txt"}));
    EXPECT_EQ(info.fullPaths,
              (std::vector<std::string>{tree.Path("data"), tree.Path("data/a.txt")}));
}

TEST_F(CommandLineTest, SameNameInTwoFoldersKeepsTheSecond) {
    tree.File("one/report.doc", "1");
    const std::string second = tree.File("two/report.doc", "2");
    Parse({"one/report.doc", "two/report.doc"});
    ASSERT_EQ(info.sourceFiles.size(), 1u);
    EXPECT_EQ(info.sourceFiles.begin()->second.source, second);
    EXPECT_EQ(info.fullPaths.size(), 2u);
}

// Secure deletion is not bound by archive names: every file named is wiped once, whatever its
// name, wherever the option stands.
TEST_F(CommandLineTest, WipeGathersEveryNamedFileWhateverItsName) {
    const std::string one = tree.File("one/report.doc", "1");
    const std::string two = tree.File("two/report.doc", "2");
    const std::string upper = tree.File("one/REPORT.doc", "3");
    const std::string latin1 = tree.File("one/caf\xe9", "4");
    const std::string inFolder = tree.File("three/deep/report.doc", "5");
    const std::vector<std::string> all{one, two, upper, latin1, inFolder};
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases{
        {"option first",
         {"-w", "one/report.doc", "two/report.doc", "one/REPORT.doc", "one/caf\xe9", "three",
          "one/report.doc"}},
        {"option last",
         {"one/report.doc", "two/report.doc", "one/REPORT.doc", "one/caf\xe9", "three",
          "one/report.doc", "-w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveDocument document{ui, texts};
        CommandLineInfo parsed{document, texts};
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        parsed.ParseArguments(views);
        EXPECT_TRUE(parsed.wipe);
        std::vector<std::string> sources;
        for (const auto& [key, entry] : parsed.sourceFiles) sources.push_back(entry.source);
        EXPECT_EQ(sources, all);
    }
}

TEST_F(CommandLineTest, UnreadableFileAskedAboutYesSkipsNoCancels) {
    tree.File("there.txt");
    ui.answers = {Answer::Yes};
    Parse({"missing.txt", "there.txt"});
    EXPECT_FALSE(info.cancelled);
    EXPECT_EQ(info.errorCode, 0);
    EXPECT_EQ(Names(info.sourceFiles), (std::vector<std::string>{"there.txt"}));
    EXPECT_EQ(info.fullPaths.size(), 2u);  // recorded whatever the outcome

    FakeUserInterface declining;
    declining.answers = {Answer::No};
    ArchiveDocument otherDoc(declining, texts);
    CommandLineInfo other(otherDoc, texts);
    std::vector<std::string_view> args = {"missing.txt", "-zz", "there.txt"};
    other.ParseArguments(args);
    EXPECT_TRUE(other.cancelled);
    EXPECT_EQ(other.errorCode, 0);  // nothing after the cancelled argument was parsed
    EXPECT_TRUE(other.sourceFiles.empty());
}

TEST_F(CommandLineTest, EmptyArgumentIsAnErrorNotTheCurrentFolder) {
    tree.File("would-be-added.txt");
    Parse({"-w", ""});
    EXPECT_EQ(info.messageId, 61295);
    EXPECT_EQ(info.message, "Error accessing file .");
    EXPECT_TRUE(info.sourceFiles.empty());
}

// ---- command files --------------------------------------------------------------------------

struct TokenRow {
    std::string input;
    std::vector<std::string> tokens;
};

std::vector<std::string> Tokens(const std::string& input, std::size_t piece) {
    std::vector<std::string> out;
    CommandFileTokenizer tokenizer;
    const CommandFileTokenizer::Sink sink = [&out](std::string_view t) {
        out.emplace_back(t);
        return true;
    };
    bool more = true;
    for (std::size_t i = 0; more && i < input.size(); i += piece) {
        more = tokenizer.Feed(std::string_view(input).substr(i, piece), sink);
    }
    if (more) tokenizer.Finish(sink);
    return out;
}

TEST(CommandFileTokenizer, TokenRules) {
    const TokenRow rows[] = {
        {"a b\tc\r\nd", {"a", "b", "c", "d"}},
        {"  \n\n ", {}},
        {"\"-pmy secret\" file", {"-pmy secret", "file"}},
        // A quote inside an unquoted token is ordinary, and a blank still ends the token.
        {"-p\"my secret\"", {"-p\"my", "secret\""}},
        {"\"unterminated to the end", {"unterminated to the end"}},
        {"\"a\"\"b\"c", {"a", "b", "c"}},
        {"a \"\" b c", {"a"}},  // an empty quoted token ends the reading
        {std::string("a\0b\x1f"
                     "c",
                     5),
         {"a", "b", "c"}},
        {"\xE9t\xE9 \xFF", {"\xE9t\xE9", "\xFF"}},
        {"x", {"x"}},
    };
    for (const TokenRow& row : rows) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{10000}}) {
            EXPECT_EQ(Tokens(row.input, piece), row.tokens)
                << ::testing::PrintToString(row.input) << " in pieces of " << piece;
        }
    }
}

TEST_F(CommandLineTest, CommandFileFeedsOptionsAndFiles) {
    tree.File("letter.doc");
    tree.File("a");  // a one-letter file name is passed on like any other token
    tree.File("cmd", "-n \"-pmy secret\"\n-eout letter.doc a\n");
    Parse({"@cmd"});
    ASSERT_EQ(info.errorCode, 0) << info.message;
    EXPECT_TRUE(doc.NoWindow());
    EXPECT_EQ(info.password, "my secret");
    EXPECT_EQ(info.targetArchive, "out.ivc");
    EXPECT_EQ(Names(info.sourceFiles), (std::vector<std::string>{"a", "letter.doc"}));
}

TEST_F(CommandLineTest, CommandFileStopsAtItsFirstError) {
    tree.File("cmd", "-zz -psecret\n");
    Parse({"@cmd", "-lafter"});
    EXPECT_EQ(info.message, "Command line error: Unknown command 'zz'!");
    EXPECT_EQ(info.password, "");
    EXPECT_EQ(info.historyPassword, "after");  // the command line itself goes on
}

TEST_F(CommandLineTest, MissingCommandFile) {
    Parse({"@no such file"});
    EXPECT_EQ(info.message, "Cannot read command file no such file.");
}

TEST_F(CommandLineTest, NestingOfFiveIsReadASixthIsRefused) {
    for (int i = 1; i <= 4; ++i) {
        tree.File("c" + std::to_string(i), "@c" + std::to_string(i + 1));
    }
    tree.File("c5", "-pdeep");
    Parse({"@c1"});
    EXPECT_EQ(info.errorCode, 0) << info.message;
    EXPECT_EQ(info.password, "deep");
    EXPECT_EQ(info.commandFileCount, 0u);

    tree.File("c5", "@c6 -pdeeper");
    tree.File("c6", "-pdeepest");
    CommandLineInfo deeper(doc, texts);
    std::vector<std::string_view> args = {"@c1"};
    deeper.ParseArguments(args);
    EXPECT_EQ(deeper.message, "The nesting level of command files exceeds the maximum value of 5.");
    EXPECT_EQ(deeper.password, "");
}

TEST_F(CommandLineTest, ManyCommandFilesSideBySideAreAllRead) {
    std::string list;
    for (int i = 0; i < 7; ++i) {
        const std::string n = std::to_string(i);
        tree.File("f" + n);
        tree.File("c" + n, "f" + n);
        list += "@c" + n + " ";
    }
    tree.File("top", list);
    Parse({"@top"});
    EXPECT_EQ(info.errorCode, 0) << info.message;
    EXPECT_EQ(info.sourceFiles.size(), 7u);
}

TEST_F(CommandLineTest, ShellOptionDeletesTheCommandFileOnlyWhenSetBeforeOrInside) {
    struct {
        std::vector<std::string> args;
        std::string content;
        bool deleted;
    } const rows[] = {
        {{"-shell", "@cmd"}, "file.txt", true},
        {{"@cmd"}, "-shell file.txt", true},
        {{"@cmd", "-shell"}, "file.txt", false},
        {{"@cmd"}, "file.txt", false},
    };
    tree.File("file.txt");
    for (const auto& row : rows) {
        tree.File("cmd", row.content);
        FakeUserInterface rowUi;
        ArchiveDocument rowDoc(rowUi, texts);
        CommandLineInfo rowInfo(rowDoc, texts);
        std::vector<std::string_view> views(row.args.begin(), row.args.end());
        rowInfo.ParseArguments(views);
        EXPECT_EQ(rowInfo.errorCode, 0) << rowInfo.message;
        EXPECT_EQ(rowInfo.sourceFiles.size(), 1u);
        EXPECT_EQ(!tree.Exists("cmd"), row.deleted) << ::testing::PrintToString(row.args);
    }
}

TEST_F(CommandLineTest, HostileCommandFilesEndInAMessageOrNothing) {
    std::mt19937 rng(1234);
    std::string binary(64 * 1024, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    tree.File("binary", binary);
    tree.File("longline", std::string(10 * 1024 * 1024, 'A') + "\n-pafter");
    tree.File("quote", "-pbefore \"never closed -pinside");
    tree.File("self", "@self");

    Parse({"@binary"});  // whatever the tokens say: parsed without a crash
    SUCCEED();

    struct {
        const char* file;
        int messageId;
        const char* password;
    } const rows[] = {
        {"longline", 0, "after"},  // the 10 MB token is a file name that cannot be read
        {"quote", 0, "before"},    // the rest of the file is one (file name) token
        {"self", 61297, ""},       // recursion ends at the nesting limit
    };
    for (const auto& row : rows) {
        FakeUserInterface rowUi;
        ArchiveDocument rowDoc(rowUi, texts);
        CommandLineInfo rowInfo(rowDoc, texts);
        const std::string arg = std::string("@") + row.file;
        std::vector<std::string_view> views = {arg};
        rowInfo.ParseArguments(views);
        EXPECT_EQ(rowInfo.messageId, row.messageId) << row.file << ": " << rowInfo.message;
        EXPECT_EQ(rowInfo.password, row.password) << row.file;
        EXPECT_TRUE(rowInfo.sourceFiles.empty()) << row.file;
    }
}

// ---- secrets --------------------------------------------------------------------------------

constexpr char kChildMarker[] = "SC_CMDLINE_WIPE_CHILD";

TEST(WipePasswordArguments, ProcessTableNoLongerShowsThem) {
    if (std::getenv(kChildMarker) != nullptr) {
        // In the child started below with passwords among its own arguments.
        const std::string before = ReadWhole("/proc/self/cmdline");
        ASSERT_NE(before.find("TopSecret1"), std::string::npos);
        ASSERT_NE(before.find("HistSecret2"), std::string::npos);
        WipePasswordArguments(g_argc, g_argv);
        const std::string after = ReadWhole("/proc/self/cmdline");
        EXPECT_EQ(after.find("TopSecret1"), std::string::npos);
        EXPECT_EQ(after.find("HistSecret2"), std::string::npos);
        EXPECT_NE(after.find(std::string("-p\0", 3)), std::string::npos);
        EXPECT_NE(after.find("-ekeep.ivc"), std::string::npos);
        EXPECT_NE(after.find("/path/-pnot-an-option"), std::string::npos);
        return;
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv(kChildMarker, "1", 1);
        ::execl("/proc/self/exe", "command_line_test",
                "--gtest_filter=WipePasswordArguments.ProcessTableNoLongerShowsThem",
                "-pTopSecret1", "-LHistSecret2", "-ekeep.ivc", "/path/-pnot-an-option",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TakeEnvironmentSecret, ReturnsWipesAndRemoves) {
    ::setenv("SC_TEST_SECRET", "s3cret", 1);
    char* inEnvironment = std::getenv("SC_TEST_SECRET");
    ASSERT_NE(inEnvironment, nullptr);
    const std::optional<std::string> taken = TakeEnvironmentSecret("SC_TEST_SECRET");
    EXPECT_EQ(taken, "s3cret");
    EXPECT_EQ(std::getenv("SC_TEST_SECRET"), nullptr);
    EXPECT_EQ(TakeEnvironmentSecret("SC_TEST_SECRET"), std::nullopt);
}

}  // namespace
}  // namespace sc::app
