#include "engine/archive_verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_test_support.h"

namespace sc {
namespace {

using test::Bytes;
using test::TestFile;

constexpr char kPassword[] = "verify me";

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// Counts what the observer sees and cancels at a chosen entry.
struct Watcher : EngineObserver {
    std::vector<std::string> entries;
    std::uint64_t lastDone = 0;
    std::string cancelAt;
    bool OnProgress(const ProgressEvent& event) override {
        if (event.phase != ProgressPhase::Entry) return true;
        lastDone = event.bytesDone;
        if (!event.entry.empty()) entries.emplace_back(event.entry);
        return cancelAt.empty() || event.entry != cancelAt;
    }
};

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Several blocks (incompressible and compressible), an empty entry, a subfolder name.
        files_ = {TestFile{"a.bin", Pattern(3 * kChunkSize + 17, 1)},
                  TestFile{"b.txt", Bytes(200000, 'b')}, TestFile{"empty", {}},
                  TestFile{"sub\\c.dat", Pattern(999, 3)}};
        ASSERT_EQ(
            test::WriteArchive(path_, kPassword, Algorithm::kAes256, true, files_, keys_.slots),
            DTWERR_OK);
    }

    std::vector<DirectoryRecord> Records() {
        ContainerInfo info{};
        std::vector<DirectoryRecord> records;
        EXPECT_EQ(ListArchiveRecords(path_, kPassword, keys_.slots, info, records), DTWERR_OK);
        return records;
    }

    // Flips one byte in the middle of the first data block of `name`.
    void Damage(const std::string& name) {
        for (const DirectoryRecord& r : Records()) {
            if (r.name != name) continue;
            Bytes image = test::ReadAll(path_);
            image.at(r.offset + kEntryHeaderBlockSize + kDataBlockHeaderSize + 40) ^= 0x5A;
            test::WriteAllBytes(path_, image);
            return;
        }
        FAIL() << "no entry " << name;
    }

    test::ScratchDir dir_;
    std::string path_ = dir_.File("v.ivc");
    ScopedKeySlots keys_;
    std::vector<TestFile> files_;
};

TEST_F(VerifyTest, ListGivesEveryRecordWithSizesAndStoredSizes) {
    const std::vector<DirectoryRecord> records = Records();
    ASSERT_EQ(records.size(), files_.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].name);
        EXPECT_EQ(records[i].name, files_[i].name);
        EXPECT_EQ(records[i].size, files_[i].data.size());
        EXPECT_EQ(records[i].dosDate, files_[i].dosDate);
    }
    // A run of one letter is stored far smaller than it is; the mixed bytes are not.
    EXPECT_LT(records[1].storedSize, records[1].size / 10);
    EXPECT_GT(records[0].storedSize, records[0].size / 2);
    EXPECT_EQ(records[2].storedSize, 0u);
}

TEST_F(VerifyTest, ASoundArchiveReadsBackWholeAndNothingIsWritten) {
    const Bytes before = test::ReadAll(path_);
    ScopedKeySlots fresh;  // the key derived from the password, not a cached one
    Watcher watcher;
    ExtractReport report;
    EXPECT_EQ(VerifyArchive(path_, kPassword, fresh.slots, &watcher, &report), DTWERR_OK);
    EXPECT_TRUE(report.Complete());
    EXPECT_EQ(watcher.entries, (std::vector<std::string>{"a.bin", "b.txt", "empty", "sub\\c.dat"}));
    std::uint64_t total = 0;
    for (const TestFile& f : files_) total += f.data.size();
    EXPECT_EQ(watcher.lastDone, total);
    EXPECT_EQ(test::ReadAll(path_), before);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"v.ivc"});
}

TEST_F(VerifyTest, OpeningFailuresComeBeforeAnyEntry) {
    ScopedKeySlots fresh;
    Watcher watcher;
    EXPECT_EQ(VerifyArchive(path_, "wrong", fresh.slots, &watcher), DTWERR_SC_PASSWORD);
    EXPECT_TRUE(watcher.entries.empty());
    EXPECT_EQ(VerifyArchive(dir_.File("none.ivc"), kPassword, fresh.slots, nullptr),
              DTWERR_SC_OPEN);
    ContainerInfo info{};
    std::vector<DirectoryRecord> records;
    EXPECT_EQ(ListArchiveRecords(path_, "wrong", fresh.slots, info, records), DTWERR_SC_PASSWORD);
    EXPECT_TRUE(records.empty());
}

TEST_F(VerifyTest, DamagedEntryIsNamedAndTheOthersAreStillRead) {
    Damage("b.txt");
    Watcher watcher;
    ExtractReport report;
    EXPECT_EQ(VerifyArchive(path_, kPassword, keys_.slots, &watcher, &report), DTWERR_SC_DAMAGED);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].name, "b.txt");
    EXPECT_TRUE(report.Damaged());
    EXPECT_EQ(watcher.entries.back(), "sub\\c.dat");
}

TEST_F(VerifyTest, ALostDirectoryCountsAsDamage) {
    Bytes image = test::ReadAll(path_);
    image.resize(image.size() - 10);
    test::WriteAllBytes(path_, image);
    ExtractReport report;
    EXPECT_EQ(VerifyArchive(path_, kPassword, keys_.slots, nullptr, &report), DTWERR_SC_DAMAGED);
    EXPECT_TRUE(report.directoryRebuilt);
}

TEST_F(VerifyTest, CancellingStopsAtTheEntry) {
    Watcher watcher;
    watcher.cancelAt = "empty";
    ExtractReport report;
    EXPECT_EQ(VerifyArchive(path_, kPassword, keys_.slots, &watcher, &report), DTWERR_SC_CANCELLED);
    EXPECT_EQ(watcher.entries.back(), "empty");
    EXPECT_TRUE(report.problems.empty());
}

}  // namespace
}  // namespace sc
