#include "engine/fio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dostime.h"
#include "platform/errlog.h"
#include "tests/common/files.h"

namespace sc::fio {
namespace {

namespace fs = std::filesystem;

constexpr auto& ReadAll = test::ReadText;
constexpr auto& WriteAll = test::WriteText;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

bool IsOpenFd(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

class FioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/fio_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        work_ = dir_ / "work";
        fs::create_directory(work_);
        log_ = dir_ / "error.log";
        setenv("ERRLFILE", log_.c_str(), 1);
        unsetenv("ERRLVEL");
        ErrLogSetLevel(0xFE, false);
        ErrLogSetLevel(0x01, true);
    }
    void TearDown() override {
        unsetenv("ERRLFILE");
        std::error_code ec;
        fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string P(const char* name) const { return (work_ / name).string(); }
    std::string Log() const { return ReadAll(log_); }
    void ClearLog() const {
        std::error_code ec;
        fs::remove(log_, ec);
    }
    // The log holds exactly one record, of this code, line and message.
    void ExpectOneRecord(const char* code, int line, const char* function,
                         const std::string& message) const {
        const std::string text = Log();
        EXPECT_EQ(Count(text, "E: "), 1u) << text;
        char head[128];
        std::snprintf(head, sizeof head, "E: %s L: %04d M: SCFIO F: %s\r\n", code, line, function);
        EXPECT_NE(text.find(head), std::string::npos) << text;
        EXPECT_NE(text.find("|" + message + std::string(58 - message.size(), ' ') + "|"),
                  std::string::npos)
            << text;
    }

    fs::path dir_;
    fs::path work_;
    fs::path log_;
};

enum class State { Missing, File, ReadOnly, Folder, DanglingLink };

TEST_F(FioTest, OpenModesAgainstEveryKindOfName) {
    struct Case {
        std::uint16_t mode;
        State state;
        Status status;
        int line;             // 0: no record expected
        const char* message;  // of the record
        long sizeAfter;       // -1: do not check
    };
    const Case cases[] = {
        {FIO_READ, State::Missing, DTWERR_OPEN, 522, "file open error (2)", -1},
        {FIO_READ, State::File, 0, 0, nullptr, 5},
        {FIO_READ, State::ReadOnly, 0, 0, nullptr, 5},
        {FIO_READ, State::Folder, DTWERR_OPEN, 522, "file open error (21)", -1},
        {FIO_WRITE_NEW, State::Missing, 0, 0, nullptr, 0},
        {FIO_WRITE_NEW, State::File, DTWERR_OPEN, 522, "file open error (17)", 5},
        {FIO_READ_WRITE, State::Missing, 0, 0, nullptr, 0},
        {FIO_READ_WRITE, State::File, 0, 0, nullptr, 5},
        {FIO_READ_WRITE, State::ReadOnly, DTWERR_OPEN, 522, "file open error (13)", 5},
        {FIO_READ_WRITE, State::Folder, DTWERR_OPEN, 522, "file open error (21)", -1},
        {FIO_APPEND, State::Missing, DTWERR_OPEN, 522, "file open error (2)", -1},
        {FIO_APPEND, State::File, 0, 0, nullptr, 5},
        {FIO_APPEND, State::ReadOnly, DTWERR_OPEN, 522, "file open error (13)", 5},
        {FIO_TRUNCATE, State::Missing, DTWERR_OPEN, 522, "file open error (2)", -1},
        {FIO_TRUNCATE, State::File, 0, 0, nullptr, 0},
        {FIO_TRUNCATE, State::ReadOnly, DTWERR_OPEN, 522, "file open error (13)", 5},
        {FIO_CREATE_NEW, State::Missing, 0, 0, nullptr, 0},
        {FIO_CREATE_NEW, State::File, DTWERR_FIO_EXISTS, 433, "file exists already", 5},
        {FIO_CREATE_NEW, State::Folder, DTWERR_FIO_EXISTS, 433, "file exists already", -1},
        {FIO_CREATE_NEW, State::DanglingLink, DTWERR_FIO_EXISTS, 433, "file exists already", -1},
        {FIO_REPLACE, State::Missing, 0, 0, nullptr, 0},
        {FIO_REPLACE, State::File, 0, 0, nullptr, 0},
        {FIO_REPLACE, State::ReadOnly, DTWERR_FIO_ACCESS, 417, "no file access", 5},
        {FIO_REPLACE, State::Folder, DTWERR_OPEN, 522, "file open error (21)", -1},
        {3, State::File, DTWERR_ILLEGAL_ARGUMENT, 441, "illegal argument", 5},
        {0x400, State::Missing, DTWERR_ILLEGAL_ARGUMENT, 441, "illegal argument", -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << i << " mode " << c.mode);
        const std::string name = P(("t" + std::to_string(i++)).c_str());
        switch (c.state) {
            case State::Missing:
                break;
            case State::File:
                WriteAll(name, "12345");
                break;
            case State::ReadOnly:
                WriteAll(name, "12345");
                ASSERT_EQ(chmod(name.c_str(), 0444), 0);
                break;
            case State::Folder:
                fs::create_directory(name);
                break;
            case State::DanglingLink:
                fs::create_symlink(P("nowhere"), name);
                break;
        }
        ClearLog();
        Handle h = 42;
        const Status s = Open(name.c_str(), &h, c.mode, FIO_DENY_NONE);
        EXPECT_EQ(s, c.status);
        if (s == 0) {
            EXPECT_TRUE(IsOpenFd(h));
            EXPECT_EQ(Close(h), 0);
            EXPECT_FALSE(fs::exists(log_)) << "success reported";
        } else {
            EXPECT_EQ(h, kNoHandle);
        }
        if (c.line != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.status));
            ExpectOneRecord(code, c.line, "Open", c.message);
        }
        if (c.sizeAfter >= 0) {
            ASSERT_TRUE(fs::exists(name));
            EXPECT_EQ(static_cast<long>(fs::file_size(name)), c.sizeAfter);
        }
        if (c.state == State::Missing && c.status != 0) {
            EXPECT_FALSE(fs::exists(name));
        }
    }
}

TEST_F(FioTest, OpenRefusesBadArgumentsAndResetsHandleFirst) {
    const std::string name = P("f");
    WriteAll(name, "x");
    Handle h = 42;
    EXPECT_EQ(Open(name.c_str(), &h, FIO_READ, 0x11), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(h, kNoHandle);
    ExpectOneRecord("FFFF8A8D", 467, "Open", "illegal argument");
    h = 42;
    EXPECT_EQ(Open(nullptr, &h, FIO_READ, FIO_DENY_NONE), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(Open(name.c_str(), nullptr, FIO_READ, FIO_DENY_NONE), DTWERR_ILLEGAL_ARGUMENT);
    // A refused create-new or replace changes nothing on disk.
    EXPECT_EQ(Open(name.c_str(), &h, FIO_REPLACE, 0x99), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(ReadAll(name), "x");
}

TEST_F(FioTest, AppendOverwritesATrailingCtrlZ) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"hello\x1A", "hello0123456789"},  // 10 written, file 9 longer
        {"hello!", "hello!0123456789"},    // no Ctrl-Z: at the end
        {"", "0123456789"},                // empty file
        {"\x1A\x1A",
         "\x1A"
         "0123456789"},  // only the last byte counts
    };
    for (const Case& c : cases) {
        const std::string name = P("append");
        WriteAll(name, c.before);
        Handle h = kNoHandle;
        ASSERT_EQ(Open(name.c_str(), &h, FIO_APPEND, FIO_DENY_NONE), 0);
        std::uint32_t written = 0;
        EXPECT_EQ(WriteBin(h, "0123456789", 10, &written), 0);
        EXPECT_EQ(written, 10u);
        EXPECT_EQ(Close(h), 0);
        EXPECT_EQ(ReadAll(name), c.after);
    }
}

TEST_F(FioTest, ReadBinReadsAtMostTheBufferSize) {
    const std::string name = P("r");
    WriteAll(name, std::string(120, 'a'));
    File f;
    ASSERT_EQ(f.Open(name.c_str(), FIO_READ, FIO_DENY_NONE), 0);
    std::vector<char> buffer(200, 'z');
    std::uint32_t read = 0;
    EXPECT_EQ(ReadBin(f.get(), buffer.data(), 100, 50, &read), 0);
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(buffer[49], 'a');
    EXPECT_EQ(buffer[50], 'z') << "wrote past the buffer size";
    EXPECT_EQ(ReadBin(f.get(), buffer.data(), 100, 200, &read), 0);
    EXPECT_EQ(read, 70u) << "short only at the end of the file";
    EXPECT_EQ(ReadBin(f.get(), buffer.data(), 100, 200, &read), 0);
    EXPECT_EQ(read, 0u) << "end of file";
    EXPECT_EQ(ReadBin(f.get(), buffer.data(), 1, 1, nullptr), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(FioTest, ReadWriteAndCloseRefusalsAreReported) {
    struct Case {
        const char* function;
        Status status;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"ReadBin", DTWERR_FIO_ACCESS, 227, "no file access"},
        {"WriteBin", DTWERR_FIO_ACCESS, 219, "no file access"},
        {"Close", DTWERR_FIO_CLOSE, 172, "an error occured"},
    };
    const std::string name = P("ro");
    WriteAll(name, "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ClearLog();
        char buffer[8];
        std::uint32_t n = 99;
        Status s = 0;
        if (std::string(c.function) == "ReadBin") {
            s = ReadBin(kNoHandle, buffer, 4, 8, &n);
            EXPECT_EQ(n, 0u);
        } else if (std::string(c.function) == "WriteBin") {
            File f;  // a read-only handle refuses writes
            ASSERT_EQ(f.Open(name.c_str(), FIO_READ, FIO_DENY_NONE), 0);
            ClearLog();
            s = WriteBin(f.get(), "abc", 3, &n);
            EXPECT_EQ(n, 0u);
        } else {
            s = Close(kNoHandle);
        }
        EXPECT_EQ(s, c.status);
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.status));
        ExpectOneRecord(code, c.line, c.function, c.message);
    }
    EXPECT_EQ(ReadAll(name), "data");
}

TEST_F(FioTest, WriteOnAFullDeviceIsDiskFull) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Handle h = kNoHandle;
    ASSERT_EQ(Open("/dev/full", &h, FIO_READ_WRITE, FIO_DENY_NONE), 0);
    std::uint32_t written = 99;
    EXPECT_EQ(WriteBin(h, "abc", 3, &written), DTWERR_FIO_DISK_FULL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Close(h), 0);
    ExpectOneRecord("0000100C", 212, "WriteBin", "not enough space left");
}

TEST_F(FioTest, SeekOriginsLimitsAndReports) {
    const std::string name = P("s");
    WriteAll(name, std::string(100, 'x'));
    File f;
    ASSERT_EQ(f.Open(name.c_str(), FIO_READ_WRITE, FIO_DENY_NONE), 0);
    std::uint32_t pos = 0;
    EXPECT_EQ(f.Seek(10, FIO_SEEK_BEGIN, &pos), 0);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(f.Seek(5, FIO_SEEK_CURRENT, &pos), 0);
    EXPECT_EQ(pos, 15u);
    EXPECT_EQ(f.Seek(-1, FIO_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 99u);
    EXPECT_EQ(f.Tell(&pos), 0);
    EXPECT_EQ(pos, 99u);
    EXPECT_FALSE(fs::exists(log_));

    EXPECT_EQ(f.Seek(0, 3, &pos), DTWERR_ILLEGAL_ARGUMENT);
    ExpectOneRecord("FFFF8A8D", 211, "Seek", "illegal argument");

    ClearLog();
    EXPECT_EQ(f.Seek(-200, FIO_SEEK_CURRENT, &pos), DTWERR_ILLEGAL_ARGUMENT);
    ExpectOneRecord("FFFF8A8D", 218, "Seek", " illegal argument");

    // Up to 4 GiB-1 and no further; a refused move leaves the position alone.
    ASSERT_EQ(f.Seek(0x7FFFFFFF, FIO_SEEK_BEGIN, &pos), 0);
    ASSERT_EQ(f.Seek(0x7FFFFFFF, FIO_SEEK_CURRENT, &pos), 0);
    ASSERT_EQ(f.Seek(1, FIO_SEEK_CURRENT, &pos), 0);
    EXPECT_EQ(pos, 0xFFFFFFFFu);
    EXPECT_EQ(f.Seek(1, FIO_SEEK_CURRENT, &pos), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(f.Tell(&pos), 0);
    EXPECT_EQ(pos, 0xFFFFFFFFu);

    ClearLog();
    EXPECT_EQ(f.Tell(nullptr), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(fs::exists(log_)) << "a missing out argument is not reported";
    EXPECT_EQ(fs::file_size(name), 100u) << "seeking never changes the size";
}

TEST_F(FioTest, SetSizeCutsAndExtends) {
    const std::string name = P("size");
    WriteAll(name, "0123456789");
    File f;
    ASSERT_EQ(f.Open(name.c_str(), FIO_READ_WRITE, FIO_DENY_NONE), 0);
    EXPECT_EQ(f.SetSize(4), 0);
    EXPECT_EQ(ReadAll(name), "0123");
    std::uint32_t pos = 0;
    EXPECT_EQ(f.Tell(&pos), 0);
    EXPECT_EQ(pos, 4u) << "left at the new end";
    EXPECT_EQ(f.SetSize(6), 0);
    EXPECT_EQ(ReadAll(name), std::string("0123\0\0", 6));
    EXPECT_EQ(f.Close(), 0);

    File reader;
    ASSERT_EQ(reader.Open(name.c_str(), FIO_READ, FIO_DENY_NONE), 0);
    EXPECT_EQ(reader.SetSize(2), DTWERR_FIO_FAILED);
    EXPECT_FALSE(fs::exists(log_)) << "a refused cut is not reported";
    EXPECT_EQ(SetSize(kNoHandle, 2), DTWERR_ILLEGAL_ARGUMENT);
    ExpectOneRecord("FFFF8A8D", 218, "Seek", " illegal argument");
}

TEST_F(FioTest, ExistAndAttributes) {
    WriteAll(P("plain"), "x");
    WriteAll(P("ro"), "x");
    ASSERT_EQ(chmod(P("ro").c_str(), 0444), 0);
    WriteAll(P(".hidden"), "x");
    fs::create_directory(P("dir"));
    fs::create_symlink(P("nowhere"), P("dangling"));

    struct Case {
        const char* name;
        bool exists;
        Status status;
        std::uint32_t attributes;
    };
    const Case cases[] = {
        {"plain", true, 0, 0},
        {"ro", true, 0, FIO_ATTR_READONLY},
        {".hidden", true, 0, FIO_ATTR_HIDDEN},
        {"dir", true, 0, FIO_ATTR_DIRECTORY},
        {"dir/", true, 0, FIO_ATTR_DIRECTORY},
        {"missing", false, DTWERR_FIO_FAILED, 0},
        {"dangling", true, DTWERR_FIO_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exist(P(c.name).c_str()), c.exists);
        std::uint32_t a = 0xFFFF;
        EXPECT_EQ(GetAttr(P(c.name).c_str(), &a), c.status);
        EXPECT_EQ(a, c.attributes);
    }
    std::uint32_t a = 0xFFFF;
    EXPECT_EQ(GetAttr("", &a), 0);
    EXPECT_EQ(a, 0u);
    EXPECT_FALSE(Exist(nullptr));
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(FioTest, SetAttrTogglesReadOnlyAndReadOnlyProtectsEvenFromRoot) {
    const std::string name = P("f");
    WriteAll(name, "keep");
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    EXPECT_EQ(SetAttr(name.c_str(), FIO_ATTR_READONLY | FIO_ATTR_ARCHIVE), 0);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "no write bit left";
    std::uint32_t a = 0;
    EXPECT_EQ(GetAttr(name.c_str(), &a), 0);
    EXPECT_EQ(a, FIO_ATTR_READONLY);

    Handle h = kNoHandle;
    EXPECT_EQ(Open(name.c_str(), &h, FIO_TRUNCATE, FIO_DENY_NONE), DTWERR_OPEN);
    ClearLog();
    EXPECT_EQ(Delete(name.c_str()), DTWERR_FIO_DELETE);
    ExpectOneRecord("00001005", 215, "Delete", "file delete error");
    EXPECT_EQ(ReadAll(name), "keep");

    EXPECT_EQ(SetAttr(name.c_str(), 0), 0);
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "owner write bit back, others unchanged";
    EXPECT_EQ(Delete(name.c_str()), 0);
    EXPECT_FALSE(fs::exists(name));

    EXPECT_EQ(SetAttr(P("missing").c_str(), 0), DTWERR_FIO_FAILED);
    EXPECT_EQ(SetAttr("", FIO_ATTR_READONLY), 0);
}

TEST_F(FioTest, DeleteRefusals) {
    fs::create_directory(P("dir"));
    for (const char* name : {"missing", "dir"}) {
        SCOPED_TRACE(name);
        ClearLog();
        EXPECT_EQ(Delete(P(name).c_str()), DTWERR_FIO_DELETE);
        ExpectOneRecord("00001005", 215, "Delete", "file delete error");
    }
    EXPECT_TRUE(fs::is_directory(P("dir")));
    // A symbolic link is removed itself, whatever it points at.
    WriteAll(P("target"), "t");
    ASSERT_EQ(chmod(P("target").c_str(), 0444), 0);
    fs::create_symlink(P("target"), P("link"));
    EXPECT_EQ(Delete(P("link").c_str()), 0);
    EXPECT_TRUE(fs::exists(P("target")));
}

TEST_F(FioTest, DateTimeRoundTripInUtc) {
    const std::string name = P("stamp");
    WriteAll(name, "x");
    // 2001-09-09 01:46:40 UTC.
    const std::uint16_t date = static_cast<std::uint16_t>((21 << 9) | (9 << 5) | 9);
    const std::uint16_t time = static_cast<std::uint16_t>((1 << 11) | (46 << 5) | 20);
    EXPECT_EQ(SetDateTime(name.c_str(), date, time), 0);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    std::uint16_t d = 1;
    std::uint16_t t = 1;
    EXPECT_EQ(GetDateTime(name.c_str(), &d, &t), 0);
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);

    // Before 1980 is clamped to the earliest DOS stamp.
    struct timespec old[2] = {{0, UTIME_OMIT}, {86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), old, 0), 0);
    EXPECT_EQ(GetDateTime(name.c_str(), &d, &t), 0);
    EXPECT_EQ(d, 0x0021);
    EXPECT_EQ(t, 0);

    EXPECT_EQ(SetDateTime(name.c_str(), 0, 0), DTWERR_FIO_FAILED) << "month 0, day 0";
    EXPECT_EQ(GetDateTime("", &d, &t), 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(SetDateTime("", date, time), 0);
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(FioTest, DateTimeOnAMissingFileFailsAndCreatesNothing) {
    const std::string name = P("missing");
    std::uint16_t d = 7;
    std::uint16_t t = 7;
    EXPECT_EQ(GetDateTime(name.c_str(), &d, &t), DTWERR_OPEN);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(t, 0);
    ClearLog();
    EXPECT_EQ(SetDateTime(name.c_str(), 0x0021, 0), DTWERR_OPEN);
    ExpectOneRecord("FFFF8A90", 522, "Open", "file open error (2)");
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(FioTest, GetInfoFillsTheRecord) {
    const std::string name = P("Mixed.Txt");
    WriteAll(name, std::string(1234, 'x'));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000001, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);

    FileInfo info;
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(GetInfo(name.c_str(), &info), 0);
    EXPECT_EQ(info.attributes, FIO_ATTR_NORMAL);
    EXPECT_EQ(info.size, 1234u);
    const DosDateTime dos = DosFromUnix(1000000000);
    EXPECT_EQ(info.date, dos.date);
    EXPECT_EQ(info.time, dos.time);
    EXPECT_STREQ(info.name, "MIXED.TXT");
    for (std::size_t i = std::strlen(info.name); i < kInfoNameSize; ++i) {
        ASSERT_EQ(info.name[i], 0) << "name field not zero-filled at " << i;
    }

    // UTF-8 names keep their multibyte sequences; a folder has no date, time or size.
    const std::string folder = P("\xC3\xA4rger.d");  // "ärger.d"
    fs::create_directory(folder);
    EXPECT_EQ(GetInfo((folder + "/").c_str(), &info), 0);
    EXPECT_EQ(info.attributes, FIO_ATTR_DIRECTORY);
    EXPECT_EQ(info.date, 0);
    EXPECT_EQ(info.time, 0);
    EXPECT_EQ(info.size, 0u);
    EXPECT_STREQ(info.name, "\xC3\xA4RGER.D");

    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(GetInfo(P("missing").c_str(), &info), DTWERR_FIO_FAILED);
    const FileInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << "record zeroed first";
    EXPECT_EQ(GetInfo("", &info), 0);
    EXPECT_EQ(GetInfo(name.c_str(), nullptr), DTWERR_ILLEGAL_ARGUMENT);
}

TEST_F(FioTest, CopyKeepsTimeToTwoSecondsAndModeBits) {
    const std::string source = P("source");
    const std::string target = P("target");
    WriteAll(source, "new contents");
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000001, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    WriteAll(target, "a longer old content that must vanish completely");

    EXPECT_EQ(Copy(source.c_str(), target.c_str(), FIO_COPY_KEEP_TIME), 0);
    EXPECT_EQ(ReadAll(target), "new contents");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "rounded down to an even second";
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string other = P("other");
    EXPECT_EQ(Copy(source.c_str(), other.c_str(), FIO_COPY_ONLY), 0);
    EXPECT_EQ(ReadAll(other), "new contents");
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1000000001) << "flag 1 copies contents only";
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(FioTest, CopyFailuresLeaveNoHalfMadeTarget) {
    const std::string source = P("source");
    WriteAll(source, "contents");
    const std::string target = P("target");
    const std::string readOnly = P("readonly");
    WriteAll(readOnly, "protected");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    fs::create_directory(P("dir"));

    struct Case {
        std::string source;
        std::string target;
        int flag;
        Status status;
        int line;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {source, target, 2, DTWERR_ILLEGAL_ARGUMENT, 159, "FFFF8A8D", "illegal argument"},
        {P("missing"), target, 1, DTWERR_FIO_COPY, 178, "00001003", "error while copying file"},
        {source, P("nodir/x"), 1, DTWERR_FIO_COPY, 178, "00001003", "error while copying file"},
        {P("dir"), target, 1, DTWERR_FIO_COPY, 178, "00001003", "error while copying file"},
        {source, readOnly, 1, DTWERR_FIO_COPY, 178, "00001003", "error while copying file"},
        {source, P("dir"), 1, DTWERR_FIO_COPY, 178, "00001003", "error while copying file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        ClearLog();
        EXPECT_EQ(Copy(c.source.c_str(), c.target.c_str(), c.flag), c.status);
        ExpectOneRecord(c.code, c.line, "Copy", c.message);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadAll(readOnly), "protected");
    // No temporary file left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "readonly", "source"}));

    // Flag 0 with a missing source: the open failure is reported, then the copy's own record.
    ClearLog();
    EXPECT_EQ(Copy(P("missing").c_str(), target.c_str(), 0), DTWERR_OPEN);
    const std::string text = Log();
    EXPECT_NE(text.find("E: FFFF8A90 L: 0169 M: SCFIO F: Copy"), std::string::npos) << text;
    EXPECT_NE(text.find("|error while getting time"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(target));
}

// Sharing between two openers of this process: each Open gets its own open file description.
TEST_F(FioTest, SharingBetweenTwoOpeners) {
    struct Case {
        std::uint16_t firstMode;
        std::uint16_t firstShare;
        std::uint16_t secondMode;
        std::uint16_t secondShare;
        Status expected;
    };
    const Case cases[] = {
        {FIO_READ, FIO_DENY_NONE, FIO_READ, FIO_DENY_NONE, 0},
        {FIO_READ_WRITE, FIO_DENY_NONE, FIO_READ_WRITE, FIO_DENY_NONE_ALT, 0},
        {FIO_READ_WRITE, FIO_DENY_WRITE, FIO_READ, FIO_DENY_NONE, 0},
        {FIO_READ_WRITE, FIO_DENY_WRITE, FIO_READ_WRITE, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
        {FIO_READ_WRITE, FIO_DENY_WRITE, FIO_APPEND, FIO_DENY_WRITE, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_WRITE, FIO_READ, FIO_DENY_WRITE, 0},
        {FIO_READ, FIO_DENY_NONE, FIO_READ_WRITE, FIO_DENY_WRITE, 0},
        {FIO_READ_WRITE, FIO_DENY_NONE, FIO_READ, FIO_DENY_WRITE, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_ALL, FIO_READ, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_NONE, FIO_READ, FIO_DENY_ALL, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_READ, FIO_READ, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
        {FIO_READ_WRITE, FIO_DENY_READ, FIO_TRUNCATE, FIO_DENY_NONE, 0},
        {FIO_READ, FIO_DENY_NONE, FIO_READ, FIO_DENY_READ, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_WRITE, FIO_TRUNCATE, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_WRITE, FIO_REPLACE, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
    };
    const std::string name = P("shared");
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << i++);
        WriteAll(name, "content");
        File first;
        ASSERT_EQ(first.Open(name.c_str(), c.firstMode, c.firstShare), 0);
        ClearLog();
        File second;
        EXPECT_EQ(second.Open(name.c_str(), c.secondMode, c.secondShare), c.expected);
        if (c.expected == DTWERR_FIO_ACCESS) {
            EXPECT_FALSE(second.is_open());
            ExpectOneRecord("00001006", 522, "Open", "no file access");
            EXPECT_EQ(ReadAll(name), "content") << "a refused open changed the file";
        }
        // Closing the first lifts its restrictions.
        second = File();
        EXPECT_EQ(first.Close(), 0);
        EXPECT_EQ(second.Open(name.c_str(), c.secondMode, c.secondShare), 0);
    }
}

TEST_F(FioTest, ARefusedOpenerLeavesNoRestriction) {
    const std::string name = P("shared");
    WriteAll(name, "content");
    File reader;
    ASSERT_EQ(reader.Open(name.c_str(), FIO_READ, FIO_DENY_NONE), 0);
    File refused;
    ASSERT_EQ(refused.Open(name.c_str(), FIO_READ, FIO_DENY_ALL), DTWERR_FIO_ACCESS);
    File writer;
    EXPECT_EQ(writer.Open(name.c_str(), FIO_READ_WRITE, FIO_DENY_NONE), 0);
}

TEST_F(FioTest, SharingAcrossProcesses) {
    const std::string name = P("shared");
    WriteAll(name, "content");
    File holder;
    ASSERT_EQ(holder.Open(name.c_str(), FIO_READ_WRITE, FIO_DENY_WRITE), 0);
    struct Case {
        std::uint16_t mode;
        std::uint16_t share;
        Status expected;
    };
    const Case cases[] = {
        {FIO_READ, FIO_DENY_NONE, 0},
        {FIO_READ_WRITE, FIO_DENY_NONE, DTWERR_FIO_ACCESS},
        {FIO_READ, FIO_DENY_WRITE, DTWERR_FIO_ACCESS},
    };
    for (const Case& c : cases) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Handle h = kNoHandle;
            const Status s = Open(name.c_str(), &h, c.mode, c.share);
            _exit(s == 0 ? 0 : s == DTWERR_FIO_ACCESS ? 1 : 2);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), c.expected == 0 ? 0 : 1) << "mode " << c.mode;
    }
}

TEST_F(FioTest, FileClosesOnDestructionAndMoves) {
    const std::string name = P("raii");
    Handle raw = kNoHandle;
    {
        File f;
        EXPECT_EQ(f.Close(), 0) << "nothing open";
        ASSERT_EQ(f.Open(name.c_str(), FIO_CREATE_NEW, FIO_DENY_ALL), 0);
        raw = f.get();
        const std::uint8_t data[] = {1, 2, 3};
        std::uint32_t written = 0;
        EXPECT_EQ(f.Write(data, &written), 0);
        EXPECT_EQ(written, 3u);
        File moved(std::move(f));
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(IsOpenFd(raw));
    }
    EXPECT_FALSE(IsOpenFd(raw)) << "not closed on destruction";
    File again;
    ASSERT_EQ(again.Open(name.c_str(), FIO_READ, FIO_DENY_ALL), 0) << "DENY_ALL was released";
    std::uint8_t back[8] = {};
    std::uint32_t read = 0;
    EXPECT_EQ(again.Read(back, &read), 0);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(fcntl(again.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(NCaseCmpTest, ComparesAsUpperCaseUnsigned) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABC", 3, 0},     {"abc", "abd", 3, -1},  {"ABD", "abc", 3, 1},
        {"abcX", "abcY", 3, 0},   {"a", "ab", 5, -1},     {"ab", "a", 5, 1},
        {"same", "SAME", 100, 0}, {"_", "a", 1, 1},       {"\x80", "a", 1, 1},
        {"x", "y", 0, 0},         {"\xE4", "\xC4", 1, 1},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NCaseCmp(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " / " << c.n;
    }
}

}  // namespace
}  // namespace sc::fio
