#include "engine/legacy_reader.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/entry_name.h"
#include "engine/extract_report.h"
#include "platform/dostime.h"
#include "platform/fault_injection.h"
#include "platform/status.h"
#include "tests/common/files.h"

namespace sc {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kPassword[] = "Sesame-2004";

std::string GoldenDir() {
    return std::string(SC_TEST_DATA) + "/legacy";
}
std::string Golden(const std::string& stem) {
    return GoldenDir() + "/" + stem + ".ivc";
}

using test::ReadBytes;
using test::WriteBytes;

std::uint32_t GetU32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Renames the entry whose header starts at `entry` (the name is not covered by any hash).
void PutName(Bytes& b, std::size_t entry, const std::string& name) {
    ASSERT_LE(name.size(), 260u);
    std::fill(b.begin() + entry + 12, b.begin() + entry + 12 + 260, 0);
    std::copy(name.begin(), name.end(), b.begin() + entry + 12);
}

// The problems of a report as "name: status" lines, in order.
std::vector<std::string> Problems(const ExtractReport& report) {
    std::vector<std::string> out;
    for (const ExtractProblem& p : report.problems) {
        out.push_back(p.name + ": " + std::to_string(p.status));
    }
    return out;
}
std::string Problem(const std::string& name, Status status) {
    return name + ": " + std::to_string(status);
}

// Every object below `root`, as "d name", "f name" or "l name" (relative paths).
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const auto status = it->symlink_status();
        const char kind = fs::is_symlink(status) ? 'l' : fs::is_directory(status) ? 'd' : 'f';
        out.insert(std::string(1, kind) + " " + it->path().lexically_relative(root).string());
    }
    return out;
}

struct ManifestLine {
    std::uint64_t filetime;
    std::uint32_t attributes;
    std::string path;
};

std::vector<ManifestLine> Manifest(const std::string& stem) {
    std::ifstream in(GoldenDir() + "/" + stem + ".manifest");
    std::vector<ManifestLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestLine m{};
        fields >> m.filetime >> m.attributes;
        fields.get();  // the space before the path
        std::getline(fields, m.path);
        lines.push_back(m);
    }
    return lines;
}

// The files and folders a manifest's entries make.
std::set<std::string> ExpectedTree(const std::vector<ManifestLine>& manifest) {
    std::set<std::string> out;
    for (const auto& m : manifest) {
        out.insert("f " + m.path);
        for (fs::path p = fs::path(m.path).parent_path(); !p.empty(); p = p.parent_path()) {
            out.insert("d " + p.string());
        }
    }
    return out;
}

class LegacyReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/legacy_reader_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sandbox_ = pattern;
        target_ = sandbox_ / "target";
        fs::create_directory(target_);
    }
    void TearDown() override { fs::remove_all(sandbox_); }

    Status Extract(const std::string& archive, bool overwrite = false,
                   const char* password = kPassword) {
        report_ = ExtractReport{};
        return ExtractLegacyArchive(archive, password, target_.string(), overwrite, message_,
                                    sizeof message_, &report_);
    }

    // A copy of a golden archive changed by `mutate`.
    std::string Mutated(const std::string& stem, const std::function<void(Bytes&)>& mutate) {
        Bytes bytes = ReadBytes(Golden(stem));
        mutate(bytes);
        const fs::path path = sandbox_ / ("mutated-" + stem + ".ivc");
        WriteBytes(path, bytes);
        return path.string();
    }

    fs::path sandbox_;
    fs::path target_;
    char message_[512] = {};
    ExtractReport report_;
};

// ---------------------------------------------------------------------------------------------
// Golden archives extract byte for byte, with attributes and times.

class GoldenExtraction : public LegacyReaderTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(GoldenExtraction, MatchesExpectedFiles) {
    const std::string stem = GetParam();
    const auto manifest = Manifest(stem);
    ASSERT_EQ(Extract(Golden(stem)), DTWERR_OK);

    // Exactly the entries, no temporary or stray files.
    EXPECT_EQ(Tree(target_), ExpectedTree(manifest));
    for (const auto& m : manifest) {
        SCOPED_TRACE(m.path);
        const fs::path file = target_ / m.path;
        EXPECT_EQ(ReadBytes(file), ReadBytes(fs::path(GoldenDir()) / "expected" / stem / m.path));
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        const timespec want = TimespecFromFileTime(m.filetime);
        EXPECT_EQ(st.st_mtim.tv_sec, want.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, want.tv_nsec);
        // Modes follow the umask like those of every other extracted file.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, ((m.attributes & 0x01) != 0 ? 0444u : 0666u) & ~mask);
    }
    if (!manifest.empty()) {
        EXPECT_EQ(std::string(message_), (target_ / manifest.back().path).string());
    }
}

TEST_P(GoldenExtraction, ReportsNothing) {
    ASSERT_EQ(Extract(Golden(GetParam())), DTWERR_OK);
    EXPECT_TRUE(report_.Complete());
}

INSTANTIATE_TEST_SUITE_P(Archives, GoldenExtraction,
                         ::testing::Values("v100", "v110", "empty", "subfolder",
                                           "extended_headers"));

TEST_F(LegacyReaderTest, EmptyArchiveIsHeaderOnly) {
    EXPECT_EQ(fs::file_size(Golden("empty")), 208u);
    LegacyInfo info{};
    ASSERT_EQ(QueryLegacyArchiveInfo(Golden("empty"), info), DTWERR_OK);
    EXPECT_EQ(info.entryCount, 0u);
}

TEST_F(LegacyReaderTest, QueryReportsHeaderFields) {
    struct Row {
        const char* stem;
        std::uint16_t version;
        std::uint16_t algorithm;
        std::uint32_t entries;
    };
    const Row rows[] = {{"v100", 100, 14, 3}, {"v110", 110, 14, 6}, {"aes256", 110, 15, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stem);
        LegacyInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(QueryLegacyArchiveInfo(Golden(row.stem), info), DTWERR_OK);
        EXPECT_EQ(info.version, row.version);
        EXPECT_EQ(info.algorithm, row.algorithm);
        EXPECT_EQ(info.entryCount, row.entries);
        EXPECT_STREQ(info.identifier, "{6F1C0D3E-2B4A-4C5D-9E8F-0A1B2C3D4E5F}");
    }
}

TEST_F(LegacyReaderTest, QueryRefusesWhatIsNoContainer) {
    LegacyInfo info{};
    EXPECT_EQ(QueryLegacyArchiveInfo((sandbox_ / "missing.ivc").string(), info),
              DTWERR_SC_BAD_FILE);
    EXPECT_EQ(QueryLegacyArchiveInfo(Mutated("v110", [](Bytes& b) { b.resize(207); }), info),
              DTWERR_SC_BAD_FILE);
    EXPECT_EQ(QueryLegacyArchiveInfo(Mutated("v110", [](Bytes& b) { PutU16(b, 128, 48); }), info),
              DTWERR_SC_BAD_FILE);
    // An identifier filling its whole field still comes back terminated.
    ASSERT_EQ(QueryLegacyArchiveInfo(
                  Mutated("v110", [](Bytes& b) { std::memset(&b[128 + 36], 'I', 44); }), info),
              DTWERR_OK);
    EXPECT_EQ(std::string(info.identifier), std::string(44, 'I'));
}

// ---------------------------------------------------------------------------------------------
// Damaged archives: one change per row, the status it must give, how many files are on disk
// afterwards and how many problems the report names. A damaged entry costs only itself as long
// as the next header can still be found; a broken header loses everything after it.

// Offsets of the entry headers of a golden archive (container header of 80 bytes, entry
// headers of 592).
std::vector<std::size_t> EntryOffsets(const Bytes& b) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 208; at + 592 <= b.size(); at += 592 + GetU32(b, at + 8)) {
        offsets.push_back(at);
    }
    return offsets;
}

struct Corruption {
    const char* what;
    std::function<void(Bytes&, const std::vector<std::size_t>& entry)> mutate;
    Status status;
    std::size_t filesLeft;
    std::size_t problems;
};

TEST_F(LegacyReaderTest, CorruptionTable) {
    const Corruption rows[] = {
        {"container record type", [](Bytes& b, auto&) { PutU16(b, 128, 17); }, DTWERR_SC_BAD_FILE,
         0, 0},
        {"container header shorter than its fixed part",
         [](Bytes& b, auto&) { PutU16(b, 130, 79); }, DTWERR_SC_BAD_FILE, 0, 0},
        {"truncated banner", [](Bytes& b, auto&) { b.resize(100); }, DTWERR_SC_BAD_FILE, 0, 0},
        {"truncated container header", [](Bytes& b, auto&) { b.resize(150); }, DTWERR_SC_BAD_FILE,
         0, 0},
        {"archive needs a newer reader", [](Bytes& b, auto&) { PutU32(b, 160, 111); },
         DTWERR_SC_VERSION, 0, 0},
        {"iteration factor just above the limit", [](Bytes& b, auto&) { PutU32(b, 156, 50001); },
         DTWERR_SC_BAD_FILE, 0, 0},
        {"absurd iteration factor", [](Bytes& b, auto&) { PutU32(b, 156, 0xFFFFFFFF); },
         DTWERR_SC_BAD_FILE, 0, 0},
        // Damaged or foreign: this reader knows one algorithm only.
        {"algorithm 15", [](Bytes& b, auto&) { PutU16(b, 150, 15); }, DTWERR_SC_BAD_FILE, 0, 0},
        {"unknown algorithm", [](Bytes& b, auto&) { PutU16(b, 150, 0x7777); }, DTWERR_SC_BAD_FILE,
         0, 0},
        {"check value", [](Bytes& b, auto&) { b[134] ^= 1; }, DTWERR_SC_PASSWORD, 0, 0},
        {"one entry more than stored", [](Bytes& b, auto&) { PutU32(b, 152, 7); },
         DTWERR_SC_BAD_FILE, 6, 1},
        {"truncated first entry header", [](Bytes& b, auto& e) { b.resize(e[0] + 100); },
         DTWERR_SC_BAD_FILE, 0, 1},
        {"truncated fourth entry header", [](Bytes& b, auto& e) { b.resize(e[3] + 100); },
         DTWERR_SC_BAD_FILE, 3, 1},
        {"entry record type", [](Bytes& b, auto& e) { PutU16(b, e[0], 32); }, DTWERR_SC_BAD_FILE, 0,
         1},
        {"entry header shorter than its fixed part",
         [](Bytes& b, auto& e) { PutU16(b, e[0] + 2, 500); }, DTWERR_SC_BAD_FILE, 0, 1},
        {"stored size beyond the end of the file",
         [](Bytes& b, auto& e) { PutU32(b, e[0] + 8, 0xFFFFFFF0); }, DTWERR_SC_BAD_FILE, 0, 1},
        {"stored size one beyond the end of the file",
         [](Bytes& b, auto& e) { PutU32(b, e[5] + 8, GetU32(b, e[5] + 8) + 1); },
         DTWERR_SC_BAD_FILE, 5, 1},
        // The entry itself, and the next header is then looked for in the wrong place.
        {"stored size not whole blocks",
         [](Bytes& b, auto& e) { PutU32(b, e[0] + 8, GetU32(b, e[0] + 8) - 1); }, DTWERR_SC_DAMAGED,
         0, 2},
        {"entry needs a newer reader", [](Bytes& b, auto& e) { PutU32(b, e[1] + 564, 111); },
         DTWERR_SC_VERSION, 5, 1},
        {"stored data changed", [](Bytes& b, auto& e) { b[e[0] + 592 + 100] ^= 1; },
         DTWERR_SC_HEADER_CHECKSUM, 5, 1},
        {"content hash changed", [](Bytes& b, auto& e) { b[e[5] + 532] ^= 1; },
         DTWERR_SC_HEADER_CHECKSUM, 5, 1},
        {"stored entry larger than its data",
         [](Bytes& b, auto& e) { PutU32(b, e[0] + 572, GetU32(b, e[0] + 8) + 1); },
         DTWERR_SC_BAD_FILE, 5, 1},
        {"compressed stream changed", [](Bytes& b, auto& e) { b[e[2] + 592 + 200] ^= 0x40; },
         DTWERR_SC_COMPRESSION, 5, 1},
        {"stored entry flagged compressed", [](Bytes& b, auto& e) { PutU32(b, e[0] + 560, 1); },
         DTWERR_SC_COMPRESSION, 5, 1},
        // A stream holding more than the header's size is a bomb: refused before the hash.
        {"original size smaller than the stream",
         [](Bytes& b, auto& e) { PutU32(b, e[1] + 572, 1000); }, DTWERR_SC_DAMAGED, 5, 1},
        {"empty original size of a non-empty stream",
         [](Bytes& b, auto& e) { PutU32(b, e[2] + 572, 0); }, DTWERR_SC_DAMAGED, 5, 1},
        // Stream ends first: the rest counts as zeros, so the hash tells.
        {"original size a little larger than the stream",
         [](Bytes& b, auto& e) { PutU32(b, e[1] + 572, 70001); }, DTWERR_SC_HEADER_CHECKSUM, 5, 1},
        {"original size far beyond the stream",
         [](Bytes& b, auto& e) { PutU32(b, e[1] + 572, 0x7FFFFFFF); }, DTWERR_SC_COMPRESSION, 5, 1},
        {"original size above 2 GiB", [](Bytes& b, auto& e) { PutU32(b, e[1] + 572, 0x80000001); },
         DTWERR_SC_BAD_FILE, 5, 1},
        {"two entries damaged",
         [](Bytes& b, auto& e) {
             b[e[0] + 592 + 100] ^= 1;
             b[e[2] + 592 + 200] ^= 0x40;
         },
         DTWERR_SC_DAMAGED, 4, 2},
    };
    const Bytes golden = ReadBytes(Golden("v110"));
    const auto entries = EntryOffsets(golden);
    ASSERT_EQ(entries.size(), 6u);
    for (const Corruption& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(target_);
        fs::create_directory(target_);
        const std::string path = Mutated("v110", [&](Bytes& b) { row.mutate(b, entries); });
        EXPECT_EQ(Extract(path), row.status);
        std::size_t files = 0;
        for (const std::string& object : Tree(target_)) {
            EXPECT_EQ(object.rfind("f ", 0), 0u) << object;
            ++files;
        }
        EXPECT_EQ(files, row.filesLeft);
        EXPECT_EQ(report_.problems.size(), row.problems);
        // A single problem is the status itself.
        if (row.problems == 1) {
            EXPECT_EQ(report_.problems[0].status, row.status);
        }
    }
}

TEST_F(LegacyReaderTest, WrongHashKeepsEarlierEntries) {
    EXPECT_EQ(Extract(Golden("bad_md5")), DTWERR_SC_HEADER_CHECKSUM);
    // Only the damaged entry is missing; the one after it is extracted as well.
    EXPECT_EQ(Tree(target_), (std::set<std::string>{"f first.txt", "f third.txt"}));
    EXPECT_EQ(Problems(report_),
              std::vector<std::string>{Problem("second.txt", DTWERR_SC_HEADER_CHECKSUM)});
    EXPECT_EQ(std::string(message_), (target_ / "third.txt").string());
}

TEST_F(LegacyReaderTest, AlgorithmWithoutLegacyAdapterIsRefused) {
    EXPECT_EQ(Extract(Golden("aes256")), DTWERR_SC_BAD_FILE);
    EXPECT_TRUE(Tree(target_).empty());
}

TEST_F(LegacyReaderTest, WrongPasswordCreatesNothing) {
    for (const char* stem : {"v100", "v110"}) {
        for (const char* password : {"sesame-2004", "", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(std::string(stem) + " / " + (password ? password : "null"));
            EXPECT_EQ(Extract(Golden(stem), true, password), DTWERR_SC_PASSWORD);
            EXPECT_TRUE(Tree(target_).empty());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Existing targets.

TEST_F(LegacyReaderTest, ExistingTargetNeedsOverwrite) {
    const Bytes old = {'o', 'l', 'd'};
    WriteBytes(target_ / "readme.txt", old);
    EXPECT_EQ(Extract(Golden("v100"), false), DTWERR_SC_EXISTS);
    EXPECT_EQ(ReadBytes(target_ / "readme.txt"), old);
    EXPECT_EQ(Problems(report_), std::vector<std::string>{Problem("readme.txt", DTWERR_SC_EXISTS)});
    // The other entries are extracted all the same.
    EXPECT_EQ(Tree(target_), ExpectedTree(Manifest("v100")));
    fs::remove(target_ / "data.bin");
    fs::remove(target_ / "locked.txt");  // read-only: never replaced

    ASSERT_EQ(Extract(Golden("v100"), true), DTWERR_OK);
    EXPECT_EQ(ReadBytes(target_ / "readme.txt"),
              ReadBytes(fs::path(GoldenDir()) / "expected/v100/readme.txt"));
    EXPECT_EQ(Tree(target_), ExpectedTree(Manifest("v100")));
}

TEST_F(LegacyReaderTest, ExistingFolderOrReadOnlyFileIsNotReplaced) {
    fs::create_directory(target_ / "readme.txt");
    EXPECT_EQ(Extract(Golden("v100"), true), DTWERR_SC_ACCESS);
    EXPECT_EQ(Problems(report_), std::vector<std::string>{Problem("readme.txt", DTWERR_SC_ACCESS)});
    EXPECT_EQ(Tree(target_), (std::set<std::string>{"d readme.txt", "f data.bin", "f locked.txt"}));
    fs::remove_all(target_);
    fs::create_directory(target_);

    const Bytes old = {'k', 'e', 'e', 'p'};
    WriteBytes(target_ / "readme.txt", old);
    fs::permissions(target_ / "readme.txt", fs::perms::owner_read);
    EXPECT_EQ(Extract(Golden("v100"), true), DTWERR_SC_ACCESS);
    EXPECT_EQ(ReadBytes(target_ / "readme.txt"), old);
    EXPECT_EQ(Tree(target_), ExpectedTree(Manifest("v100")));
}

TEST_F(LegacyReaderTest, SymlinkAtTargetIsReplacedNotFollowed) {
    const fs::path outside = sandbox_ / "outside";
    fs::create_directory(outside);
    const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};
    WriteBytes(outside / "victim", victim);
    fs::create_symlink(outside / "victim", target_ / "readme.txt");
    fs::create_symlink(outside / "nowhere", target_ / "data.bin");  // dangling

    EXPECT_EQ(Extract(Golden("v100"), false), DTWERR_SC_INCOMPLETE);
    EXPECT_EQ(Problems(report_), (std::vector<std::string>{Problem("readme.txt", DTWERR_SC_EXISTS),
                                                           Problem("data.bin", DTWERR_SC_EXISTS)}));
    EXPECT_EQ(ReadBytes(outside / "victim"), victim);
    fs::remove(target_ / "locked.txt");  // read-only: never replaced
    ASSERT_EQ(Extract(Golden("v100"), true), DTWERR_OK);
    EXPECT_EQ(Tree(target_), ExpectedTree(Manifest("v100")));
    EXPECT_EQ(ReadBytes(target_ / "readme.txt"),
              ReadBytes(fs::path(GoldenDir()) / "expected/v100/readme.txt"));
    EXPECT_EQ(ReadBytes(outside / "victim"), victim);
    EXPECT_EQ(Tree(outside), std::set<std::string>{"f victim"});
}

// ---------------------------------------------------------------------------------------------
// Hostile names: refused, and nothing appears outside the target folder. Every archive holds a
// harmless entry before the hostile one: an unsafe name refuses the archive before anything is
// written, while a symbolic link in the way only costs its own entry.

TEST_F(LegacyReaderTest, HostileNamesStayInside) {
    const fs::path outside = sandbox_ / "outside";
    for (int i = 0; i < 14; ++i) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "hostile_%02d", i);
        SCOPED_TRACE(stem);
        fs::remove_all(target_);
        fs::remove_all(outside);
        fs::create_directory(target_);
        fs::create_directory(outside);
        // The last archive names "link\evil.txt": a symbolic link there must not be walked.
        fs::create_symlink(outside, target_ / "link");
        const bool linkOnly = i == 13;

        EXPECT_EQ(Extract(Golden(stem), true),
                  linkOnly ? DTWERR_SC_LINK_REFUSED : DTWERR_SC_BAD_FILE);
        ASSERT_EQ(report_.problems.size(), 1u);
        EXPECT_EQ(report_.problems[0].status,
                  linkOnly ? DTWERR_SC_LINK_REFUSED : DTWERR_SC_BAD_FILE);
        std::set<std::string> inTarget = {"l link"};
        if (linkOnly) inTarget.insert("f harmless.txt");
        EXPECT_EQ(Tree(target_), inTarget);
        EXPECT_TRUE(Tree(outside).empty());
        std::set<std::string> sandbox = Tree(sandbox_);
        for (const std::string& object : inTarget)
            sandbox.erase(object.substr(0, 2) + "target/" + object.substr(2));
        for (const char* expected : {"d target", "d outside"}) sandbox.erase(expected);
        EXPECT_TRUE(sandbox.empty()) << *sandbox.begin();
    }
}

// A later unsafe name is found before the safe entries ahead of it are written, whatever
// fails in between.
TEST_F(LegacyReaderTest, UnsafeNameIsFoundBeforeAnythingIsWritten) {
    const std::string archive = Mutated("v110", [](Bytes& b) {
        const auto e = EntryOffsets(b);
        b[e[1] + 592 + 10] ^= 1;      // damaged, but that is not looked at yet
        PutName(b, e[4], "a:b.txt");  // a drive-relative name
    });
    EXPECT_EQ(Extract(archive, true), DTWERR_SC_BAD_FILE);
    EXPECT_TRUE(Tree(target_).empty());
    EXPECT_EQ(Problems(report_), std::vector<std::string>{Problem("a:b.txt", DTWERR_SC_BAD_FILE)});
    EXPECT_EQ(std::string(message_), (target_ / "a:b.txt").string());
}

// Folders are made like those of the current format: their modes follow the umask, as the
// files' do.
TEST_F(LegacyReaderTest, FolderModesFollowTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        fs::remove_all(target_);
        fs::create_directory(target_);
        const mode_t old = umask(mask);
        const Status status = Extract(Golden("subfolder"));
        umask(old);
        ASSERT_EQ(status, DTWERR_OK);
        int folders = 0;
        for (const std::string& object : Tree(target_)) {
            if (object[0] != 'd') continue;
            ++folders;
            struct stat st {};
            ASSERT_EQ(stat((target_ / object.substr(2)).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0777u & ~mask) << object;
        }
        EXPECT_GE(folders, 2);
    }
}

TEST_F(LegacyReaderTest, MissingTargetFolderOrFileInTheWay) {
    const fs::path missing = sandbox_ / "missing";
    EXPECT_EQ(ExtractLegacyArchive(Golden("v100"), kPassword, missing.string(), false, nullptr, 0),
              DTWERR_SC_PATH);
    EXPECT_FALSE(fs::exists(missing));
    // Nothing to write: the folder is never needed.
    EXPECT_EQ(ExtractLegacyArchive(Golden("empty"), kPassword, missing.string(), false, nullptr, 0),
              DTWERR_OK);

    // A file where a folder is needed costs the entries below it, not the others.
    WriteBytes(target_ / "docs", Bytes{'x'});
    EXPECT_EQ(Extract(Golden("subfolder")), DTWERR_SC_INCOMPLETE);
    EXPECT_EQ(Tree(target_), (std::set<std::string>{"f docs", "f top.txt"}));
    EXPECT_EQ(Problems(report_),
              (std::vector<std::string>{Problem("docs\\notes.txt", DTWERR_SC_PATH),
                                        Problem("docs\\deep\\r\xe9sum\xe9.bin", DTWERR_SC_PATH)}));
}

TEST_F(LegacyReaderTest, MessageIsCutToItsBuffer) {
    char small[8];
    std::memset(small, 'X', sizeof small);
    ASSERT_EQ(ExtractLegacyArchive(Golden("v100"), kPassword, target_.string(), false, small,
                                   sizeof small),
              DTWERR_OK);
    EXPECT_EQ(std::string(small), (target_ / "locked.txt").string().substr(0, 7));
}

// ---------------------------------------------------------------------------------------------
// Entries that cannot be written: each is recorded and the others are still extracted. The
// archive (v100: readme.txt, data.bin, locked.txt) lies in the target folder as "self.ivc".

struct EntryFailure {
    const char* what;
    std::function<void(Bytes&, const std::vector<std::size_t>& entry)> mutate;
    std::function<void(const fs::path& target, const fs::path& outside)> prepare;
    bool overwrite;
    Status status;
    std::vector<std::string> problems;
    std::set<std::string> tree;  // besides "f self.ivc"
};

TEST_F(LegacyReaderTest, EntryFailuresAreRecordedAndExtractionGoesOn) {
    const auto none = [](const fs::path&, const fs::path&) {};
    const std::string longName(256, 'N');
    const EntryFailure rows[] = {
        {"name component over 255 bytes",
         [&](Bytes& b, auto& e) { PutName(b, e[1], longName); },
         none,
         false,
         DTWERR_SC_CREATE,
         {Problem(longName, DTWERR_SC_CREATE)},
         {"f readme.txt", "f locked.txt"}},
        {"a file where a folder is needed",
         [](Bytes& b, auto& e) { PutName(b, e[1], "readme.txt\\data.bin"); },
         none,
         false,
         DTWERR_SC_PATH,
         {Problem("readme.txt\\data.bin", DTWERR_SC_PATH)},
         {"f readme.txt", "f locked.txt"}},
        {"the archive itself",
         [](Bytes& b, auto& e) { PutName(b, e[1], "self.ivc"); },
         none,
         true,
         DTWERR_SC_SELF_TARGET,
         {Problem("self.ivc", DTWERR_SC_SELF_TARGET)},
         {"f readme.txt", "f locked.txt"}},
        {"the archive itself, not to be overwritten",
         [](Bytes& b, auto& e) { PutName(b, e[1], "self.ivc"); },
         none,
         false,
         DTWERR_SC_SELF_TARGET,
         {Problem("self.ivc", DTWERR_SC_SELF_TARGET)},
         {"f readme.txt", "f locked.txt"}},
        {"the archive under another name",
         [](Bytes& b, auto& e) { PutName(b, e[1], "alias.ivc"); },
         [](const fs::path& target, const fs::path&) {
             fs::create_hard_link(target / "self.ivc", target / "alias.ivc");
         },
         true,
         DTWERR_SC_SELF_TARGET,
         {Problem("alias.ivc", DTWERR_SC_SELF_TARGET)},
         {"f alias.ivc", "f readme.txt", "f locked.txt"}},
        // The file a name made in this run is never replaced by another entry.
        {"the same name twice",
         [](Bytes& b, auto& e) { PutName(b, e[1], "readme.txt"); },
         none,
         true,
         DTWERR_SC_CASE_CLASH,
         {Problem("readme.txt", DTWERR_SC_CASE_CLASH)},
         {"f readme.txt", "f locked.txt"}},
        {"a symbolic link on the way",
         [](Bytes& b, auto& e) { PutName(b, e[1], "link\\data.bin"); },
         [](const fs::path& target, const fs::path& outside) {
             fs::create_directory(outside);
             fs::create_directory_symlink(outside, target / "link");
         },
         true,
         DTWERR_SC_LINK_REFUSED,
         {Problem("link\\data.bin", DTWERR_SC_LINK_REFUSED)},
         {"l link", "f readme.txt", "f locked.txt"}},
        {"existing targets without overwrite",
         [](Bytes&, auto&) {},
         [](const fs::path& target, const fs::path&) {
             WriteBytes(target / "readme.txt", Bytes{'o'});
             WriteBytes(target / "locked.txt", Bytes{'o'});
         },
         false,
         DTWERR_SC_INCOMPLETE,
         {Problem("readme.txt", DTWERR_SC_EXISTS), Problem("locked.txt", DTWERR_SC_EXISTS)},
         {"f readme.txt", "f data.bin", "f locked.txt"}},
        {"one refused, one damaged",
         [](Bytes& b, auto& e) {
             PutName(b, e[0], "self.ivc");
             b[e[2] + 532] ^= 1;
         },
         none,
         true,
         DTWERR_SC_DAMAGED,
         {Problem("self.ivc", DTWERR_SC_SELF_TARGET),
          Problem("locked.txt", DTWERR_SC_HEADER_CHECKSUM)},
         {"f data.bin"}},
    };
    const Bytes golden = ReadBytes(Golden("v100"));
    const auto entries = EntryOffsets(golden);
    ASSERT_EQ(entries.size(), 3u);
    const fs::path outside = sandbox_ / "outside";
    for (const EntryFailure& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(target_);
        fs::remove_all(outside);
        fs::create_directory(target_);
        Bytes archive = golden;
        row.mutate(archive, entries);
        WriteBytes(target_ / "self.ivc", archive);
        row.prepare(target_, outside);

        EXPECT_EQ(ExtractLegacyArchive((target_ / "self.ivc").string(), kPassword, target_.string(),
                                       row.overwrite, nullptr, 0, &report_),
                  row.status);
        EXPECT_EQ(Problems(report_), row.problems);
        std::set<std::string> tree = row.tree;
        tree.insert("f self.ivc");
        EXPECT_EQ(Tree(target_), tree);
        EXPECT_EQ(ReadBytes(target_ / "self.ivc"), archive);
        EXPECT_TRUE(Tree(outside).empty());
        report_ = ExtractReport{};
    }
}

// Names that differ only by case are two files where the file system tells them apart; where
// it folds case, the second is reported instead of replacing the first.
TEST_F(LegacyReaderTest, NamesDifferingByCase) {
    WriteBytes(target_ / "probe", Bytes{});
    const bool foldsCase = fs::exists(target_ / "PROBE");
    fs::remove(target_ / "probe");

    const std::string archive =
        Mutated("v100", [](Bytes& b) { PutName(b, EntryOffsets(b)[1], "README.txt"); });
    const Bytes readme = ReadBytes(fs::path(GoldenDir()) / "expected/v100/readme.txt");
    if (foldsCase) {
        EXPECT_EQ(Extract(archive, true), DTWERR_SC_CASE_CLASH);
        EXPECT_EQ(Problems(report_),
                  std::vector<std::string>{Problem("README.txt", DTWERR_SC_CASE_CLASH)});
        EXPECT_EQ(ReadBytes(target_ / "readme.txt"), readme);
    } else {
        ASSERT_EQ(Extract(archive, true), DTWERR_OK);
        EXPECT_EQ(Tree(target_),
                  (std::set<std::string>{"f readme.txt", "f README.txt", "f locked.txt"}));
        EXPECT_EQ(ReadBytes(target_ / "readme.txt"), readme);
        EXPECT_EQ(ReadBytes(target_ / "README.txt"),
                  ReadBytes(fs::path(GoldenDir()) / "expected/v100/data.bin"));
    }
}

// The disk fills up at every write point in turn: the entries written before are complete,
// every other one is reported, and no temporary file is left behind.
TEST_F(LegacyReaderTest, DiskFullAtEveryWritePoint) {
    struct Disarm {
        ~Disarm() { fault::Arm(0, fault::Kind::kNone); }
    } disarm;
    const auto manifest = Manifest("subfolder");
    fault::Arm(UINT64_MAX, fault::Kind::kNoSpace);
    ASSERT_EQ(Extract(Golden("subfolder")), DTWERR_OK);
    const std::uint64_t points = fault::MutationCount();
    ASSERT_GT(points, manifest.size());

    for (std::uint64_t n = 1; n <= points; ++n) {
        SCOPED_TRACE("full from write point " + std::to_string(n));
        fs::remove_all(target_);
        fs::create_directory(target_);
        fault::Arm(n, fault::Kind::kNoSpace);
        const Status status = Extract(Golden("subfolder"));
        fault::Arm(0, fault::Kind::kNone);

        std::set<std::string> failed;
        for (const ExtractProblem& p : report_.problems) {
            EXPECT_EQ(p.status, DTWERR_SC_WRITE) << p.name;
            std::string path = p.name;
            std::replace(path.begin(), path.end(), '\\', '/');
            failed.insert(EntryNameToUtf8(path));
        }
        EXPECT_EQ(status, failed.empty()       ? DTWERR_OK
                          : failed.size() == 1 ? DTWERR_SC_WRITE
                                               : DTWERR_SC_INCOMPLETE);
        for (const auto& m : manifest) {
            const fs::path file = target_ / m.path;
            if (failed.contains(m.path)) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << m.path;
            } else {
                EXPECT_EQ(ReadBytes(file),
                          ReadBytes(fs::path(GoldenDir()) / "expected/subfolder" / m.path))
                    << m.path;
            }
        }
        for (const std::string& object : Tree(target_)) {
            EXPECT_EQ(object.find(".tmp"), std::string::npos) << object;
        }
    }
}

// Progress names each target before work on it starts; a cancel stops before the next entry,
// with every file written so far complete and no temporary file left.
TEST_F(LegacyReaderTest, ProgressAndCancel) {
    struct Listener : EngineObserver {
        explicit Listener(std::size_t cancelCall) : cancelAt(cancelCall) {}
        std::vector<std::string> texts;
        std::vector<int> permilles;
        std::size_t cancelAt;  // answer false to this call (counted from 0)
        bool OnProgress(const ProgressEvent& event) override {
            EXPECT_EQ(event.phase, ProgressPhase::Entry);
            texts.emplace_back(event.entry);
            permilles.push_back(event.permille);
            return texts.size() - 1 != cancelAt;
        }
    };
    const std::string t = target_.string() + "/";
    const std::vector<std::string> all = {t + "readme.txt", t + "data.bin", t + "locked.txt"};

    Listener whole{SIZE_MAX};
    ASSERT_EQ(ExtractLegacyArchive(Golden("v100"), kPassword, target_.string(), false, nullptr, 0,
                                   &report_, &whole),
              DTWERR_OK);
    EXPECT_EQ(whole.texts, all);
    EXPECT_EQ(whole.permilles.front(), 0);
    EXPECT_TRUE(std::is_sorted(whole.permilles.begin(), whole.permilles.end()));
    EXPECT_LT(whole.permilles.back(), 1000);

    fs::remove_all(target_);
    fs::create_directory(target_);
    Listener cancel{1};
    EXPECT_EQ(ExtractLegacyArchive(Golden("v100"), kPassword, target_.string(), false, nullptr, 0,
                                   &report_, &cancel),
              DTWERR_SC_CANCELLED);
    EXPECT_EQ(cancel.texts, std::vector<std::string>(all.begin(), all.begin() + 2));
    EXPECT_EQ(Tree(target_), std::set<std::string>{"f readme.txt"});
    EXPECT_EQ(ReadBytes(target_ / "readme.txt"),
              ReadBytes(fs::path(GoldenDir()) / "expected/v100/readme.txt"));
}

// The version to name when the archive or one of its entries needs a newer reader.
TEST_F(LegacyReaderTest, QueryNamesTheReaderVersionNeeded) {
    struct Row {
        const char* what;
        const char* stem;
        std::function<void(Bytes&)> mutate;
        std::uint32_t readerVersion;
    };
    const Row rows[] = {
        {"format 1.00", "v100", [](Bytes&) {}, 100},
        {"format 1.10", "v110", [](Bytes&) {}, 110},
        {"archive asks for more", "v110", [](Bytes& b) { PutU32(b, 160, 125); }, 125},
        {"an entry asks for more", "v110",
         [](Bytes& b) { PutU32(b, EntryOffsets(b)[3] + 564, 130); }, 130},
        // Below 1.10 the archive's own field means nothing.
        {"old format's field", "v100", [](Bytes& b) { PutU32(b, 160, 150); }, 100},
        {"no entries", "empty", [](Bytes&) {}, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LegacyInfo info;
        std::memset(&info, 0x5A, sizeof info);
        const std::string path = Mutated(row.stem, row.mutate);
        ASSERT_EQ(QueryLegacyArchiveInfo(path, info), DTWERR_OK);
        EXPECT_EQ(info.readerVersion, row.readerVersion);
        if (row.readerVersion > 110) {
            EXPECT_EQ(Extract(path), DTWERR_SC_VERSION);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// DecompressLegacyStream on its own.

Bytes Bzip2(const Bytes& plain) {
    Bytes out(plain.size() + plain.size() / 100 + 700);
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_EQ(
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                 static_cast<unsigned>(plain.size()), 9, 0, 0),
        BZ_OK);
    out.resize(length);
    return out;
}

TEST(LegacyDecompressTest, FillsBufferOfOriginalSize) {
    Bytes plain(200000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 / 3);
    const Bytes packed = Bzip2(plain);

    struct Row {
        const char* what;
        std::uint32_t originalSize;
    };
    const Row rows[] = {{"exact", 200000},
                        {"stream ends first", 200100},
                        {"buffer full first", 150000},
                        {"empty buffer", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes out = {1, 2, 3};
        ASSERT_EQ(DecompressLegacyStream(packed, row.originalSize, out), DTWERR_OK);
        ASSERT_EQ(out.size(), row.originalSize);
        const std::size_t common = std::min<std::size_t>(row.originalSize, plain.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + common, plain.begin()));
        EXPECT_TRUE(
            std::all_of(out.begin() + common, out.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(LegacyDecompressTest, DamagedStreamsFail) {
    Bytes plain(5000, 'a');
    for (std::size_t i = 0; i < plain.size(); i += 3) plain[i] = static_cast<std::uint8_t>(i);
    const Bytes packed = Bzip2(plain);
    Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    Bytes flipped = packed;
    flipped[flipped.size() / 2] ^= 0x10;
    const Bytes garbage(64, 0x42);
    // The buffer is larger than the content: a damaged stream must not pass as "buffer full"
    // before its block check is reached.
    const Bytes* inputs[] = {&truncated, &flipped, &garbage};
    for (const Bytes* input : inputs) {
        Bytes out;
        EXPECT_EQ(DecompressLegacyStream(*input, 6000, out), DTWERR_SC_COMPRESSION);
    }
}

}  // namespace
}  // namespace sc
