#include "engine/wipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/files/wipe_internal.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {
namespace {

namespace fs = std::filesystem;

constexpr char kPattern[] = "SECRET-PATTERN-0123456789abcdef";  // 31 characters
constexpr std::size_t kPatternSize = sizeof kPattern - 1;

class TempDir {
  public:
    explicit TempDir(const std::string& base) {
        std::string templ = base + "/wipe_test.XXXXXX";
        if (mkdtemp(templ.data()) != nullptr) path_ = templ;
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        // Read-only leftovers must not stop the clean-up.
        for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
            if (!e.is_symlink()) chmod(e.path().c_str(), 0700);
        }
        fs::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string File(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::vector<std::uint8_t> PatternBytes(std::uint64_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::uint64_t i = 0; i < size; ++i)
        v[i] = static_cast<std::uint8_t>(kPattern[i % kPatternSize]);
    return v;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data, mode_t mode = 0600) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(close(fd), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::vector<std::uint8_t> ReadAll(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    std::vector<std::uint8_t> v(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < v.size()) {
        const ssize_t n = pread(fd, v.data() + done, v.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    v.resize(done);
    return v;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    auto v = ReadAll(fd);
    close(fd);
    return v;
}

bool ContainsPattern(const std::vector<std::uint8_t>& v) {
    const std::string_view hay(reinterpret_cast<const char*>(v.data()), v.size());
    // Any 8-byte window of the old content would show that it survived.
    for (std::size_t i = 0; i < kPatternSize; ++i) {
        const std::string_view needle(kPattern + i, std::min<std::size_t>(8, kPatternSize - i));
        if (needle.size() == 8 && hay.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

std::uint64_t BlockSize(const std::string& dir) {
    struct statvfs vfs {};
    return statvfs(dir.c_str(), &vfs) == 0 ? vfs.f_bsize : 0;
}

// A disk file system (direct writes) and, when present, tmpfs (no direct writes: the fallback).
std::vector<std::string> WipeRoots() {
    std::vector<std::string> roots{fs::path(testing::TempDir()).lexically_normal().string()};
    while (roots[0].size() > 1 && roots[0].back() == '/') roots[0].pop_back();
    struct statfs sfs {};
    constexpr long kTmpfsMagic = 0x01021994;
    if (statfs("/dev/shm", &sfs) == 0 && sfs.f_type == kTmpfsMagic &&
        access("/dev/shm", W_OK) == 0) {
        roots.push_back("/dev/shm");
    }
    return roots;
}

struct PassSnapshot {
    std::vector<std::uint8_t> content;
};

struct Observation {
    int fd = -1;
    std::vector<PassSnapshot> passes;
};

void Observe(int pass, void* context) {
    auto* o = static_cast<Observation*>(context);
    EXPECT_EQ(pass, static_cast<int>(o->passes.size()) + 1);
    o->passes.push_back({ReadAll(o->fd)});
}

struct SizeCase {
    const char* label;
    std::uint64_t blocks;
    std::uint64_t extraBytes;
    std::uint64_t blocksAfterPass;  // each pass writes whole buffers
};

constexpr SizeCase kSizes[] = {
    {"empty", 0, 0, 0},
    {"one byte", 0, 1, 1},
    {"one block", 1, 0, 2},
    {"twenty blocks", 20, 0, 20},
    {"twenty blocks and a byte", 20, 1, 40},
    {"256 blocks (1 MiB at 4 KiB)", 256, 0, 260},
};

class WipeSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(WipeSizeTest, EveryPassOverwritesWholeBuffersThenTheFileIsCutAndDeleted) {
    const SizeCase& c = GetParam();
    for (const std::string& root : WipeRoots()) {
        SCOPED_TRACE(root);
        TempDir dir(root);
        ASSERT_TRUE(dir.ok());
        const std::uint64_t block = BlockSize(dir.path());
        ASSERT_GT(block, 0u);
        const std::string path = dir.File("victim.bin");
        WriteFile(path, PatternBytes(c.blocks * block + c.extraBytes));

        Observation o;
        o.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(o.fd, 0);
        EXPECT_EQ(fio::WipeObserved(path.c_str(), 2, Observe, &o), DTWERR_OK);

        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        struct stat st {};
        ASSERT_EQ(fstat(o.fd, &st), 0);
        EXPECT_EQ(st.st_size, 0) << "cut to length 0 before the delete";
        EXPECT_EQ(st.st_nlink, 0u);

        ASSERT_EQ(o.passes.size(), 2u);
        for (const PassSnapshot& p : o.passes) {
            EXPECT_EQ(p.content.size(), c.blocksAfterPass * block);
            EXPECT_FALSE(ContainsPattern(p.content));
            if (!p.content.empty()) {
                const std::set<std::uint8_t> distinct(p.content.begin(), p.content.end());
                EXPECT_GT(distinct.size(), 200u) << "pseudo-random fill expected";
            }
        }
        if (!o.passes[0].content.empty()) {
            EXPECT_NE(o.passes[0].content, o.passes[1].content) << "each pass refills the buffer";
        }
        close(o.fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WipeSizeTest, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             std::string n;
                             for (const char* p = info.param.label; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             }
                             return n;
                         });

TEST(WipeTest, ZeroPassesCutsAndDeletesWithoutOverwriting) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("victim.bin");
    WriteFile(path, PatternBytes(10000));
    Observation o;
    o.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(o.fd, 0);

    EXPECT_EQ(fio::WipeObserved(path.c_str(), 0, Observe, &o), DTWERR_OK);
    EXPECT_TRUE(o.passes.empty());
    EXPECT_FALSE(fs::exists(path));
    struct stat st {};
    ASSERT_EQ(fstat(o.fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    close(o.fd);
}

TEST(WipeTest, SecondHardLinkKeepsTheNameButNotTheContent) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("victim.bin");
    const std::string other = dir.File("other-name.bin");
    WriteFile(path, PatternBytes(5000));
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);

    EXPECT_EQ(fio::Wipe(path.c_str(), 1), DTWERR_OK);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(fs::exists(other));
    EXPECT_EQ(fs::file_size(other), 0u);
}

// Names that are refused before anything is opened.
TEST(WipeTest, NamesThatAreNotAbsolutePathsTouchNothing) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const auto original = PatternBytes(3000);
    WriteFile(dir.File("victim.bin"), original);
    WriteFile(dir.File("v"), original);

    const fs::path cwd = fs::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const char* name : {"victim.bin", "./victim.bin", "v", "", "/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fio::Wipe(name, 3), DTWERR_FIO_FAILED);
        EXPECT_EQ(WipeFile(name, 3, true), DTWERR_FIO_FAILED);
    }
    EXPECT_EQ(fio::Wipe(nullptr, 3), DTWERR_FIO_FAILED);
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    EXPECT_EQ(ReadFile(dir.File("victim.bin")), original);
    EXPECT_EQ(ReadFile(dir.File("v")), original);
}

TEST(WipeTest, ReadOnlyFileIsRefusedUnlessForced) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("readonly.bin");
    const auto original = PatternBytes(9000);
    WriteFile(path, original, 0444);

    EXPECT_EQ(fio::Wipe(path.c_str(), 2), DTWERR_FIO_READ_ONLY);
    EXPECT_EQ(WipeFile(path.c_str(), 2, false), DTWERR_SC_READ_ONLY);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0444));

    EXPECT_EQ(WipeFile(path.c_str(), 2, true), DTWERR_OK);
    EXPECT_FALSE(fs::exists(path));
}

// Objects that are not regular files are never opened for writing, not even when forced.
TEST(WipeTest, OnlyRegularFilesAreWipedNeverThroughALink) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const auto original = PatternBytes(4000);
    const std::string target = dir.File("target.bin");
    WriteFile(target, original, 0444);
    const std::string link = dir.File("link.bin");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir.File("dangling.bin");
    ASSERT_EQ(symlink(dir.File("nothing").c_str(), dangling.c_str()), 0);
    const std::string folder = dir.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it for writing would block

    for (const std::string& name : {link, dangling, folder, fifo, dir.File("missing.bin")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fio::Wipe(name.c_str(), 1), DTWERR_OPEN);
        EXPECT_EQ(WipeFile(name.c_str(), 1, true), DTWERR_OPEN);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(ReadFile(target), original);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0444))
        << "forcing must not change the link's target";
}

TEST(WipeTest, FileHeldWithDenyWriteByAnotherOpenerIsLeftAlone) {
    TempDir dir(WipeRoots()[0]);
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("busy.bin");
    const auto original = PatternBytes(6000);
    WriteFile(path, original);

    fio::File holder;
    ASSERT_EQ(holder.Open(path.c_str(), fio::FIO_READ, fio::FIO_DENY_WRITE), DTWERR_OK);
    EXPECT_EQ(fio::Wipe(path.c_str(), 1), DTWERR_OPEN);
    EXPECT_EQ(ReadFile(path), original);
    ASSERT_EQ(holder.Close(), DTWERR_OK);

    EXPECT_EQ(fio::Wipe(path.c_str(), 1), DTWERR_OK);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace sc
