// The failing-file device as the file layer sees it: writes cut short and refused, files that end
// early or cannot be read past a point, refused seeks, renames and syncs, for the files a plan
// covers only, and from several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fio.h"
#include "platform/fault_injection.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

namespace sc::fio {
namespace {

namespace fs = std::filesystem;
using fault::FileFailure;
using fault::FilePlan;
using fault::ScopedFilePlan;

std::string Digits(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

class FailingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        dir_ = temp_.path();
        covered_ = dir_ / "covered";
        fs::create_directory(covered_);
        // Reports go beside, outside the covered folder.
        setenv("ERRLFILE", (dir_ / "error.log").c_str(), 1);
    }
    void TearDown() override {
        fault::DisarmFile();
        unsetenv("ERRLFILE");
    }
    FilePlan Plan(FileFailure failure, std::uint64_t after, int error = EIO) const {
        FilePlan plan;
        plan.failure = failure;
        plan.after = after;
        plan.error = error;
        plan.path = covered_.string() + "/";
        return plan;
    }

    test::TempFolder temp_;
    fs::path dir_;
    fs::path covered_;
};

// A write crossing the limit stores the bytes up to it and then fails; which status depends on
// the error. The device then works again.
TEST_F(FailingFileTest, WriteIsCutShortAtTheLimitThenRefused) {
    const struct {
        int error;
        Status status;
    } cases[] = {
        {ENOSPC, DTWERR_FIO_DISK_FULL}, {EDQUOT, DTWERR_FIO_DISK_FULL}, {EIO, DTWERR_FIO_ACCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const fs::path path = covered_ / "out.bin";
        fs::remove(path);
        File file;
        ASSERT_EQ(file.Open(path.c_str(), FIO_WRITE_NEW, FIO_DENY_NONE), DTWERR_OK);
        ScopedFilePlan plan(Plan(FileFailure::kWrite, 10, c.error));
        const std::string data = Digits(16);
        std::uint32_t written = 0;
        ASSERT_EQ(WriteBin(file.get(), data.data(), 4, &written), DTWERR_OK);
        EXPECT_EQ(written, 4u);
        EXPECT_EQ(WriteBin(file.get(), data.data() + 4, 12, &written), c.status);
        EXPECT_EQ(written, 6u);
        EXPECT_EQ(fault::FileFailures(), 1u);
        EXPECT_EQ(test::ReadText(path), data.substr(0, 10));
        ASSERT_EQ(WriteBin(file.get(), "xy", 2, &written), DTWERR_OK);
        EXPECT_EQ(test::ReadText(path), data.substr(0, 10) + "xy");
        EXPECT_EQ(fault::FileUse(), 12u);
    }
}

// At byte `after` a file seems to end, or cannot be read further; afterwards it reads on.
TEST_F(FailingFileTest, ReadsEndOrFailAtTheLimit) {
    const fs::path path = covered_ / "in.bin";
    const std::string data = Digits(100);
    test::WriteText(path, data);
    const struct {
        FileFailure failure;
        Status status;
    } cases[] = {{FileFailure::kShortRead, DTWERR_OK},
                 {FileFailure::kReadError, DTWERR_FIO_ACCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        File file;
        ASSERT_EQ(file.Open(path.c_str(), FIO_READ, FIO_DENY_NONE), DTWERR_OK);
        ScopedFilePlan plan(Plan(c.failure, 70));
        std::string buffer(60, '\0');
        std::uint32_t got = 0;
        ASSERT_EQ(ReadBin(file.get(), buffer.data(), 60, 60, &got), DTWERR_OK);
        EXPECT_EQ(buffer.substr(0, got), data.substr(0, 60));
        EXPECT_EQ(ReadBin(file.get(), buffer.data(), 60, 60, &got), c.status);
        EXPECT_EQ(got, 10u);
        EXPECT_EQ(buffer.substr(0, got), data.substr(60, 10));
        EXPECT_EQ(fault::FileFailures(), 1u);
        ASSERT_EQ(ReadBin(file.get(), buffer.data(), 60, 60, &got), DTWERR_OK);
        EXPECT_EQ(buffer.substr(0, got), data.substr(70));
    }
}

// The call after the first `after` ones fails, changing nothing; the next one works.
TEST_F(FailingFileTest, SeekSyncAndRenameFailOnce) {
    const fs::path path = covered_ / "f.bin";
    test::WriteText(path, Digits(50));
    File file;
    ASSERT_EQ(file.Open(path.c_str(), FIO_READ_WRITE, FIO_DENY_NONE), DTWERR_OK);
    // The rename moves the file between two names and back.
    const fs::path other = covered_ / "g.bin";
    auto existing = [&] { return fs::exists(path) ? path : other; };
    const struct {
        FileFailure failure;
        std::function<Status()> call;
        Status status;
        std::function<void()> unchanged;
    } cases[] = {
        {FileFailure::kSeek, [&] { return file.Seek(5, FIO_SEEK_CURRENT, nullptr); },
         DTWERR_ILLEGAL_ARGUMENT,
         [&] {
             std::uint32_t position = 99;
             ASSERT_EQ(file.Tell(&position), DTWERR_OK);
             EXPECT_EQ(position, 5u);
         }},
        {FileFailure::kSync, [&] { return file.Sync(); }, DTWERR_FIO_FAILED, [] {}},
        {FileFailure::kRename,
         [&] {
             const fs::path from = existing();
             return Rename(from.c_str(), (from == path ? other : path).c_str(), false);
         },
         DTWERR_FIO_FAILED, [&] { EXPECT_EQ(existing(), other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        ScopedFilePlan plan(Plan(c.failure, 1, EIO));
        EXPECT_EQ(c.call(), DTWERR_OK);
        errno = 0;
        EXPECT_EQ(c.call(), c.status);
        if (c.failure != FileFailure::kSeek) {
            EXPECT_EQ(errno, EIO);
        }
        EXPECT_EQ(fault::FileFailures(), 1u);
        c.unchanged();
        EXPECT_EQ(c.call(), DTWERR_OK);
        EXPECT_EQ(fault::FileFailures(), 1u);
    }
}

// Files outside the plan's path never fail; a rename is covered by either of its names; a device
// that never recovers fails every covered call until it is disarmed.
TEST_F(FailingFileTest, OnlyCoveredFilesFailAndForeverLastsUntilDisarmed) {
    const fs::path inside = covered_ / "in.bin";
    const fs::path outside = dir_ / "out.bin";
    test::WriteText(inside, "inside");
    test::WriteText(outside, "outside");
    FilePlan forever = Plan(FileFailure::kWrite, 0, ENOSPC);
    forever.times = fault::kForever;
    {
        ScopedFilePlan plan(forever);
        File in;
        File out;
        ASSERT_EQ(in.Open(inside.c_str(), FIO_APPEND, FIO_DENY_NONE), DTWERR_OK);
        ASSERT_EQ(out.Open(outside.c_str(), FIO_APPEND, FIO_DENY_NONE), DTWERR_OK);
        std::uint32_t written = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(WriteBin(in.get(), "!", 1, &written), DTWERR_FIO_DISK_FULL);
            EXPECT_EQ(WriteBin(out.get(), "!", 1, &written), DTWERR_OK);
        }
        EXPECT_EQ(fault::FileFailures(), 3u);
        // Copies into the covered folder pass the device as well and leave nothing behind.
        EXPECT_EQ(Copy(outside.c_str(), (covered_ / "copy.bin").c_str(), FIO_COPY_ONLY),
                  DTWERR_FIO_COPY);
        EXPECT_EQ(fs::directory_iterator(covered_)->path(), inside);
        fault::DisarmFile();
        EXPECT_EQ(WriteBin(in.get(), "!", 1, &written), DTWERR_OK);
    }
    EXPECT_EQ(test::ReadText(inside), "inside!");
    EXPECT_EQ(test::ReadText(outside), "outside!!!");

    FilePlan renames = Plan(FileFailure::kRename, 0);
    renames.times = fault::kForever;
    ScopedFilePlan plan(renames);
    const fs::path moved = dir_ / "moved.bin";
    EXPECT_EQ(Rename(inside.c_str(), moved.c_str(), false), DTWERR_FIO_FAILED);
    EXPECT_EQ(Rename(outside.c_str(), (covered_ / "new.bin").c_str(), false), DTWERR_FIO_FAILED);
    EXPECT_EQ(Rename(outside.c_str(), moved.c_str(), false), DTWERR_OK);
    EXPECT_EQ(fault::FileFailures(), 2u);
}

// Writers on several threads share one limit: together they store exactly that many bytes.
TEST_F(FailingFileTest, ThreadsShareOneLimit) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 500;
    constexpr std::uint64_t kLimit = 12345;
    FilePlan full = Plan(FileFailure::kWrite, kLimit, ENOSPC);
    full.times = fault::kForever;
    ScopedFilePlan plan(full);
    std::vector<int> refused(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            File file;
            const fs::path path = covered_ / ("t" + std::to_string(t));
            if (file.Open(path.c_str(), FIO_WRITE_NEW, FIO_DENY_NONE) != DTWERR_OK) return;
            const std::string chunk = Digits(10);
            for (int i = 0; i < kWrites; ++i) {
                std::uint32_t written = 0;
                if (WriteBin(file.get(), chunk.data(), 10, &written) != DTWERR_OK) ++refused[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::uint64_t stored = 0;
    for (int t = 0; t < kThreads; ++t)
        stored += fs::file_size(covered_ / ("t" + std::to_string(t)));
    EXPECT_EQ(stored, kLimit);
    int total = 0;
    for (int n : refused) total += n;
    EXPECT_EQ(static_cast<std::uint64_t>(total), fault::FileFailures());
    EXPECT_EQ(total, kThreads * kWrites - static_cast<int>(kLimit / 10));
}

}  // namespace
}  // namespace sc::fio
