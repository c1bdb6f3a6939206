// The block pipeline against the plain path: with any number of workers an update writes the
// same bytes, an extraction the same files, both make the same progress and question calls, and
// cancellations, damaged archives and failing writes end the same way.
//
// Same bytes need the same keys and random values. Only creating an archive draws random values
// (identifier, key-wrap IV, data key), so every archive here starts as a copy of one empty
// template made once per program, whose cached key slots open every copy; the updates under
// test then draw nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_ops_support.h"
#include "engine/archive_extract.h"
#include "engine/pipeline/worker_pool.h"

namespace sc {
namespace {

using namespace opstest;

constexpr unsigned kWorkerCounts[] = {2, 3, 8};

// Runs `body` with `workers` workers and puts the choice back afterwards.
template <typename Body>
auto WithWorkers(unsigned workers, Body body) {
    SetEngineWorkers(workers);
    struct Restore {
        ~Restore() { SetEngineWorkers(kWorkersFromEnvironment); }
    } restore;
    return body();
}

struct SourceFile {
    std::string name;
    std::size_t size;
};

// Small files with the chunk boundaries among them, so that entries of one chunk and of several
// follow each other in every order.
std::vector<SourceFile> ManyFiles() {
    const std::size_t boundaries[] = {0, 1, 524287, 524288, 524289, 2 * 524288 + 77};
    std::vector<SourceFile> files;
    std::size_t next = 0;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%d\\f%02d.bin", i % 3, i);
        const bool boundary = i % 5 == 3 && next < std::size(boundaries);
        files.push_back({name, boundary ? boundaries[next++] : (i * 1237u) % 6000u});
    }
    return files;
}

std::vector<SourceFile> FewFiles() {
    return {{"a1.bin", 300},
            {"a2.bin", 0},
            {"a3.bin", 524289},
            {"a4.bin", 17},
            {"a5.bin", 2 * 524288 + 77},
            {"a6.bin", 4000},
            {"a7.bin", 524288}};
}

// What a run leaves: its result, the archive or extracted files, the calls it made and the
// error-log records (without their time stamps).
struct Outcome {
    Status status = -1;
    Bytes archive;
    std::map<std::string, Bytes> files;
    std::vector<ProgressLog::Call> progress;
    std::vector<std::string> questions;
    std::string log;
};

void ExpectSameCalls(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.progress.size(), b.progress.size());
    for (std::size_t i = 0; i < a.progress.size(); ++i) {
        EXPECT_EQ(a.progress[i].text, b.progress[i].text) << "call " << i;
        EXPECT_EQ(a.progress[i].permille, b.progress[i].permille) << "call " << i;
    }
    EXPECT_EQ(a.questions, b.questions);
}

class PipelineTest : public ::testing::Test {
  protected:
    void UseTemplate(bool compress) {
        const Template& t = Template::Get(Algorithm::kAes256, compress);
        templatePath_ = t.path();
        keys_ = &t.keys();
    }
    void SetUp() override { UseTemplate(false); }

    ArchiveEntryMap AddItems(const std::vector<SourceFile>& files) {
        ArchiveEntryMap operations;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string source = dir_ / ("src/" + files[i].name);
            if (!fs::exists(source)) WriteFile(source, MixedData(files[i].size, i + 11));
            operations[files[i].name] = NewItem(source, files[i].size);
        }
        return operations;
    }

    // Updates a copy of `start` (the template when empty) with the given workers.
    Outcome Update(unsigned workers, const ArchiveEntryMap& operations,
                   std::function<bool(std::size_t, const std::string&)> answer = {},
                   const Bytes& start = {}) {
        // Paths appear in the calls and reports: every run uses the same ones.
        const std::string archive = dir_ / "u.ivc";
        if (start.empty()) {
            fs::copy_file(templatePath_, archive, fs::copy_options::overwrite_existing);
        } else {
            WriteFile(archive, start);
        }
        Callbacks callbacks;
        callbacks.progress.answer = std::move(answer);
        Outcome out;
        const std::string log = LogPath();
        out.status = WithWorkers(workers, [&] {
            return UpdateArchive(archive, kPassword, *keys_, operations, Algorithm::kAes256, 0, 0,
                                 0, &callbacks);
        });
        ::unsetenv("ERRLFILE");
        out.archive = ReadFile(archive);
        out.progress = callbacks.progress.calls;
        out.log = ReadLog(log);
        return out;
    }

    // Extracts `archive` into a fresh folder, which may hold files already.
    Outcome Extract(unsigned workers, const std::string& archive,
                    std::function<bool(std::size_t, const std::string&)> answer = {},
                    const std::vector<OverwriteAnswer>& answers = {},
                    const std::vector<std::string>& existing = {}) {
        const std::string target = dir_ / "x";
        fs::remove_all(target);
        for (const std::string& name : existing) WriteFile(target + "/" + name, TextBytes("old"));
        Callbacks callbacks;
        callbacks.progress.answer = std::move(answer);
        callbacks.question.answers = answers;
        Outcome out;
        const std::string log = LogPath();
        testing::internal::CaptureStdout();
        out.status = WithWorkers(workers, [&] {
            // Without scripted answers nothing is asked: every existing target is replaced.
            int overwriteAll = answers.empty() ? 1 : 0;
            return ExtractArchive(archive, kPassword, *keys_, target, overwriteAll, nullptr,
                                  &callbacks);
        });
        out.log = testing::internal::GetCapturedStdout();
        ::unsetenv("ERRLFILE");
        out.log += ReadLog(log);
        if (!fs::exists(target)) return out;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (e.is_regular_file()) {
                out.files[fs::relative(e.path(), target).string()] = ReadFile(e.path());
            } else {
                out.files[fs::relative(e.path(), target).string() + "/"] = {};
            }
        }
        out.progress = callbacks.progress.calls;
        out.questions = callbacks.question.names;
        return out;
    }

    // Error-log records of the next run go to a fresh file.
    std::string LogPath() {
        const std::string path = dir_ / ("log" + std::to_string(runs_++));
        ::setenv("ERRLFILE", path.c_str(), 1);
        return path;
    }
    // The records without their time stamps ("lv mm-dd hh:mm:ss " at the start of a line).
    static std::string ReadLog(const std::string& path) {
        const Bytes raw = ReadFile(path);
        std::string out;
        std::size_t start = 0;
        while (start < raw.size()) {
            std::size_t end = start;
            while (end < raw.size() && raw[end] != '\n') ++end;
            std::string line(raw.begin() + start, raw.begin() + std::min(end + 1, raw.size()));
            if (line.size() > 18 && line[2] == ' ' && line[5] == '-' && line[11] == ':') {
                line.erase(0, 18);
            }
            out += line;
            start = end + 1;
        }
        return out;
    }

    // An archive holding `files`, made on the plain path.
    std::string Made(const std::vector<SourceFile>& files) {
        const Outcome made = Update(1, AddItems(files));
        EXPECT_EQ(made.status, DTWERR_OK);
        const std::string path = dir_ / ("made" + std::to_string(runs_++) + ".ivc");
        WriteFile(path, made.archive);
        return path;
    }

    Scratch dir_;
    std::string templatePath_;
    ContentKeySlots* keys_ = nullptr;
    int runs_ = 0;
};

class PipelineCompressionTest : public PipelineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PipelineCompressionTest, AddsAreByteIdenticalWithAnyNumberOfWorkers) {
    UseTemplate(GetParam());
    const ArchiveEntryMap operations = AddItems(ManyFiles());
    const Outcome plain = Update(1, operations);
    ASSERT_EQ(plain.status, DTWERR_OK);
    for (const unsigned workers : kWorkerCounts) {
        SCOPED_TRACE(workers);
        const Outcome piped = Update(workers, operations);
        EXPECT_EQ(piped.status, DTWERR_OK);
        EXPECT_TRUE(piped.archive == plain.archive);
        ExpectSameCalls(plain, piped);
    }

    // On that archive: a removal and a replacement (entries added one at a time, each after
    // the data behind it has moved), then new files added after the archive was modified.
    ArchiveEntryMap second = AddItems(FewFiles());
    second["d0\\f00.bin"] = KindItem(ENTRY_REMOVED, 0);
    ArchiveEntry replace = NewItem(dir_ / "src/a4.bin", 17);
    replace.status = ENTRY_REPLACE;
    second["d1\\f04.bin"] = replace;
    const Outcome plainSecond = Update(1, second, {}, plain.archive);
    ASSERT_EQ(plainSecond.status, DTWERR_OK);
    for (const unsigned workers : kWorkerCounts) {
        SCOPED_TRACE(workers);
        const Outcome piped = Update(workers, second, {}, plain.archive);
        EXPECT_EQ(piped.status, DTWERR_OK);
        EXPECT_TRUE(piped.archive == plainSecond.archive);
        ExpectSameCalls(plainSecond, piped);
    }
}

TEST_P(PipelineCompressionTest, ExtractionGivesTheSameFilesAndCalls) {
    UseTemplate(GetParam());
    const std::string archive = Made(ManyFiles());
    const Outcome plain = Extract(1, archive);
    ASSERT_EQ(plain.status, DTWERR_OK);
    ASSERT_EQ(plain.files.size(), 33u);  // 30 files in 3 folders
    for (const unsigned workers : kWorkerCounts) {
        SCOPED_TRACE(workers);
        const Outcome piped = Extract(workers, archive);
        EXPECT_EQ(piped.status, DTWERR_OK);
        EXPECT_TRUE(piped.files == plain.files);
        ExpectSameCalls(plain, piped);
    }
}

INSTANTIATE_TEST_SUITE_P(Compression, PipelineCompressionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bzip2" : "Stored"; });

TEST_F(PipelineTest, QuestionsAboutExistingTargetsComeInTheSameOrder) {
    const std::string archive = Made(FewFiles());
    const std::vector<std::string> existing = {"a2.bin", "a3.bin", "a5.bin", "a6.bin"};
    const struct {
        const char* label;
        std::vector<OverwriteAnswer> answers;
    } cases[] = {
        {"no, then yes", {OverwriteAnswer::No, OverwriteAnswer::Yes}},
        {"yes to all after one no", {OverwriteAnswer::No, OverwriteAnswer::YesToAll}},
        {"stop at the third", {OverwriteAnswer::Yes, OverwriteAnswer::No, OverwriteAnswer::Stop}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome plain = Extract(1, archive, {}, c.answers, existing);
        for (const unsigned workers : kWorkerCounts) {
            SCOPED_TRACE(workers);
            const Outcome piped = Extract(workers, archive, {}, c.answers, existing);
            EXPECT_EQ(piped.status, plain.status);
            EXPECT_TRUE(piped.files == plain.files);
            ExpectSameCalls(plain, piped);
        }
    }
}

// A cancellation at every progress call in turn: a pure add is undone; once an entry has been
// removed (M) the file being added is finished with "$Cancel$" after each of its chunks.
TEST_F(PipelineTest, CancellingAtAnyCallLeavesTheSameArchive) {
    const std::string base = Made({{"A.bin", 700000}, {"B.bin", 3000}});
    const Bytes start = ReadFile(base);
    ArchiveEntryMap pureAdd = AddItems(FewFiles());
    ArchiveEntryMap afterRemoval = pureAdd;
    afterRemoval["A.bin"] = KindItem(ENTRY_REMOVED, 700000);
    for (const auto* operations : {&pureAdd, &afterRemoval}) {
        const bool removal = operations == &afterRemoval;
        SCOPED_TRACE(removal ? "after a removal" : "pure add");
        const std::size_t calls = Update(1, *operations, {}, start).progress.size();
        ASSERT_GT(calls, 12u);
        for (std::size_t k = 0; k < calls; ++k) {
            SCOPED_TRACE(k);
            auto cancelAtK = [k](std::size_t index, const std::string&) { return index != k; };
            const Outcome plain = Update(1, *operations, cancelAtK, start);
            if (!removal && k > 0) {  // the first notice's answer is not looked at
                EXPECT_TRUE(plain.archive == start);
            }
            for (const unsigned workers : {2u, 8u}) {
                SCOPED_TRACE(workers);
                const Outcome piped = Update(workers, *operations, cancelAtK, start);
                EXPECT_EQ(piped.status, plain.status);
                EXPECT_TRUE(piped.archive == plain.archive);
                ExpectSameCalls(plain, piped);
                EXPECT_EQ(piped.log, plain.log);
            }
        }
    }
}

TEST_F(PipelineTest, CancellingAnExtractionAtAnyCallStopsAtTheSamePoint) {
    const std::string archive = Made(FewFiles());
    const std::size_t calls = Extract(1, archive).progress.size();
    for (std::size_t k = 0; k < calls; ++k) {
        SCOPED_TRACE(k);
        auto cancelAtK = [k](std::size_t index, const std::string&) { return index != k; };
        const Outcome plain = Extract(1, archive, cancelAtK);
        EXPECT_EQ(plain.status, DTWERR_SC_CANCELLED);
        for (const unsigned workers : {2u, 8u}) {
            SCOPED_TRACE(workers);
            const Outcome piped = Extract(workers, archive, cancelAtK);
            EXPECT_EQ(piped.status, plain.status);
            EXPECT_TRUE(piped.files == plain.files);
            ExpectSameCalls(plain, piped);
        }
    }
}

// Damage anywhere gives the status, the files left behind and the reports of the plain path:
// the first failing block in file order is the one reported.
TEST_F(PipelineTest, DamagedArchivesFailTheSameWay) {
    UseTemplate(true);
    const std::vector<SourceFile> files = {
        {"a.bin", 5000}, {"b.bin", 3 * 524288 + 10}, {"c.bin", 700}, {"d.bin", 524288}};
    const std::string archive = Made(files);
    const Bytes image = ReadFile(archive);
    const Directory directory = ReadDirectory(archive, *keys_);
    const std::uint32_t b = directory.at("b.bin").offset;
    const std::uint32_t c = directory.at("c.bin").offset;
    const std::uint32_t firstBlock = b + kEntryHeaderBlockSize;
    const std::uint32_t secondBlock =
        firstBlock + kDataBlockHeaderSize + LoadLe32(&image[firstBlock + 8]);
    const std::uint32_t thirdBlock =
        secondBlock + kDataBlockHeaderSize + LoadLe32(&image[secondBlock + 8]);

    const struct {
        const char* label;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"payload byte of a middle block", [&](Bytes& a) { a[secondBlock + 100] ^= 1; }},
        {"two damaged blocks",
         [&](Bytes& a) { a[secondBlock + 90] ^= 1, a[thirdBlock + 90] ^= 1; }},
        {"compression flag 2", [&](Bytes& a) { a[thirdBlock + 24] = 2; }},
        {"checksum of the first block", [&](Bytes& a) { a[firstBlock + 40] ^= 0x80; }},
        {"block magic", [&](Bytes& a) { a[thirdBlock + 12] ^= 1; }},
        {"payload length too long", [&](Bytes& a) { StoreLe32(&a[secondBlock + 8], 600000); }},
        {"entry header magic", [&](Bytes& a) { a[c + 12] ^= 1; }},
        {"damaged block, then a bad magic",
         [&](Bytes& a) { a[firstBlock + 200] ^= 1, a[secondBlock + 12] ^= 1; }},
        {"cut inside a payload", [&](Bytes& a) { a.resize(thirdBlock + 500); }},
        {"cut inside a block header", [&](Bytes& a) { a.resize(thirdBlock + 10); }},
        {"cut before a block", [&](Bytes& a) { a.resize(thirdBlock); }},
        {"damaged block, then cut", [&](Bytes& a) { a[secondBlock + 100] ^= 1, a.resize(c + 5); }},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.label);
        Bytes bytes = image;
        damaged.damage(bytes);
        const std::string path = dir_ / "damaged.ivc";
        WriteFile(path, bytes);
        const Outcome plain = Extract(1, path);
        EXPECT_NE(plain.status, DTWERR_OK);
        // A cut archive has lost its directory: the scan that rebuilds it reports the damage.
        EXPECT_TRUE(plain.log.find("F: SCiExtractArchive") != std::string::npos ||
                    plain.log.find("L: 0357 M: SCARCHIVE F: SCUtility") != std::string::npos)
            << plain.log;
        for (const unsigned workers : kWorkerCounts) {
            SCOPED_TRACE(workers);
            const Outcome piped = Extract(workers, path);
            EXPECT_EQ(piped.status, plain.status);
            EXPECT_TRUE(piped.files == plain.files);
            EXPECT_EQ(piped.log, plain.log);
        }
    }
}

// Writes that fail part-way (the file size limit of a child process) leave the bytes the plain
// path leaves, before and after the archive was modified.
TEST_F(PipelineTest, FailingWritesLeaveTheSameArchive) {
    const std::string base = Made({{"A.bin", 700000}, {"B.bin", 3000}});
    const Bytes start = ReadFile(base);
    ArchiveEntryMap pureAdd = AddItems(FewFiles());
    ArchiveEntryMap afterRemoval = pureAdd;
    afterRemoval["B.bin"] = KindItem(ENTRY_REMOVED, 3000);

    auto run = [&](unsigned workers, const ArchiveEntryMap& operations, std::uint64_t limit) {
        const std::string archive = dir_ / "fault.ivc";
        WriteFile(archive, start);
        // Under the size limit the undo cannot write the old directory back either; its journal
        // stays for the next open. Each run starts from the same clean state.
        ::unlink((dir_ / ".fault.ivc.sc-undo").c_str());
        const std::string log = LogPath();
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // writes then fail with EFBIG
            rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            SetEngineWorkers(workers);
            const Status s = UpdateArchive(archive, kPassword, *keys_, operations,
                                           Algorithm::kAes256, 0, 0, 0, nullptr);
            (void)!::write(fds[1], &s, sizeof s);
            ::_exit(0);
        }
        ::close(fds[1]);
        Outcome out;
        EXPECT_EQ(::read(fds[0], &out.status, sizeof out.status),
                  static_cast<ssize_t>(sizeof out.status));
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        ::unsetenv("ERRLFILE");
        out.archive = ReadFile(archive);
        out.log = ReadLog(log);
        return out;
    };
    const std::uint64_t end = start.size() - 2 * kBlockHeaderSize - 2 * kRecordSize;
    const std::uint64_t limits[] = {end + 100,        end + 340,     end + 328 + 76 + 100,
                                    end + 524288 * 2, end + 1100000, end + 1700000};
    for (const auto* operations : {&pureAdd, &afterRemoval}) {
        SCOPED_TRACE(operations == &afterRemoval ? "after a removal" : "pure add");
        for (const std::uint64_t limit : limits) {
            SCOPED_TRACE(limit);
            const Outcome plain = run(1, *operations, limit);
            EXPECT_NE(plain.status, DTWERR_OK);
            EXPECT_NE(plain.log.find("F: SCUtility"), std::string::npos);
            for (const unsigned workers : {2u, 8u}) {
                SCOPED_TRACE(workers);
                const Outcome piped = run(workers, *operations, limit);
                EXPECT_EQ(piped.status, plain.status);
                EXPECT_TRUE(piped.archive == plain.archive);
                EXPECT_EQ(piped.log, plain.log);
            }
        }
    }
}

}  // namespace
}  // namespace sc
