// Rollback of archive updates on a failing disk, in process: every update (add, remove, option
// word, password change, save as, creation) meets each kind of file failure (write cut short and
// refused, read error, short read, refused seek, rename or sync) at several points. A failed
// update leaves the archive byte for byte as it was (a new archive or a save-as target: no file),
// and no temporary file stays beside it. An update the failure did not stop did its work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_save.h"
#include "platform/fault_injection.h"

namespace sc {
namespace {

using namespace opstest;
using fault::FileFailure;

constexpr char kNewPassword[] = "new and longer";

struct FailureCase {
    const char* what;
    FileFailure failure;
    int error;
};

const FailureCase kFailures[] = {
    {"write, disk full", FileFailure::kWrite, ENOSPC},
    {"write, i/o error", FileFailure::kWrite, EIO},
    {"read error", FileFailure::kReadError, EIO},
    {"short read", FileFailure::kShortRead, 0},
    {"seek", FileFailure::kSeek, EIO},
    {"rename", FileFailure::kRename, EIO},
    {"sync", FileFailure::kSync, EIO},
};

class FailingFileRollbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Template& t = Template::Get(Algorithm::kAes256, false);
        keys_ = &t.keys();
        archive_ = dir_ / "arch/a.ivc";
        t.CopyTo(archive_);
        // Cutting out A.bin moves more than half the archive, so it works on a copy; cutting out
        // C.bin moves nothing and stays in place.
        const struct {
            const char* name;
            std::size_t size;
        } entries[] = {{"A.bin", 600000}, {"B.bin", 1000}, {"C.bin", 1100000}};
        ArchiveEntryMap operations;
        unsigned seed = 1;
        for (const auto& e : entries) {
            operations[e.name] = NewItem(Source(e.name, MixedData(e.size, seed++)), e.size);
        }
        ASSERT_EQ(Run(operations), DTWERR_OK);
        before_ = ReadFile(archive_);
    }

    std::string Source(const std::string& name, const Bytes& data) {
        const std::string path = dir_ / ("src/" + name);
        WriteFile(path, data);
        return path;
    }
    Status Run(const ArchiveEntryMap& operations, std::uint32_t option = 0) {
        return UpdateArchive(archive_, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0,
                             option, nullptr);
    }

    Scratch dir_;
    ContentKeySlots* keys_ = nullptr;
    std::string archive_;
    Bytes before_;
};

TEST_F(FailingFileRollbackTest, FailedUpdatesLeaveTheArchiveAsItWas) {
    const std::string target = dir_ / "arch/b.ivc";
    const std::string fresh = dir_ / "arch/new.ivc";
    const std::string added = Source("n.bin", MixedData(200000, 4));
    // Each operation returns its status; `made` is the file it makes or changes, `names` what
    // that file holds afterwards, `slots` the keys that open it then.
    struct Operation {
        const char* what;
        std::function<Status(ContentKeySlots&)> run;
        std::string made;
        std::vector<std::string> names;
    };
    const Operation operations[] = {
        {"add",
         [&](ContentKeySlots&) {
             return Run({{"n.bin", NewItem(added, 200000)}});
         },
         archive_,
         {"A.bin", "B.bin", "C.bin", "n.bin"}},
        {"remove the first entry (through a copy)",
         [&](ContentKeySlots&) {
             return Run({{"A.bin", KindItem(ENTRY_REMOVED, 600000)}});
         },
         archive_,
         {"B.bin", "C.bin"}},
        {"remove the last entry (in place)",
         [&](ContentKeySlots&) {
             return Run({{"C.bin", KindItem(ENTRY_REMOVED, 1100000)}});
         },
         archive_,
         {"A.bin", "B.bin"}},
        {"option word",
         [&](ContentKeySlots&) { return Run({}, 5); },
         archive_,
         {"A.bin", "B.bin", "C.bin"}},
        {"password",
         [&](ContentKeySlots& slots) {
             return SaveArchive(archive_, archive_, kPassword, *keys_, kNewPassword, slots, 0, {},
                                nullptr);
         },
         archive_,
         {"A.bin", "B.bin", "C.bin"}},
        {"save as",
         [&](ContentKeySlots& slots) {
             return SaveArchive(archive_, target, kPassword, *keys_, kNewPassword, slots, 0,
                                {{"n.bin", NewItem(added, 200000)}}, nullptr);
         },
         target,
         {"A.bin", "B.bin", "C.bin", "n.bin"}},
        {"create",
         [&](ContentKeySlots& slots) {
             return UpdateArchive(fresh, kPassword, slots, {{"n.bin", NewItem(added, 200000)}},
                                  Algorithm::kAes128, 0, 0, 0, nullptr);
         },
         fresh,
         {"n.bin"}},
    };

    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        int failed = 0;
        for (const FailureCase& f : kFailures) {
            SCOPED_TRACE(f.what);
            fault::FilePlan plan;
            plan.failure = f.failure;
            plan.error = f.error;
            plan.path = dir_.path().string() + "/";
            // How much of the device the operation uses when nothing fails.
            auto reset = [&] {
                WriteFile(archive_, before_);
                fs::remove(target);
                fs::remove(fresh);
            };
            reset();
            plan.after = fault::kForever;
            std::uint64_t use = 0;
            {
                fault::ScopedFilePlan measuring(plan);
                ScopedKeySlots slots;
                ASSERT_EQ(op.run(slots.slots), DTWERR_OK);
                use = fault::FileUse();
            }
            if (use == 0) continue;  // this operation never does this
            std::set<std::uint64_t> points = {0, use / 3, 2 * use / 3, use - 1};
            for (const std::uint64_t after : points) {
                SCOPED_TRACE(after);
                reset();
                plan.after = after;
                ScopedKeySlots slots;
                Status s = DTWERR_OK;
                {
                    fault::ScopedFilePlan failing(plan);
                    s = op.run(slots.slots);
                    EXPECT_EQ(fault::FileFailures(), 1u);
                }
                EXPECT_EQ(HiddenFiles(dir_ / "arch"), std::vector<std::string>{});
                if (s != DTWERR_OK) {
                    ++failed;
                    EXPECT_TRUE(ReadFile(archive_) == before_) << s;
                    if (op.made != archive_) {
                        EXPECT_FALSE(fs::exists(op.made)) << s;
                    }
                    continue;
                }
                // Not stopped (a source read short, a folder sync refused): the work is done.
                ContentKeySlots& opened = slots.slots.Filled() ? slots.slots : *keys_;
                const std::vector<std::string> names = Names(ReadDirectory(op.made, opened));
                if (f.failure == FileFailure::kShortRead) {
                    // A file that seems to end early is taken for what it shows: a copy of an
                    // archive cut short keeps the entries before the cut.
                    EXPECT_TRUE(
                        std::includes(op.names.begin(), op.names.end(), names.begin(), names.end()))
                        << testing::PrintToString(names);
                } else {
                    EXPECT_EQ(names, op.names);
                }
                if (op.made != archive_) {
                    EXPECT_TRUE(ReadFile(archive_) == before_);
                }
            }
        }
        // The table would prove nothing if no failure stopped the operation.
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
}  // namespace sc
