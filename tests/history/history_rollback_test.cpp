// Rollback of history appends on a failing disk, in process: appending to an existing file and
// creating a new one meet each kind of file failure at several points. A failed append leaves
// the file byte for byte as it was (a new file: none, and no temporary file either); an append
// the failure did not stop stored its entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/fault_injection.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

namespace sc::history {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fault::FileFailure;

const std::string kV2File = std::string(SC_TEST_DATA) + "/history/history-v2.log";
const std::string kV1File = std::string(SC_TEST_DATA) + "/history/history-v1.log";
constexpr const char* kV2Password = "Verlauf-Schl\xFCssel";  // Windows-1252
constexpr const char* kV1Password = "legacy-history";

using test::ReadBytes;

HistoryEntry Entry(std::string_view path, std::string_view password) {
    HistoryEntry e;
    SetFieldBytes(e.path, path);
    SetFieldBytes(e.password, password);
    e.created = 133497696000000000ULL;
    SetFieldBytes(e.comment, "added");
    return e;
}

TEST(HistoryRollbackTest, FailedAppendsLeaveTheFileAsItWas) {
    const test::TempFolder temp;
    const fs::path dir = temp.path();
    ASSERT_FALSE(dir.empty());
    const std::string path = (dir / "history.log").string();

    const struct {
        const char* what;
        std::string original;  // empty: the append creates the file
        const char* password;
    } appends[] = {
        {"existing file", kV2File, kV2Password},
        {"existing AES-128 file", kV1File, kV1Password},
        {"new file", "", "fresh password"},
    };
    const struct {
        const char* what;
        FileFailure failure;
        int error;
    } failures[] = {
        {"write, disk full", FileFailure::kWrite, ENOSPC},
        {"write, i/o error", FileFailure::kWrite, EIO},
        {"read error", FileFailure::kReadError, EIO},
        {"short read", FileFailure::kShortRead, 0},
        {"seek", FileFailure::kSeek, EIO},
        {"rename", FileFailure::kRename, EIO},
        {"sync", FileFailure::kSync, EIO},
    };
    const HistoryEntry entry = Entry("C:\\Users\\anna\\new.ivc", "Tr0ub4dor&3");

    for (const auto& a : appends) {
        SCOPED_TRACE(a.what);
        auto reset = [&] {
            fs::remove(path);
            if (!a.original.empty()) fs::copy_file(a.original, path);
        };
        reset();
        const Bytes before = a.original.empty() ? Bytes{} : ReadBytes(path);
        std::vector<HistoryEntry> expected;
        if (!a.original.empty()) {
            ASSERT_EQ(Read(path.c_str(), a.password, expected), 0);
        }
        expected.push_back(entry);

        int failed = 0;
        for (const auto& f : failures) {
            SCOPED_TRACE(f.what);
            fault::FilePlan plan;
            plan.failure = f.failure;
            plan.error = f.error;
            plan.path = dir.string() + "/";
            plan.after = fault::kForever;
            std::uint64_t use = 0;
            reset();
            {
                fault::ScopedFilePlan measuring(plan);
                ASSERT_EQ(AddEntry(&entry, path.c_str(), a.password), 0);
                use = fault::FileUse();
            }
            if (use == 0) continue;  // this append never does this
            for (const std::uint64_t after : std::set<std::uint64_t>{0, use / 2, use - 1}) {
                SCOPED_TRACE(after);
                reset();
                plan.after = after;
                Status s = 0;
                {
                    fault::ScopedFilePlan failing(plan);
                    s = AddEntry(&entry, path.c_str(), a.password);
                    EXPECT_EQ(fault::FileFailures(), 1u);
                }
                std::vector<std::string> names;
                for (const auto& e : fs::directory_iterator(dir)) {
                    names.push_back(e.path().filename().string());
                }
                if (s != 0) {
                    ++failed;
                    EXPECT_EQ(names, a.original.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"history.log"});
                    EXPECT_TRUE(ReadBytes(path) == before) << s;
                    continue;
                }
                EXPECT_EQ(names, std::vector<std::string>{"history.log"});
                std::vector<HistoryEntry> list;
                EXPECT_EQ(Read(path.c_str(), a.password, list), 0);
                EXPECT_EQ(list, expected);
            }
        }
        // The table would prove nothing if no failure stopped the append.
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
}  // namespace sc::history
