// Archive operations: adding 64 MiB to an archive with and without compression, extracting it,
// removing an entry from the middle of a large archive, and the peak resident memory of a
// create + extract run.
//
// The peak-memory run happens in a child process so that the benchmark's own buffers do not
// count. It runs for 64 MiB by default; set SC_BENCH_1GIB=1 to add the 1 GiB case (it needs
// about 3 GiB of space in the temporary folder, or in SC_BENCH_DIR when that is set).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/archive_entry.h"
#include "engine/archive_extract.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"

namespace {

namespace fs = std::filesystem;
using sc::ArchiveEntry;
using sc::ArchiveEntryMap;
using sc::ContentKeySlots;

constexpr char kPassword[] = "benchmark password";
constexpr std::size_t kMiB = 1024 * 1024;

// A scratch folder for the run, removed at exit.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        const char* base = std::getenv("SC_BENCH_DIR");
        path = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
               ("sc_archive_ops_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& WorkDir() {
    static const ScratchFolder folder;
    return folder.path;
}

// Text-like and random stretches in turn, written 1 MiB at a time.
void WriteMixedFile(const fs::path& path, std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<char> piece(kMiB);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t done = 0; done < size; done += piece.size()) {
        const std::size_t n = std::min(piece.size(), size - done);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = done + i;
            piece[i] = (at / 65536) % 2 == 0 ? static_cast<char>('a' + (at * 7) % 23)
                                             : static_cast<char>(generator());
        }
        out.write(piece.data(), static_cast<std::streamsize>(n));
    }
}

ArchiveEntryMap AddItem(const std::string& name, const fs::path& source, std::uint64_t size) {
    ArchiveEntryMap operations;
    ArchiveEntry item;
    item.status = sc::ENTRY_NEW;
    item.source = source.string();
    item.size = size;
    operations[name] = item;
    return operations;
}

// One empty archive per compression setting; copies of it open with the cached keys, so the
// password derivation is not part of what is measured.
struct Template {
    fs::path path;
    ContentKeySlots keys;
};

Template& EmptyArchive(bool compress) {
    static Template templates[2];
    Template& t = templates[compress ? 1 : 0];
    if (t.path.empty()) {
        t.path = WorkDir() / (compress ? "template_c.ivc" : "template_s.ivc");
        if (sc::UpdateArchive(t.path, kPassword, t.keys, {}, sc::Algorithm::kAes256,
                              compress ? 1 : 0, 0, 0, nullptr) != sc::DTWERR_OK) {
            std::fprintf(stderr, "cannot create %s\n", t.path.c_str());
            std::abort();
        }
    }
    return t;
}

const fs::path& Source64() {
    static const fs::path path = [] {
        fs::path p = WorkDir() / "source64.bin";
        WriteMixedFile(p, 64 * kMiB, 1);
        return p;
    }();
    return path;
}

// An archive holding the 64 MiB source, made once per compression setting.
const fs::path& Archive64(bool compress) {
    static fs::path made[2];
    fs::path& p = made[compress ? 1 : 0];
    if (p.empty()) {
        Template& t = EmptyArchive(compress);
        p = WorkDir() / (compress ? "full_c.ivc" : "full_s.ivc");
        fs::copy_file(t.path, p, fs::copy_options::overwrite_existing);
        if (sc::UpdateArchive(p, kPassword, t.keys, AddItem("data.bin", Source64(), 64 * kMiB),
                              sc::Algorithm::kAes256, 0, 0, 0, nullptr) != sc::DTWERR_OK) {
            std::abort();
        }
    }
    return p;
}

void BM_Add64MiB(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    Template& t = EmptyArchive(compress);
    const fs::path source = Source64();
    const fs::path archive = WorkDir() / "add.ivc";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(t.path, archive, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const auto s =
            sc::UpdateArchive(archive, kPassword, t.keys, AddItem("data.bin", source, 64 * kMiB),
                              sc::Algorithm::kAes256, 0, 0, 0, nullptr);
        if (s != sc::DTWERR_OK) state.SkipWithError("update failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
    state.counters["archive_MiB"] =
        static_cast<double>(fs::file_size(archive)) / static_cast<double>(kMiB);
}
BENCHMARK(BM_Add64MiB)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Extract64MiB(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    Template& t = EmptyArchive(compress);
    const fs::path archive = Archive64(compress);
    const fs::path target = WorkDir() / "extract";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
        int overwriteAll = 0;
        const auto s =
            sc::ExtractArchive(archive, kPassword, t.keys, target, overwriteAll, nullptr, nullptr);
        if (s != sc::DTWERR_OK) state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_Extract64MiB)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Removing a small entry in front of a 64 MiB one moves the whole tail of the archive.
void BM_RemoveMiddleEntry(benchmark::State& state) {
    Template& t = EmptyArchive(false);
    static const fs::path prepared = [&] {
        const fs::path p = WorkDir() / "three.ivc";
        fs::copy_file(t.path, p, fs::copy_options::overwrite_existing);
        const fs::path small = WorkDir() / "small.bin";
        WriteMixedFile(small, 4 * kMiB, 2);
        ArchiveEntryMap operations = AddItem("a_first.bin", small, 4 * kMiB);
        operations.merge(AddItem("b_middle.bin", small, 4 * kMiB));
        operations.merge(AddItem("c_last.bin", Source64(), 64 * kMiB));
        if (sc::UpdateArchive(p, kPassword, t.keys, operations, sc::Algorithm::kAes256, 0, 0, 0,
                              nullptr) != sc::DTWERR_OK) {
            std::abort();
        }
        return p;
    }();
    const fs::path archive = WorkDir() / "remove.ivc";
    ArchiveEntryMap removal;
    removal["b_middle.bin"].status = sc::ENTRY_REMOVED;
    removal["b_middle.bin"].size = 4 * kMiB;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(prepared, archive, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const auto s = sc::UpdateArchive(archive, kPassword, t.keys, removal,
                                         sc::Algorithm::kAes256, 0, 0, 0, nullptr);
        if (s != sc::DTWERR_OK) state.SkipWithError("removal failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_RemoveMiddleEntry)->Unit(benchmark::kMillisecond);

// Create (with a fresh key: the real cost) and extract `size` bytes in a child process and
// report its peak resident memory. Memory must not grow with the file size: data moves in
// 512 KiB pieces through two fixed buffers.
void BM_PeakResidentMemory(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
    const bool compress = state.range(1) != 0;
    const fs::path source = WorkDir() / "rss_source.bin";
    WriteMixedFile(source, size, 3);
    long baselineKiB = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) state.SkipWithError("pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            const fs::path archive = WorkDir() / "rss.ivc";
            const fs::path target = WorkDir() / "rss_out";
            std::error_code ignored;
            fs::remove(archive, ignored);
            fs::remove_all(target, ignored);
            sc::ScopedKeySlots keys;
            long result[2] = {before.ru_maxrss, -1};
            if (sc::UpdateArchive(archive, kPassword, keys.slots, AddItem("big.bin", source, size),
                                  sc::Algorithm::kAes256, compress ? 1 : 0, 0, 0,
                                  nullptr) == sc::DTWERR_OK) {
                int overwriteAll = 0;
                if (sc::ExtractArchive(archive, kPassword, keys.slots, target, overwriteAll,
                                       nullptr, nullptr) == sc::DTWERR_OK &&
                    fs::file_size(target / "big.bin") == size) {
                    rusage after{};
                    ::getrusage(RUSAGE_SELF, &after);
                    result[1] = after.ru_maxrss;
                }
            }
            fs::remove(archive, ignored);
            fs::remove_all(target, ignored);
            (void)!::write(fds[1], result, sizeof result);
            ::_exit(0);
        }
        ::close(fds[1]);
        long result[2] = {0, -1};
        (void)!::read(fds[0], result, sizeof result);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        if (result[1] < 0) state.SkipWithError("create or extract failed");
        baselineKiB = result[0];
        peakKiB = result[1];
    }
    state.counters["start_rss_KiB"] = static_cast<double>(baselineKiB);
    state.counters["peak_rss_KiB"] = static_cast<double>(peakKiB);
    std::printf("peak resident memory, %zu MiB %s create+extract: %ld KiB (at start %ld KiB)\n",
                size / kMiB, compress ? "bzip2" : "stored", peakKiB, baselineKiB);
    std::error_code ignored;
    fs::remove(source, ignored);
}

void RssArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "compress"})->Args({64, 0})->Args({64, 1});
    const char* large = std::getenv("SC_BENCH_1GIB");
    if (large != nullptr && std::string(large) == "1") b->Args({1024, 0})->Args({1024, 1});
}
BENCHMARK(BM_PeakResidentMemory)->Apply(RssArguments)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
