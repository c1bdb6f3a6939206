#include "platform/errlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/files.h"

namespace sc {
namespace {

namespace fs = std::filesystem;

constexpr auto& ReadAll = test::ReadText;
constexpr auto& WriteAll = test::WriteText;

std::string TimePrefix(int level, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d %02d-%02d %02d:%02d:%02d ", level, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string MessageLine(const std::string& slice) {
    return "                |" + slice + std::string(58 - slice.size(), ' ') + "|\r\n";
}

class ErrLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/errlog_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ / "error.log";
        unsetenv("ERRLVEL");
        unsetenv("ERRLFILE");
        ResetMask();
    }
    void TearDown() override {
        unsetenv("ERRLVEL");
        unsetenv("ERRLFILE");
        ResetMask();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static void ResetMask() {  // back to the initial mask 1
        ErrLogSetLevel(0xFE, false);
        ErrLogSetLevel(0x01, true);
    }
    void UseLog() { setenv("ERRLFILE", log_.c_str(), 1); }

    fs::path dir_;
    fs::path log_;
};

TEST_F(ErrLogTest, NothingWrittenWithoutVariables) {
    EXPECT_EQ(ErrLogWrite(1, "SCFIO", "ReadBin", 227, 4102, "no file access"), 0);
    EXPECT_EQ(ErrLogWrite(2, "LRND", "x", 1, -1, nullptr), 0);
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_EQ(ErrLogGetLevel(), 1);
}

TEST_F(ErrLogTest, RecordMatchesFormatCharacterForCharacter) {
    UseLog();
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(ErrLogWrite(1, "SCFIO", "ReadBin", 227, 4102, "no file access"), 0);
    const std::time_t after = std::time(nullptr);
    const std::string body =
        "E: 00001006 L: 0227 M: SCFIO F: ReadBin\r\n" + MessageLine("no file access");
    const std::string text = ReadAll(log_);
    EXPECT_TRUE(text == TimePrefix(1, before) + body || text == TimePrefix(1, after) + body)
        << text;
}

TEST_F(ErrLogTest, NegativeCodesPrintAsUnsignedHexAndArgumentsAreFormatted) {
    UseLog();
    ASSERT_EQ(ErrLogWrite(1, "SCFIO", "Open", 522, -30064, "file open error (%d)", 2), 0);
    const std::string text = ReadAll(log_);
    EXPECT_NE(text.find("E: FFFF8A90 L: 0522 M: SCFIO F: Open\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(MessageLine("file open error (2)")), std::string::npos) << text;
}

TEST_F(ErrLogTest, MessageIsSlicedIntoLinesOf58) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string long700;
    while (long700.size() < 700) long700 += letters;
    long700.resize(700);

    struct Case {
        std::string message;
        std::vector<std::string> slices;
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {std::string(58, 'x'), {std::string(58, 'x')}},
        {std::string(58, 'x') + "y", {std::string(58, 'x'), "y"}},
        {std::string(116, 'z'), {std::string(58, 'z'), std::string(58, 'z')}},
    };
    UseLog();
    for (const Case& c : cases) {
        fs::remove(log_);
        ASSERT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "%s", c.message.c_str()), 0);
        const std::string text = ReadAll(log_);
        const std::size_t start = text.find("\r\n") + 2;
        std::string expected;
        for (const auto& s : c.slices) expected += MessageLine(s);
        EXPECT_EQ(text.substr(start), expected) << "message length " << c.message.size();
    }

    // Longer than the 511-character buffer: cut there, in 9 lines.
    fs::remove(log_);
    ASSERT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "%s", long700.c_str()), 0);
    const std::string text = ReadAll(log_);
    std::string expected;
    for (std::size_t off = 0; off < 511; off += 58)
        expected += MessageLine(long700.substr(off, std::min<std::size_t>(58, 511 - off)));
    EXPECT_EQ(text.substr(text.find("\r\n") + 2), expected);
}

TEST_F(ErrLogTest, NullFormatGivesOneEmptyLine) {
    UseLog();
    ASSERT_EQ(ErrLogWrite(1, "M", "F", 7, 0, nullptr), 0);
    const std::string text = ReadAll(log_);
    EXPECT_EQ(text.substr(text.find("\r\n") + 2), MessageLine(""));
}

TEST_F(ErrLogTest, LevelMaskAndErrlvelReadAtEveryReport) {
    UseLog();
    ASSERT_EQ(ErrLogWrite(2, "LRND", "Level2", 1, 0, "hidden"), 0);
    EXPECT_FALSE(fs::exists(log_)) << "level 2 written with mask 1";
    ASSERT_EQ(ErrLogWrite(1, "SRND", "Level1", 2, 0, "shown"), 0);
    EXPECT_NE(ReadAll(log_).find("F: Level1"), std::string::npos);

    setenv("ERRLVEL", "2", 1);
    ASSERT_EQ(ErrLogWrite(2, "LRND", "Level2", 3, 0, "now shown"), 0);
    EXPECT_NE(ReadAll(log_).find("F: Level2"), std::string::npos);
    EXPECT_EQ(ErrLogGetLevel(), 3);

    // The variable only adds bits: it never takes away bit 0 or earlier bits.
    setenv("ERRLVEL", "0", 1);
    ASSERT_EQ(ErrLogWrite(1, "M", "F", 4, 0, nullptr), 0);
    EXPECT_EQ(ErrLogGetLevel(), 3);
    // Only the low 8 bits count: 260 = 0x104.
    setenv("ERRLVEL", "260", 1);
    ASSERT_EQ(ErrLogWrite(8, "M", "F", 5, 0, nullptr), 0);
    EXPECT_EQ(ErrLogGetLevel(), 7);
}

TEST_F(ErrLogTest, SetAndClearLevelBits) {
    ErrLogSetLevel(0x0C, true);
    EXPECT_EQ(ErrLogGetLevel(), 0x0D);
    ErrLogSetLevel(0x04, false);
    EXPECT_EQ(ErrLogGetLevel(), 0x09);
    ErrLogSetLevel(0x01, false);
    EXPECT_EQ(ErrLogGetLevel(), 0x08);
    UseLog();
    ASSERT_EQ(ErrLogWrite(1, "M", "F", 1, 0, nullptr), 0);
    EXPECT_FALSE(fs::exists(log_)) << "level 1 written with bit 0 cleared";
}

TEST_F(ErrLogTest, AppendsAndOverwritesTrailingCtrlZ) {
    UseLog();
    struct Case {
        std::string existing;
        std::string kept;
    };
    const Case cases[] = {{"old\r\n\x1A", "old\r\n"}, {"old\r\n", "old\r\n"}, {"\x1A", ""}};
    for (const Case& c : cases) {
        WriteAll(log_, c.existing);
        ASSERT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "msg"), 0);
        const std::string text = ReadAll(log_);
        ASSERT_GE(text.size(), c.kept.size());
        EXPECT_EQ(text.substr(0, c.kept.size()), c.kept);
        EXPECT_EQ(text.find('\x1A'), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 78), MessageLine("msg")) << "ends with the record";
    }
}

TEST_F(ErrLogTest, UnwritableLogLosesRecordAndKeepsErrno) {
    setenv("ERRLFILE", dir_.c_str(), 1);  // a folder: neither opened nor created
    errno = EBADF;
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "lost"), -30064);
    EXPECT_EQ(errno, EBADF);
    setenv("ERRLFILE", (dir_ / "missing" / "x.log").c_str(), 1);
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "lost"), -30064);
    setenv("ERRLFILE", "", 1);
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "lost"), -30064);
    // The busy flag was released: a later good report is written.
    UseLog();
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "kept"), 0);
    EXPECT_TRUE(fs::exists(log_));
}

TEST_F(ErrLogTest, FailuresWhileWritingDoNotRecurse) {
    // Every write to /dev/full fails; the log's own file operations report that failure through
    // the log again, which must be dropped instead of recursing.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    setenv("ERRLFILE", "/dev/full", 1);
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "into the void"), 0);
    UseLog();
    EXPECT_EQ(ErrLogWrite(1, "M", "F", 1, 0, "after"), 0);
    EXPECT_TRUE(fs::exists(log_));
}

TEST_F(ErrLogTest, ReportFromAnotherThreadDuringARecordIsDropped) {
    // The first record blocks on a full FIFO; a report from a second thread meanwhile must be
    // dropped (return 0 at once) rather than wait or interleave.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::vector<char> chunk(4096, '.');
    std::size_t filled = 0;
    for (std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
        for (;;) {
            const ssize_t n = write(filler, chunk.data(), size);
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
    }
    close(filler);

    setenv("ERRLFILE", fifo.c_str(), 1);
    setenv("ERRLVEL", "4", 1);  // the writer's mask gains bit 2 once it holds the busy flag
    std::atomic<bool> done{false};
    std::thread writer([&] {
        (void)ErrLogWrite(1, "FIRST", "Writer", 1, 0, "first record");
        done = true;
    });
    while ((ErrLogGetLevel() & 4) == 0) std::this_thread::yield();

    // Run in its own thread so that a report that waits instead of being dropped fails the test
    // instead of hanging it.
    std::atomic<bool> secondReturned{false};
    int secondResult = -1;
    std::thread second([&] {
        secondResult = ErrLogWrite(1, "DROPPED", "Second", 2, 0, "second record");
        secondReturned = true;
    });
    for (int i = 0; i < 5000 && !secondReturned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(secondReturned) << "second report waited for the first";

    std::string received;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(reader, buffer.data(), buffer.size());
        if (n > 0) {
            received.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (done && secondReturned) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    writer.join();
    second.join();
    EXPECT_EQ(secondResult, 0);
    const ssize_t rest = read(reader, buffer.data(), buffer.size());
    if (rest > 0) received.append(buffer.data(), static_cast<std::size_t>(rest));
    close(reader);

    ASSERT_GE(received.size(), filled);
    const std::string record = received.substr(filled);
    EXPECT_NE(record.find("M: FIRST F: Writer"), std::string::npos) << record;
    EXPECT_EQ(record.find("DROPPED"), std::string::npos) << record;
}

TEST_F(ErrLogTest, BadFileLineGoesToTheLogFileOnlyNeverToTheTerminal) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ErrLogBadFile("DTWERR_SC_BAD_FILE line %d, %ul/%ul\n", 7, 1u, 2u);
    UseLog();
    ErrLogBadFile("DTWERR_SC_BAD_FILE line %d, %ul/%ul, %ul/%ul\n", 412, 24u, 16u, 0x11400345u, 7u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only the line written while the log was named, as formatted.
    EXPECT_EQ(ReadAll(log_), "DTWERR_SC_BAD_FILE line 412, 24l/16l, 289407813l/7l\n");
}

}  // namespace
}  // namespace sc
