// The target folder both archive formats extract into.
#include "engine/extract/extract_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace sc {
namespace {

namespace fs = std::filesystem;

using Path = std::vector<std::string>;

// Both ways the folder is used: the current format syncs the file system once at the end, the
// older one each entry as it is put in place.
const ExtractFolder::Options kModes[] = {
    {.createMissing = true, .syncEachEntry = false},
    {.createMissing = false, .syncEachEntry = true},
};

std::string ModeName(const ExtractFolder::Options& o) {
    return o.syncEachEntry ? "each entry synced" : "synced at the end";
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        out.insert(it->path().lexically_relative(root).string());
    }
    return out;
}

class ExtractTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/extract_target_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        box_ = pattern;
        target_ = box_ / "target";
        fs::create_directory(target_);
    }
    void TearDown() override { fs::remove_all(box_); }

    // Writes `text` at `path` below the target: CreateTarget's status, else Commit's.
    Status Put(const ExtractFolder& folder, const Path& path, const std::string& text,
               ExtractFile::Replace replace = ExtractFile::Replace::kAlways) {
        ExtractFile out;
        if (const Status s = folder.CreateTarget(path, out); s != DTWERR_OK) return s;
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (const Status s = out.Write(bytes); s != DTWERR_OK) return s;
        return out.Commit(replace);
    }

    fs::path box_;
    fs::path target_;
};

TEST_F(ExtractTargetTest, NewFoldersAndFilesFollowTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        for (const auto& options : kModes) {
            SCOPED_TRACE(ModeName(options) + ", umask " + std::to_string(mask));
            fs::remove_all(target_);
            fs::create_directory(target_);
            const mode_t old = ::umask(mask);
            ExtractFolder folder;
            ASSERT_EQ(folder.Open(target_.string(), options), DTWERR_OK);
            const Status s = Put(folder, {"a", "b", "f.txt"}, "content");
            ::umask(old);
            ASSERT_EQ(s, DTWERR_OK);
            EXPECT_EQ(ReadText(target_ / "a/b/f.txt"), "content");
            for (const char* f : {"a", "a/b"}) {
                struct stat st {};
                ASSERT_EQ(::stat((target_ / f).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0777u & ~mask) << f;
            }
            struct stat st {};
            ASSERT_EQ(::stat((target_ / "a/b/f.txt").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
            EXPECT_EQ(Tree(target_), (std::set<std::string>{"a", "a/b", "a/b/f.txt"}));
        }
    }
}

// What stands at the place of a folder or of the target decides; nothing is ever written
// outside the target folder.
TEST_F(ExtractTargetTest, ObjectsInTheWay) {
    const struct {
        const char* name;
        void (*prepare)(const fs::path& target, const fs::path& outside);
        Path path;
        Status status;
        int error;  // errno after a DTWERR_SC_OPEN
        std::set<std::string> tree;
    } cases[] = {
        {"link to a folder on the way",
         [](const fs::path& t, const fs::path& o) { fs::create_directory_symlink(o, t / "d"); },
         {"d", "f.txt"},
         DTWERR_SC_LINK_REFUSED,
         0,
         {"d"}},
        {"dangling link on the way",
         [](const fs::path& t, const fs::path& o) { fs::create_symlink(o / "none", t / "d"); },
         {"d", "f.txt"},
         DTWERR_SC_LINK_REFUSED,
         0,
         {"d"}},
        {"file where a folder is needed",
         [](const fs::path& t, const fs::path&) { WriteText(t / "d", "x"); },
         {"d", "f.txt"},
         DTWERR_SC_OPEN,
         ENOTDIR,
         {"d"}},
        {"folder at the target",
         [](const fs::path& t, const fs::path&) { fs::create_directory(t / "f.txt"); },
         {"f.txt"},
         DTWERR_SC_OPEN,
         EISDIR,
         {"f.txt"}},
        {"link at the target is replaced, not followed",
         [](const fs::path& t, const fs::path& o) {
             fs::create_symlink(o / "victim", t / "f.txt");
         },
         {"f.txt"},
         DTWERR_OK,
         0,
         {"f.txt"}},
    };
    for (const auto& c : cases) {
        for (const auto& options : kModes) {
            SCOPED_TRACE(std::string(c.name) + ", " + ModeName(options));
            const fs::path outside = box_ / "outside";
            fs::remove_all(target_);
            fs::remove_all(outside);
            fs::create_directory(target_);
            fs::create_directory(outside);
            WriteText(outside / "victim", "victim");
            c.prepare(target_, outside);
            ExtractFolder folder;
            ASSERT_EQ(folder.Open(target_.string(), options), DTWERR_OK);
            errno = 0;
            const Status status = Put(folder, c.path, "new");
            const int error = errno;
            EXPECT_EQ(status, c.status);
            if (c.status == DTWERR_SC_OPEN) {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_EQ(Tree(target_), c.tree);
            EXPECT_EQ(Tree(outside), std::set<std::string>{"victim"});
            EXPECT_EQ(ReadText(outside / "victim"), "victim");
            if (c.status == DTWERR_OK) {
                EXPECT_FALSE(fs::is_symlink(target_ / "f.txt"));
                EXPECT_EQ(ReadText(target_ / "f.txt"), "new");
            }
        }
    }
}

// An object that appears at the target's place while the file is written: replaced only when
// the caller allows it, and no temporary file is left either way.
TEST_F(ExtractTargetTest, CommitWithoutReplacingKeepsWhatAppeared) {
    for (const auto& options : kModes) {
        SCOPED_TRACE(ModeName(options));
        fs::remove_all(target_);
        fs::create_directory(target_);
        ExtractFolder folder;
        ASSERT_EQ(folder.Open(target_.string(), options), DTWERR_OK);
        for (const auto replace : {ExtractFile::Replace::kNever, ExtractFile::Replace::kAlways}) {
            ExtractFile out;
            ASSERT_EQ(folder.CreateTarget(Path{"f.txt"}, out), DTWERR_OK);
            const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
            ASSERT_EQ(out.Write(bytes), DTWERR_OK);
            WriteText(target_ / "f.txt", "appeared");
            const bool never = replace == ExtractFile::Replace::kNever;
            errno = 0;
            const Status status = out.Commit(replace);
            const int error = errno;
            EXPECT_EQ(status, never ? DTWERR_SC_OPEN : DTWERR_OK);
            if (never) {
                EXPECT_EQ(error, EEXIST);
            }
            EXPECT_EQ(out.placed(), !never);
            EXPECT_EQ(ReadText(target_ / "f.txt"), never ? "appeared" : "new");
            EXPECT_EQ(Tree(target_), std::set<std::string>{"f.txt"});
        }
    }
}

TEST_F(ExtractTargetTest, MissingFolderIsMadeOnlyWhenAsked) {
    const fs::path missing = box_ / "x" / "y";
    ExtractFolder refused;
    errno = 0;
    const Status status = refused.Open(missing.string(), {.createMissing = false});
    const int error = errno;
    EXPECT_EQ(status, DTWERR_SC_OPEN);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(fs::exists(box_ / "x"));
    bool exists = true;
    EXPECT_EQ(refused.Probe(Path{"f.txt"}, exists), DTWERR_OK);
    EXPECT_FALSE(exists);
    ExtractFile out;
    EXPECT_EQ(refused.CreateTarget(Path{"f.txt"}, out), DTWERR_SC_OPEN);

    ExtractFolder made;
    ASSERT_EQ(made.Open(missing.string()), DTWERR_OK);
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(Put(made, {"f.txt"}, "x"), DTWERR_OK);
    EXPECT_EQ(made.SyncFileSystem(), DTWERR_OK);
}

TEST_F(ExtractTargetTest, ProbeTellsWhatIsThereWithoutMakingAnything) {
    WriteText(target_ / "file", "x");
    fs::create_directory(target_ / "dir");
    fs::create_symlink(box_ / "none", target_ / "dangling");
    fs::create_directory_symlink(box_, target_ / "link");
    ExtractFolder folder;
    ASSERT_EQ(folder.Open(target_.string()), DTWERR_OK);
    struct stat fileStat {};
    ASSERT_EQ(::stat((target_ / "file").c_str(), &fileStat), 0);

    const struct {
        Path path;
        Status status;
        bool exists;
        mode_t type;
    } cases[] = {
        {{"file"}, DTWERR_OK, true, S_IFREG},
        {{"dir"}, DTWERR_OK, true, S_IFDIR},
        {{"dangling"}, DTWERR_OK, true, S_IFLNK},
        {{"absent"}, DTWERR_OK, false, 0},
        {{"new", "deeper", "f"}, DTWERR_OK, false, 0},
        {{"file", "f"}, DTWERR_OK, false, 0},  // the file in the way is reported on creation
        {{"link", "f"}, DTWERR_SC_LINK_REFUSED, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.front() + "/" + c.path.back());
        bool exists = !c.exists;
        FileId id{1, 1};
        mode_t mode = 1;
        EXPECT_EQ(folder.Probe(c.path, exists, &id, &mode), c.status);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(mode & S_IFMT, c.type);
        if (c.path.front() == "file") {
            EXPECT_EQ(id, (c.exists ? FileId{fileStat.st_dev, fileStat.st_ino} : FileId{}));
        }
    }
    EXPECT_EQ(Tree(target_), (std::set<std::string>{"dangling", "dir", "file", "link"}));
}

}  // namespace
}  // namespace sc
