#include "engine/archive_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_extract.h"
#include "engine/archive_update.h"
#include "platform/fault_injection.h"

namespace sc {
namespace {

using namespace opstest;

constexpr char kNewPassword[] = "new and longer";

class SaveTest : public ::testing::Test {
  protected:
    void Prepare(Algorithm algorithm) {
        const Template& t = Template::Get(algorithm, true);
        t.CopyTo(source_);
        keys_ = &t.keys();
        algorithm_ = algorithm;
        ArchiveEntryMap operations;
        for (const auto& [name, data] : files_) {
            WriteFile(dir_ / ("src/" + name), data);
            operations[name] = NewItem(dir_ / ("src/" + name), data.size());
        }
        ASSERT_EQ(
            UpdateArchive(source_, kPassword, *keys_, operations, algorithm, 1, 0, 0, nullptr),
            DTWERR_OK);
        before_ = ReadFile(source_);
    }
    void SetUp() override { Prepare(Algorithm::kAes256); }
    void TearDown() override { ReleaseKeySlots(newKeys_); }

    Status Save(const std::string& target, const ArchiveEntryMap& operations = {},
                Callbacks* callbacks = nullptr, const char* oldPassword = kPassword) {
        return SaveArchive(source_, target, oldPassword, *keys_, kNewPassword, newKeys_, 0,
                           operations, callbacks);
    }
    std::map<std::string, Bytes> ExtractWithNewKeys(const std::string& archive) {
        Scratch out;
        int overwriteAll = 0;
        EXPECT_EQ(ExtractArchive(archive, kNewPassword, newKeys_, out / "t", overwriteAll, nullptr,
                                 nullptr),
                  DTWERR_OK);
        std::map<std::string, Bytes> result;
        for (const auto& e : fs::recursive_directory_iterator(out / "t")) {
            result[fs::relative(e.path(), out / "t").string()] = ReadFile(e.path());
        }
        return result;
    }

    Scratch dir_;
    std::string source_ = dir_ / "a.ivc";
    ContentKeySlots* keys_ = nullptr;
    ContentKeySlots newKeys_;
    Algorithm algorithm_ = Algorithm::kAes128;
    Bytes before_;
    std::map<std::string, Bytes> files_ = {{"one.txt", TextBytes("first file")},
                                           {"two.bin", MixedData(600000, 2)}};
};

TEST_F(SaveTest, InPlaceChangesOnlyIdentifierWrappedKeyAndChecksum) {
    for (const Algorithm algorithm : {Algorithm::kAes128, Algorithm::kAes256}) {
        SCOPED_TRACE(StoredValue(algorithm));
        Prepare(algorithm);
        ReleaseKeySlots(newKeys_);
        ASSERT_EQ(Save(source_), DTWERR_OK);
        const Bytes after = ReadFile(source_);
        ASSERT_EQ(after.size(), before_.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before_[i]) changed.push_back(i);
        }
        ASSERT_FALSE(changed.empty());
        for (std::size_t i : changed) {
            const bool wrapped = i >= 172 && i < 204;
            const bool identifier = i >= 224 && i < 250;
            const bool checksum = i >= 288 && i < 292;
            EXPECT_TRUE(wrapped || identifier || checksum) << "offset " << i;
        }
        // The old password no longer opens it; the new one does, with the same entries.
        ScopedKeySlots old, fresh;
        ContainerInfo info;
        EXPECT_EQ(QueryArchiveInfo(source_, kPassword, old.slots, info), DTWERR_SC_PASSWORD);
        ArchiveEntryMap entries;
        ASSERT_EQ(QueryArchiveInfo(source_, kNewPassword, fresh.slots, info, &entries), DTWERR_OK);
        EXPECT_EQ(info.algorithm, StoredValue(algorithm));
        EXPECT_EQ(entries.size(), files_.size());
        EXPECT_EQ(ExtractWithNewKeys(source_), files_);
    }
}

TEST_F(SaveTest, NewTargetGetsTheChangesAndTheSourceStaysAsItWas) {
    const std::string target = dir_ / "out/b.ivc";
    fs::create_directories(dir_ / "out");
    const Bytes added = TextBytes("added while saving");
    WriteFile(dir_ / "src/added.txt", added);
    ArchiveEntryMap operations;
    operations["one.txt"] = KindItem(ENTRY_REMOVED, 10);
    operations["added.txt"] = NewItem(dir_ / "src/added.txt", added.size());
    Callbacks callbacks;
    ASSERT_EQ(Save(target, operations, &callbacks), DTWERR_OK);
    EXPECT_TRUE(ReadFile(source_) == before_);
    const auto texts = callbacks.progress.Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>(texts.begin(), texts.begin() + 3),
        (std::vector<std::string>{kLogCopyingArchive, kLogGeneratingKey, kLogProcessingArchive}));
    EXPECT_TRUE(newKeys_.Filled());
    const auto extracted = ExtractWithNewKeys(target);
    EXPECT_EQ(extracted.size(), 2u);
    EXPECT_TRUE(extracted.at("added.txt") == added);
    EXPECT_TRUE(extracted.at("two.bin") == files_.at("two.bin"));
    // The identifier is new; the data from offset 292 on still belongs to the same data key.
    EXPECT_FALSE(
        std::equal(before_.begin() + 224, before_.begin() + 250, ReadFile(target).begin() + 224));
}

TEST_F(SaveTest, FailuresLeaveNoCopyBehind) {
    const std::string target = dir_ / "b.ivc";
    ArchiveEntryMap missing;
    missing["gone.txt"] = NewItem(dir_ / "src/does-not-exist", 5);
    const struct {
        const char* label;
        const char* cancelAt;  // progress text answered with cancel, or null
        const ArchiveEntryMap* operations;
        const char* oldPassword;
        Status result;
    } cases[] = {
        {"cancel before copying", kLogCopyingArchive, nullptr, kPassword, DTWERR_SC_CANCELLED},
        {"cancel after copying", kLogGeneratingKey, nullptr, kPassword, DTWERR_SC_CANCELLED},
        {"update fails", nullptr, &missing, kPassword, DTWERR_SC_OPEN},
        {"old password wrong, keys cached", nullptr, nullptr, "wrong", DTWERR_SC_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Callbacks callbacks;
        const std::string cancelAt = c.cancelAt != nullptr ? c.cancelAt : "";
        callbacks.progress.answer = [&](std::size_t, const std::string& text) {
            return cancelAt.empty() || text != cancelAt;
        };
        EXPECT_EQ(Save(target, c.operations != nullptr ? *c.operations : ArchiveEntryMap{},
                       &callbacks, c.oldPassword),
                  c.result);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(ReadFile(source_) == before_);
        EXPECT_FALSE(newKeys_.AnyFilled());
    }
}

TEST_F(SaveTest, FailedInPlaceSaveKeepsTheFileAndTheOldPassword) {
    ArchiveEntryMap missing;
    missing["gone.txt"] = NewItem(dir_ / "src/does-not-exist", 5);
    // The same file under another path text is still the same file: never copied or deleted.
    const std::string sameFile = dir_ / "./a.ivc";
    Callbacks callbacks;
    EXPECT_EQ(Save(sameFile, missing, &callbacks), DTWERR_SC_OPEN);
    EXPECT_TRUE(ReadFile(source_) == before_);
    EXPECT_EQ(callbacks.progress.Count(kLogCopyingArchive), 0u);
    EXPECT_EQ(Save(sameFile, {}, nullptr, "wrong"), DTWERR_SC_PASSWORD);
    EXPECT_TRUE(ReadFile(source_) == before_);
}

TEST_F(SaveTest, ReadOnlySourceGivesAWritableCopy) {
    ASSERT_EQ(fio::SetAttr(source_.c_str(), fio::FIO_ATTR_READONLY), DTWERR_OK);
    const std::string target = dir_ / "b.ivc";
    ASSERT_EQ(Save(target), DTWERR_OK);
    std::uint32_t attributes = 0;
    ASSERT_EQ(fio::GetAttr(source_.c_str(), &attributes), DTWERR_OK);
    EXPECT_EQ(attributes & fio::FIO_ATTR_READONLY, fio::FIO_ATTR_READONLY);
    ASSERT_EQ(fio::GetAttr(target.c_str(), &attributes), DTWERR_OK);
    EXPECT_EQ(attributes & fio::FIO_ATTR_READONLY, 0u);
    ASSERT_EQ(fio::SetAttr(source_.c_str(), 0), DTWERR_OK);
    EXPECT_TRUE(ReadFile(source_) == before_);
}

TEST_F(SaveTest, LockedArchiveIsRefused) {
    LockHolder other(source_, LOCK_EX);
    EXPECT_EQ(Save(source_), DTWERR_SC_IN_USE);         // in place
    EXPECT_EQ(Save(dir_ / "b.ivc"), DTWERR_SC_IN_USE);  // source being updated elsewhere
    EXPECT_FALSE(fs::exists(dir_ / "b.ivc"));
    EXPECT_TRUE(ReadFile(source_) == before_);
}

TEST_F(SaveTest, ContentLimitIsCheckedFirst) {
    ArchiveEntryMap operations;
    operations["one.txt"] = KindItem(ENTRY_STORED, 0x80000000);
    operations["x.bin"] = KindItem(ENTRY_NEW, 1, dir_ / "src/one.txt");
    Callbacks callbacks;
    EXPECT_EQ(Save(dir_ / "b.ivc", operations, &callbacks), DTWERR_SC_TOO_BIG);
    EXPECT_FALSE(fs::exists(dir_ / "b.ivc"));
    EXPECT_TRUE(callbacks.progress.calls.empty());
}

// A save may find the disk full at any write. Whichever write it is, the source (changed in
// place or not) is its old self, an existing target is untouched, and no temporary file or
// journal stays behind; or, when only syncs and renames were left, the save is complete.
TEST_F(SaveTest, DiskFullAtAnyWriteLeavesTheOldArchives) {
    const std::string target = dir_ / "b.ivc";
    const Bytes planted = TextBytes("an older file under the target's name");
    const Bytes added = MixedData(5000, 8);
    WriteFile(dir_ / "src/added.bin", added);
    const struct {
        const char* what;
        std::string target;
        ArchiveEntryMap operations;
        std::size_t entries;  // afterwards
    } cases[] = {
        {"password change with an append",
         source_,
         {{"added.bin", NewItem(dir_ / "src/added.bin", added.size())}},
         3},
        {"password change with a removal", source_, {{"one.txt", KindItem(ENTRY_REMOVED, 10)}}, 1},
        {"save as over an existing file, with a removal",
         target,
         {{"one.txt", KindItem(ENTRY_REMOVED, 10)}},
         1},
    };
    auto hidden = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            if (e.path().filename().string().starts_with(".")) out.push_back(e.path());
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(source_, before_);
        WriteFile(target, planted);
        fault::Arm(0, fault::Kind::kNone);
        ASSERT_EQ(Save(c.target, c.operations), DTWERR_OK);
        const std::uint64_t mutations = fault::MutationCount();
        ASSERT_GT(mutations, 3u);

        for (std::uint64_t n = 1; n <= mutations; ++n) {
            SCOPED_TRACE(n);
            WriteFile(source_, before_);
            WriteFile(target, planted);
            fault::Arm(n, fault::Kind::kNoSpace);
            const Status s = Save(c.target, c.operations);
            fault::Arm(0, fault::Kind::kNone);
            if (s == DTWERR_OK) {
                EXPECT_EQ(ExtractWithNewKeys(c.target).size(), c.entries);
                continue;
            }
            // An interrupted in-place change is undone at the next open at the latest.
            Status opened = -1;
            (void)ReadDirectory(source_, *keys_, &opened);
            EXPECT_EQ(opened, DTWERR_OK);
            EXPECT_TRUE(ReadFile(source_) == before_) << s;
            if (c.target == target) {
                EXPECT_TRUE(ReadFile(target) == planted);
            }
            EXPECT_TRUE(hidden().empty());
        }
    }
}

// Save as never shows a half-made archive under the target's name: the old file stays until
// the new archive replaces it as a whole, and a failed save leaves it as it was.
TEST_F(SaveTest, SaveAsReplacesAnExistingTargetOnlyWhenComplete) {
    const std::string target = dir_ / "b.ivc";
    const Bytes planted = TextBytes("an older file under the target's name");
    WriteFile(target, planted);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ArchiveEntryMap missing;
    missing["gone.txt"] = NewItem(dir_ / "src/does-not-exist", 5);
    Callbacks callbacks;
    callbacks.progress.answer = [&](std::size_t, const std::string& text) {
        // While the copy is being changed, the target is still the old file.
        if (text == kLogProcessingArchive) {
            EXPECT_TRUE(ReadFile(target) == planted);
        }
        return true;
    };
    EXPECT_EQ(Save(target, missing, &callbacks), DTWERR_SC_OPEN);
    EXPECT_TRUE(ReadFile(target) == planted);
    EXPECT_EQ(Save(target, {}, &callbacks), DTWERR_OK);
    EXPECT_GE(callbacks.progress.Count(kLogProcessingArchive), 2u);
    EXPECT_EQ(ExtractWithNewKeys(target).size(), 2u);
    EXPECT_TRUE(ReadFile(source_) == before_);
}

}  // namespace
}  // namespace sc
