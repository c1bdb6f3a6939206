#include "app/sealcase_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_status.h"
#include "tests/app/apptext_env.h"
#include "tests/app/fake_user_interface.h"
#include "tests/app/temp_tree.h"

namespace sc::app {
namespace {

using testing::FakeUserInterface;
using testing::HiveFiles;
using testing::TempTree;
using testing::ReadWhole;
using testing::ScopedCwd;
using Kind = FakeUserInterface::Kind;

TEST(ExitCodeForStatus, DistinguishesWhatScriptsNeedToKnow) {
    struct {
        Status status;
        int code;
    } const rows[] = {
        {0, 0},      {4614, 2}, {4519, 3}, {-30074, 3}, {4528, 4}, {4524, 4},
        {4511, 4},   {4525, 4}, {4527, 4}, {4535, 5},   {4518, 1}, {4615, 1},
        {-30064, 1}, {4604, 1}, {4611, 1}, {4532, 1},   {4539, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(ExitCodeForStatus(r.status), r.code) << r.status;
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
        CSealcaseApp app(*ui, options);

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
    std::deque<Answer> nextAnswers;  // the user's answers in the next run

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
    EXPECT_EQ(Out(), english.Text(192));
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
        {{"-eout", "letter.doc"}, english.Text(187)},  // no window in this build: -n's rule
        {{"-n", "-w", "letter.doc"}, english.Text(187)},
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

TEST_F(SealcaseAppTest, EncryptDecryptAndWrongPassword) {
    ASSERT_EQ(Run({"-n", "-ereport.ivc", "-psecret", "letter.doc"}), 0);
    EXPECT_TRUE(tree.Exists("report.ivc"));
    // The password no longer stands in the argument vector.
    EXPECT_EQ(buffers[3], std::string("-p\0\0\0\0\0\0\0", 9));

    ASSERT_EQ(Run({"-n", "-dreport.ivc", "-psecret", "-oout"}), 0);
    EXPECT_EQ(ReadWhole(tree.Path("out/letter.doc")), "Dear reader,\n");
    EXPECT_TRUE(Messages().empty());

    EXPECT_EQ(Run({"-n", "-dreport.ivc", "-pguess", "-oout2"}), kExitWrongPassword);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Wrong password!"});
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
    EXPECT_EQ(Messages(), std::vector<std::string>{"File not found!"});

    EXPECT_EQ(Run({"-n", "-xself", "-ppw", "letter.doc"}), kExitFailure);
    EXPECT_EQ(Messages(), std::vector<std::string>{"The file sealsfx.exe could not be found."});
    EXPECT_FALSE(tree.Exists("self.exe"));

    // An unreadable file: skipped when the user says Yes (always, without a window) ...
    EXPECT_EQ(Run({"-n", "-eout", "-ppw", "missing.doc", "letter.doc"}), 0);
    EXPECT_TRUE(tree.Exists("out.ivc"));
    // ... and a silent cancellation when the answer is No.
    nextAnswers = {Answer::No};
    EXPECT_EQ(Run({"-n", "-eout2", "-ppw", "missing.doc", "letter.doc"}), kExitCancelled);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(tree.Exists("out2.ivc"));
}

TEST_F(SealcaseAppTest, WipeCommandRemovesEveryFile) {
    tree.File("a.txt", "a");
    tree.File("dir/b.txt", "b");
    EXPECT_EQ(Run({"-w", "a.txt", "dir"}), 0);
    EXPECT_FALSE(tree.Exists("a.txt"));
    EXPECT_FALSE(tree.Exists("dir"));
    EXPECT_TRUE(tree.Exists("letter.doc"));
}

}  // namespace
}  // namespace sc::app
