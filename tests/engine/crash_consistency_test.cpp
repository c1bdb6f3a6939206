// Crash consistency of the archive operations: each operation runs in a child program
// (crash_child) that is killed just before the n-th file mutation, or whose writes fail with
// ENOSPC from the n-th on, for every n the operation reaches. Afterwards the archive must open
// and hold exactly its old contents or exactly its new ones, every entry byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_extract.h"
#include "engine/entry_name.h"
#include "engine/extract_report.h"
#include "engine/query_container.h"

extern char** environ;

namespace sc {
namespace {

using namespace opstest;

// Entry path (Linux form) -> bytes.
using Contents = std::map<std::string, Bytes>;

constexpr char kNewPassword[] = "new and longer";
constexpr char kArchiveName[] = "a.ivc";

struct ChildResult {
    bool killed = false;    // ended by SIGKILL (the armed kill point was reached)
    bool reported = false;  // printed its status and mutation count
    Status status = -1;
    std::uint64_t mutations = 0;
    std::string trouble;  // how the child ended when neither of the above
};

struct ChildRun {
    std::string operation;
    std::string archive;
    std::string sources;
    std::uint64_t n = 0;
    const char* kind = "none";
};

// How a child ended, from its wait status and what it printed.
ChildResult Outcome(int wstatus, const std::string& text) {
    ChildResult result;
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) {
        result.killed = true;
        return result;
    }
    std::istringstream in(text);
    unsigned long long mutations = 0;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && (in >> result.status >> mutations)) {
        result.reported = true;
        result.mutations = mutations;
        return result;
    }
    result.trouble =
        "child ended with wait status " + std::to_string(wstatus) + ", output '" + text + "'";
    return result;
}

// Runs crash_child once per element of `runs`, up to `parallel` at a time. (The engine never
// runs twice at once within one process, but separate processes may.)
std::vector<ChildResult> RunChildren(const std::vector<ChildRun>& runs, unsigned parallel) {
    std::vector<ChildResult> results(runs.size());
    struct Running {
        std::size_t index;
        int output;
    };
    std::map<pid_t, Running> running;
    std::size_t next = 0;
    const auto readAll = [](int fd) {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return text;
    };
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && running.size() < parallel) {
            const ChildRun& run = runs[next];
            int out[2];
            if (::pipe2(out, O_CLOEXEC) != 0) {
                results[next++].trouble = "pipe failed";
                continue;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            const std::string nText = std::to_string(run.n);
            std::vector<char*> argv = {const_cast<char*>(SC_CRASH_CHILD),
                                       const_cast<char*>(run.operation.c_str()),
                                       const_cast<char*>(run.archive.c_str()),
                                       const_cast<char*>(run.sources.c_str()),
                                       const_cast<char*>(nText.c_str()),
                                       const_cast<char*>(run.kind),
                                       nullptr};
            pid_t pid = 0;
            const int spawned =
                posix_spawn(&pid, SC_CRASH_CHILD, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(out[1]);
            if (spawned != 0) {
                ::close(out[0]);
                results[next++].trouble = "spawn failed: " + std::string(std::strerror(spawned));
                continue;
            }
            running[pid] = {next++, out[0]};
        }
        if (running.empty()) continue;
        int wstatus = 0;
        const pid_t pid = ::waitpid(-1, &wstatus, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            for (auto& [_, r] : running) {
                ::close(r.output);
                results[r.index].trouble = "lost the child";
            }
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        results[it->second.index] = Outcome(wstatus, readAll(it->second.output));
        running.erase(it);
    }
    return results;
}

ChildResult RunChild(const std::string& operation, const std::string& archive,
                     const std::string& sources, std::uint64_t n, const char* kind) {
    return RunChildren({{operation, archive, sources, n, kind}}, 1).front();
}

// A child that makes keys or identifiers spends most of its time in the random generator's
// warm-up, which lasts until a wall-clock second has passed rather than for an amount of work:
// such waits overlap well even beyond the number of processors.
unsigned ChildrenAtOnce() {
    return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 8u);
}

Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

// The files below `folder`, by relative path.
Contents ReadTree(const fs::path& folder) {
    Contents out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            out[fs::relative(it->path(), folder).string()] = ReadFile(it->path().string());
        }
    }
    return out;
}

std::string Describe(const Contents& contents) {
    std::string out = "{";
    for (const auto& [name, bytes] : contents) {
        out += " " + name + ":" + std::to_string(bytes.size());
    }
    return out + " }";
}

// The files every operation starts from, made once per program.
struct Material {
    Scratch folder;
    std::string fixture = folder / "fixture/a.ivc";  // the archive every run starts from
    std::string sources = folder / "sources";        // what the operations add or save from
    Contents old;                                    // the fixture's entries
    Contents files;                                  // the files in `sources`
    Contents other;                                  // the entries of sources/other.ivc
    Bytes otherImage;

    static const Material& Get() {
        static Material material;
        return material;
    }

  private:
    Material() {
        // Entries above 524288 bytes have several blocks; the others are tiny. The large ones
        // are noise, kept as stored blocks, because every run extracts everything at least once
        // and decompressing them would cost most of the test's time; the small ones compress.
        old = {{"alpha.txt", TextBytes("the first entry")},
               {"big.bin", Noise(1300000, 1)},
               {"mid.txt", TextBytes(std::string(3000, 'm'))},
               {"sub/deep.dat", Noise(700000, 3)},
               {"zeta.bin", MixedData(5000, 4)}};
        files = {{"new1.bin", Noise(600000, 5)},
                 {"new2.txt", TextBytes("a small new file")},
                 {"big.bin", Noise(900000, 6)},
                 {"mid.txt", TextBytes(std::string(20000, 'M'))},
                 {"later.txt", TextBytes("added after the interrupted run")}};
        other = {{"alpha.txt", TextBytes("another first entry")}, {"other.bin", Noise(800000, 7)}};
        for (const auto& [name, bytes] : files) WriteFile(sources + "/" + name, bytes);
        Build(fixture, old, folder / "fixture-src");
        Build(sources + "/other.ivc", other, folder / "other-src");
        otherImage = ReadFile(sources + "/other.ivc");
    }
    static void Build(const std::string& archive, const Contents& contents,
                      const std::string& staging) {
        const Template& t = Template::Get(Algorithm::kAes128, true);
        t.CopyTo(archive);
        ArchiveEntryMap operations;
        for (const auto& [path, bytes] : contents) {
            WriteFile(staging + "/" + path, bytes);
            std::string name;
            ASSERT_EQ(EntryNameFromPath(path, name), DTWERR_OK);
            operations[name] = NewItem(staging + "/" + path, bytes.size());
        }
        ASSERT_EQ(UpdateArchive(archive, kPassword, t.keys(), operations, Algorithm::kAes128, 1, 0,
                                0, nullptr),
                  DTWERR_OK);
    }
};

// One version an archive may legitimately be in after a run.
struct Version {
    const char* label;
    const char* password;
    Contents contents;
};

// An operation of crash_child and the contents it leads to.
struct Operation {
    const char* name;
    const char* newPassword;
    std::function<Contents(const Material&)> result;
};

void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.name;
}

Contents With(Contents contents, const Contents& changes) {
    for (const auto& [name, bytes] : changes) contents[name] = bytes;
    return contents;
}

Contents Without(Contents contents, const std::string& name) {
    contents.erase(name);
    return contents;
}

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> table = {
        {"add-one", kPassword,
         [](const Material& m) {
             return With(m.old, {{"new1.bin", m.files.at("new1.bin")}});
         }},
        {"add-two", kPassword,
         [](const Material& m) {
             return With(m.old, {{"new1.bin", m.files.at("new1.bin")},
                                 {"new2.txt", m.files.at("new2.txt")}});
         }},
        {"replace", kPassword,
         [](const Material& m) {
             return With(m.old, {{"big.bin", m.files.at("big.bin")}});
         }},
        {"replace-asked", kPassword,
         [](const Material& m) {
             return With(m.old, {{"mid.txt", m.files.at("mid.txt")}});
         }},
        {"remove-middle", kPassword, [](const Material& m) { return Without(m.old, "mid.txt"); }},
        {"remove-first", kPassword, [](const Material& m) { return Without(m.old, "alpha.txt"); }},
        {"create-over", kPassword,
         [](const Material& m) {
             return Contents{{"new1.bin", m.files.at("new1.bin")},
                             {"new2.txt", m.files.at("new2.txt")}};
         }},
        {"password", kNewPassword, [](const Material& m) { return m.old; }},
        {"save-over", kNewPassword, [](const Material& m) { return m.other; }},
    };
    return table;
}

// Empty when `archive` opens under the password of one of `versions` and both its directory and
// a full extraction match that version; otherwise what is wrong. `matched` receives the version.
std::string CheckArchive(const std::string& archive, const std::vector<Version>& versions,
                         const fs::path& extractFolder, const Version*& matched) {
    std::string problems;
    std::vector<const char*> tried;
    for (const Version& version : versions) {
        bool seen = false;
        for (const char* p : tried) seen = seen || std::strcmp(p, version.password) == 0;
        if (seen) continue;
        tried.push_back(version.password);

        ScopedKeySlots keys;
        ContainerInfo info;
        ArchiveEntryMap entries;
        const Status opened =
            QueryArchiveInfo(archive, version.password, keys.slots, info, &entries);
        if (opened == DTWERR_SC_PASSWORD) continue;
        if (opened != DTWERR_OK) return "does not open: status " + std::to_string(opened);
        Contents listed;
        for (const auto& [name, entry] : entries) {
            std::string path;
            if (EntryNameToPath(name, path) != DTWERR_OK) path = "<unsafe>" + name;
            listed[path] = Bytes(entry.size);
        }
        // The extraction walks the entries' blocks, so a directory that does not match the data
        // behind it is noticed here even when the listing looks right.
        fs::remove_all(extractFolder);
        int overwriteAll = 0;
        ExtractReport report;
        const Status extracted =
            ExtractArchive(archive, version.password, keys.slots, extractFolder.string(),
                           overwriteAll, nullptr, nullptr, &report);
        const Contents tree = ReadTree(extractFolder);
        for (const Version& candidate : versions) {
            if (std::strcmp(candidate.password, version.password) != 0) continue;
            bool sameNames = listed.size() == candidate.contents.size();
            for (const auto& [path, bytes] : candidate.contents) {
                const auto it = listed.find(path);
                sameNames = sameNames && it != listed.end() && it->second.size() == bytes.size();
            }
            if (sameNames && extracted == DTWERR_OK && report.Complete() &&
                tree == candidate.contents) {
                matched = &candidate;
                return {};
            }
        }
        problems += "opens under \"" + std::string(version.password) + "\", lists " +
                    Describe(listed) + ", extraction status " + std::to_string(extracted) +
                    (report.Complete() ? "" : " (reported incomplete)") + " gave " +
                    Describe(tree) + "; ";
    }
    return problems.empty() ? "opens under no expected password" : problems;
}

// Files beside the archive other than the archive itself. A killed run cannot clean up, so a
// hidden temporary may stay behind; after a run that ended by itself nothing may.
std::string Leftovers(const fs::path& folder, bool killed) {
    std::string out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == kArchiveName) continue;
        if (killed && name.starts_with(".")) continue;
        out += " " + name;
    }
    return out;
}

// One run of an operation on its own fresh copy of the fixture.
struct Point {
    std::uint64_t n = 0;
    std::unique_ptr<Scratch> dir = std::make_unique<Scratch>();
    fs::path folder = dir->path() / "archive";
    std::string archive = (folder / kArchiveName).string();
    ChildResult child;
};

// The next update of an archive whose update was killed must build on the version found, not
// on what the killed run left behind it (a half-written entry must not end up in the directory).
std::string UpdateAfterKill(const Point& point, const Version& found) {
    const Material& m = Material::Get();
    ScopedKeySlots keys;
    ArchiveEntryMap operations;
    operations["later.txt"] = NewItem(m.sources + "/later.txt", m.files.at("later.txt").size());
    const Status status = UpdateArchive(point.archive, found.password, keys.slots, operations,
                                        Algorithm::kAes128, 1, 0, 0, nullptr);
    if (status != DTWERR_OK) {
        return "adding a file afterwards gives status " + std::to_string(status) + "; ";
    }
    const Version after = {"after", found.password,
                           With(found.contents, {{"later.txt", m.files.at("later.txt")}})};
    const Version* matched = nullptr;
    const std::string problem =
        CheckArchive(point.archive, {after}, point.dir->path() / "extracted-after", matched);
    return problem.empty() ? std::string() : "after adding a file afterwards, " + problem;
}

class CrashTest : public ::testing::TestWithParam<Operation> {
  protected:
    // Runs `operation` with the seam armed at each of `ns`, each time on a fresh copy of the
    // folder `start` (by default the fixture's, which holds the archive alone).
    std::vector<Point> RunPoints(const std::string& operation, const std::vector<std::uint64_t>& ns,
                                 const char* kind, const fs::path& start = {}) {
        const Material& m = Material::Get();
        const fs::path from = start.empty() ? fs::path(m.fixture).parent_path() : start;
        std::vector<Point> points(ns.size());
        std::vector<ChildRun> runs;
        for (std::size_t i = 0; i < ns.size(); ++i) {
            points[i].n = ns[i];
            fs::copy(from, points[i].folder, fs::copy_options::recursive);
            runs.push_back({operation, points[i].archive, m.sources, ns[i], kind});
        }
        const std::vector<ChildResult> results = RunChildren(runs, ChildrenAtOnce());
        for (std::size_t i = 0; i < ns.size(); ++i) points[i].child = results[i];
        return points;
    }

    // What is wrong after one run of `op` (or of a later open of its archive, when `reopened`);
    // empty when all is well.
    std::string Check(const Operation& op, const Point& point, bool reopened = false) {
        const Material& m = Material::Get();
        const ChildResult& result = point.child;
        if (!result.killed && !result.reported) return result.trouble;

        std::string problems;
        const std::vector<Version> versions = {{"old", kPassword, m.old},
                                               {"new", op.newPassword, op.result(m)}};
        const Version* matched = nullptr;
        const std::string archiveProblem =
            CheckArchive(point.archive, versions, point.dir->path() / "extracted", matched);
        if (!archiveProblem.empty()) problems += "archive " + archiveProblem;
        if (!reopened && result.reported && result.status == DTWERR_OK && archiveProblem.empty() &&
            std::strcmp(matched->label, "new") != 0) {
            problems += "status 0 but the archive holds the old version; ";
        }
        // Runs share the archive saved from; none may keep another from its work.
        if (result.reported &&
            (result.status == DTWERR_SC_IN_USE || result.status == DTWERR_FIO_ACCESS)) {
            problems += "the run found an archive in use; ";
        }
        if (result.killed && archiveProblem.empty()) {
            problems += UpdateAfterKill(point, *matched);
        }
        const std::string left = Leftovers(point.folder, result.killed || reopened);
        if (!left.empty()) problems += "left beside the archive:" + left + "; ";
        if (ReadFile(m.sources + "/other.ivc") != m.otherImage) {
            problems += "the archive saved from was changed; ";
        }
        if (!problems.empty() && result.reported) {
            problems = "(child status " + std::to_string(result.status) + ") " + problems;
        }
        return problems;
    }

    // Every point of `kind` from 1 to one past the operation's last mutation.
    void RunAllPoints(const Operation& op, const char* kind) {
        std::vector<Point> clean = RunPoints(op.name, {0}, "none");
        const ChildResult counted = clean.front().child;
        ASSERT_TRUE(counted.reported) << counted.trouble;
        ASSERT_EQ(counted.status, DTWERR_OK);
        ASSERT_EQ(Check(op, clean.front()), "") << "without faults";
        ASSERT_GT(counted.mutations, 0u);
        const std::uint64_t last = counted.mutations + 1;

        // Every point is tried, in the AddressSanitizer build too: the whole program takes about
        // three minutes there, a minute in a release build.
        std::vector<std::uint64_t> ns;
        for (std::uint64_t n = 1; n <= last; ++n) ns.push_back(n);
        std::string detail;
        std::size_t failed = 0;
        std::vector<Point> points = RunPoints(op.name, ns, kind);
        if (std::strcmp(kind, "kill") == 0) {
            // The repair by the next open may be interrupted too (checked before Check below
            // opens the archives and so repairs them).
            ASSERT_NO_FATAL_FAILURE(KillTheRepairs(op, points));
        }
        for (const Point& point : points) {
            std::string what = Check(op, point);
            if (std::strcmp(kind, "kill") == 0 && point.n < last && !point.child.killed) {
                what += "the child was not killed at this point; ";
            }
            if (what.empty()) continue;
            ++failed;
            detail += "\n  n=" + std::to_string(point.n) + ": " + what;
        }
        EXPECT_EQ(failed, 0u) << op.name << " with " << kind << ": " << failed << " of "
                              << ns.size() << " points (of " << counted.mutations
                              << " mutations) fail:" << detail;
    }

    // For every killed run that left more than the archive behind: the open that repairs it,
    // killed at each mutation of the repair, must leave the old or the new version as well.
    void KillTheRepairs(const Operation& op, const std::vector<Point>& interrupted) {
        std::string detail;
        std::size_t repairs = 0, failed = 0;
        for (const Point& start : interrupted) {
            if (!start.child.killed || Leftovers(start.folder, false).empty()) continue;
            std::vector<Point> counted = RunPoints("open", {0}, "none", start.folder);
            ASSERT_TRUE(counted.front().child.reported) << counted.front().child.trouble;
            std::vector<std::uint64_t> ks;
            for (std::uint64_t k = 1; k <= counted.front().child.mutations; ++k) ks.push_back(k);
            for (const Point& point : RunPoints("open", ks, "kill", start.folder)) {
                ++repairs;
                std::string what = Check(op, point, true);
                if (!point.child.killed) what += "the open was not killed at this point; ";
                if (what.empty()) continue;
                ++failed;
                detail += "\n  n=" + std::to_string(start.n) +
                          ", repair killed at k=" + std::to_string(point.n) + ": " + what;
            }
        }
        EXPECT_EQ(failed, 0u) << op.name << ": " << failed << " of " << repairs
                              << " interrupted repairs fail:" << detail;
    }
};

TEST_P(CrashTest, KilledAtEveryMutationLeavesOldOrNewArchive) {
    RunAllPoints(GetParam(), "kill");
}

TEST_P(CrashTest, DiskFullFromEveryMutationLeavesOldOrNewArchive) {
    RunAllPoints(GetParam(), "nospace");
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashTest, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// A real file system that fills up: a small tmpfs mounted in a mount namespace of this process
// (the mount goes away with it).
class FullFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        if (::unshare(CLONE_NEWNS) != 0) {
            GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "cannot make mounts private: " << std::strerror(errno);
        }
        mountPoint_ = dir_.path() / "fs";
        fs::create_directories(mountPoint_);
        if (::mount("sc_crash", mountPoint_.c_str(), "tmpfs", 0, "size=8m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) (void)::umount2(mountPoint_.c_str(), MNT_DETACH);
    }

    // Writes a file until the file system refuses more.
    void Fill(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(65536, 'f');
        for (std::size_t size = block.size(); size > 0;) {
            if (::write(fd, block.data(), size) < 0) {
                ASSERT_EQ(errno, ENOSPC);
                size /= 2;
            }
        }
        ::close(fd);
    }

    Scratch dir_;
    fs::path mountPoint_;
    bool mounted_ = false;
};

TEST_F(FullFileSystemTest, ReplacingOnAFullFileSystemFailsAndKeepsTheArchive) {
    const Material& m = Material::Get();
    // The replacement is larger than the entry it replaces, so the archive has to grow.
    const std::string sources = dir_ / "sources";
    WriteFile(sources + "/big.bin", Noise(2500000, 9));
    const fs::path folder = mountPoint_ / "archive";
    fs::create_directories(folder);
    const std::string archive = (folder / kArchiveName).string();
    fs::copy_file(m.fixture, archive);
    const Bytes before = ReadFile(archive);
    ASSERT_NO_FATAL_FAILURE(Fill(mountPoint_ / "filler"));

    const ChildResult child = RunChild("replace", archive, sources, 0, "none");
    ASSERT_TRUE(child.reported) << child.trouble;
    EXPECT_NE(child.status, DTWERR_OK);
    EXPECT_TRUE(ReadFile(archive) == before) << "the archive changed";
    EXPECT_EQ(Leftovers(folder, false), "");
    const Version* matched = nullptr;
    EXPECT_EQ(CheckArchive(archive, {{"old", kPassword, m.old}}, dir_.path() / "out", matched), "");
}

// With some room left the run fails at a later write, or finds enough room and succeeds (three
// times the archive's size is enough whichever way the archive is rewritten).
TEST_F(FullFileSystemTest, ReplacingWithLittleRoomLeftEndsWithOldOrNewArchive) {
    const Material& m = Material::Get();
    const std::string sources = dir_ / "sources";
    WriteFile(sources + "/big.bin", Noise(2500000, 9));
    const fs::path folder = mountPoint_ / "archive";
    const std::string archive = (folder / kArchiveName).string();
    const fs::path filler = mountPoint_ / "filler";
    const Bytes before = ReadFile(m.fixture);
    for (const std::uintmax_t room :
         {before.size() / 4, before.size() / 2, before.size(), 3 * before.size()}) {
        SCOPED_TRACE("bytes left free: " + std::to_string(room));
        fs::remove_all(folder);
        fs::remove(filler);
        fs::create_directories(folder);
        fs::copy_file(m.fixture, archive);
        ASSERT_NO_FATAL_FAILURE(Fill(filler));
        fs::resize_file(filler, fs::file_size(filler) - std::min(room, fs::file_size(filler)));

        const ChildResult child = RunChild("replace", archive, sources, 0, "none");
        ASSERT_TRUE(child.reported) << child.trouble;
        const Version* matched = nullptr;
        if (child.status == DTWERR_OK) {
            EXPECT_EQ(CheckArchive(archive,
                                   {{"new", kPassword,
                                     With(m.old, {{"big.bin", ReadFile(sources + "/big.bin")}})}},
                                   dir_.path() / "out", matched),
                      "");
        } else {
            EXPECT_TRUE(ReadFile(archive) == before) << "status " << child.status;
        }
        EXPECT_EQ(Leftovers(folder, false), "");
    }
}

}  // namespace
}  // namespace sc
