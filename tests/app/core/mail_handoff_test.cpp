#include "app/core/mail_handoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// A stand-in mail program that records its arguments (NUL-separated) beside itself and ends
// with $FAKE_MAIL_EXIT.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\n"
    "exit ${FAKE_MAIL_EXIT:-0}\n";

std::vector<std::string> SplitNul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t z; (z = s.find('\0', start)) != std::string::npos; start = z + 1) {
        out.push_back(s.substr(start, z - start));
    }
    return out;
}

class MailerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(bin_ / "xdg-email", kRecorder, 0755);
        env_.Unset("FAKE_MAIL_EXIT");
    }
    std::vector<std::string> RecordedArgs() const { return SplitNul(ReadFile(bin_ / "args")); }

    TempDir bin_;
    TempDir work_;
    ScopedEnv env_;
};

TEST_F(MailerTest, HandsSubjectAndAttachmentToTheMailProgram) {
    const MailHandoff mailer(kMailProgram, bin_.path().string());
    ASSERT_TRUE(mailer.Usable());
    EXPECT_EQ(*mailer.ProgramPath(), bin_ / "xdg-email");
    const std::string archive = work_ / "report.ivc";
    EXPECT_EQ(mailer.Send(archive), DTWERR_OK);
    EXPECT_EQ(RecordedArgs(),
              (std::vector<std::string>{"--subject", "report.ivc", "--attach", archive}));
}

TEST_F(MailerTest, HostileFileNameStaysOneArgument) {
    // Relative name: the attachment carries the full path.
    const std::string name = "it's \"a\" $(touch pwned) `touch pwned2`; x.ivc";
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    const MailHandoff mailer(kMailProgram, bin_.path().string());
    const Status st = mailer.Send(name);
    std::filesystem::current_path(oldCwd);
    EXPECT_EQ(st, DTWERR_OK);
    EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"--subject", name, "--attach",
                                                        (work_.path() / name).string()}));
    EXPECT_FALSE(std::filesystem::exists(work_ / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(work_ / "pwned2"));
}

TEST_F(MailerTest, Failures) {
    const std::string archive = work_ / "a.ivc";
    {
        env_.Set("FAKE_MAIL_EXIT", "3");
        EXPECT_EQ(MailHandoff(kMailProgram, bin_.path().string()).Send(archive),
                  STATUS_MAIL_FAILED);
        env_.Unset("FAKE_MAIL_EXIT");
    }
    {
        TempDir killed;
        WriteFile(killed / "xdg-email", "#!/bin/sh\nkill -9 $$\n", 0755);
        EXPECT_EQ(MailHandoff(kMailProgram, killed.path().string()).Send(archive),
                  STATUS_MAIL_FAILED);
    }
    {
        // Executable, but it cannot be started.
        TempDir broken;
        WriteFile(broken / "xdg-email", "#!/nonexistent/interpreter\n", 0755);
        const MailHandoff mailer(kMailProgram, broken.path().string());
        EXPECT_TRUE(mailer.Usable());
        EXPECT_EQ(mailer.Send(archive), STATUS_MAIL_FAILED);
    }
    {
        TempDir empty;
        const MailHandoff mailer(kMailProgram, empty.path().string());
        EXPECT_FALSE(mailer.Usable());
        EXPECT_EQ(mailer.Send(archive), STATUS_NO_MAIL_CLIENT);
    }
    {
        TempDir notExecutable;
        WriteFile(notExecutable / "xdg-email", kRecorder, 0644);
        EXPECT_EQ(MailHandoff(kMailProgram, notExecutable.path().string()).Send(archive),
                  STATUS_NO_MAIL_CLIENT);
    }
}

TEST_F(MailerTest, SearchesThePathVariable) {
    TempDir empty;
    env_.Set("PATH", empty.path().string() + "::" + bin_.path().string());
    const MailHandoff mailer;
    ASSERT_TRUE(mailer.Usable());
    EXPECT_EQ(mailer.Send(work_ / "b.ivc"), DTWERR_OK);
    env_.Set("PATH", empty.path().string());
    EXPECT_EQ(MailHandoff().Send(work_ / "b.ivc"), STATUS_NO_MAIL_CLIENT);
}

TEST(FindProgram, SearchRules) {
    TempDir a;
    TempDir b;
    WriteFile(a / "tool", "#!/bin/sh\n", 0644);  // not executable: passed over
    WriteFile(b / "tool", "#!/bin/sh\n", 0755);
    std::filesystem::create_directory(a / "dir");
    const std::string path = a.path().string() + ":" + b.path().string();
    EXPECT_EQ(FindProgram("tool", path), b / "tool");
    EXPECT_FALSE(FindProgram("dir", a.path().string()).has_value());
    EXPECT_FALSE(FindProgram("tool", "").has_value());
    EXPECT_FALSE(FindProgram("", path).has_value());
    EXPECT_EQ(FindProgram(b / "tool", ""), b / "tool");
    EXPECT_FALSE(FindProgram(a / "tool", path).has_value());

    // An empty entry never means the current folder.
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(b.path());
    const auto found = FindProgram("tool", ":");
    std::filesystem::current_path(oldCwd);
    EXPECT_FALSE(found.has_value());
}

TEST(RunProgram, CapturesOutputAndExitCode) {
    TempDir d;
    WriteFile(d / "p", "#!/bin/sh\nprintf '%s|' \"$@\"\nread x && echo stdin-had-data\nexit 7\n",
              0755);
    const ChildResult r = RunProgram(d / "p", {"p", "a b", "$HOME"}, true);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.output, "a b|$HOME|");
    EXPECT_FALSE(RunProgram(d / "missing", {"missing"}, true).started);
}

}  // namespace
}  // namespace sc::app
