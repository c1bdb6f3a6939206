// Removing an entry from the middle of a 1 GiB archive: more than half of the archive would move,
// so the update works on a copy of the archive that replaces it when complete; the cost is the
// copy (shared blocks where the file system can) plus moving the 510 MiB behind the entry down.
// Each run starts from a fresh copy of the prepared archive (copying is not timed).
//
// Needs about 3 GiB in the temporary folder, or in SC_BENCH_DIR when that is set. The archive is
// stored without compression so that preparing it takes seconds; removal moves encrypted blocks
// as they are and costs the same either way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "benchmark password";
using sc::bench::AddNew;
using sc::bench::kMiB;
using sc::bench::WriteRandomFile;
constexpr std::uint64_t kOuterSize = 510 * kMiB;
constexpr std::uint64_t kMiddleSize = 4 * kMiB;

struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        const char* base = std::getenv("SC_BENCH_DIR");
        path = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
               ("sc_archive_remove_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void BM_RemoveMiddleOf1GiB(benchmark::State& state) {
    ScratchFolder scratch;
    sc::ScopedKeySlots keys;
    const fs::path prepared = scratch.path / "prepared.ivc";
    {
        const fs::path outer = scratch.path / "outer.bin";
        const fs::path middle = scratch.path / "middle.bin";
        WriteRandomFile(outer, kOuterSize, 1);
        WriteRandomFile(middle, kMiddleSize, 2);
        // Entries are written in name order: head, middle, tail.
        sc::ArchiveEntryMap operations;
        AddNew(operations, "a_head.bin", outer, kOuterSize);
        AddNew(operations, "b_middle.bin", middle, kMiddleSize);
        AddNew(operations, "c_tail.bin", outer, kOuterSize);
        if (sc::UpdateArchive(prepared.string(), kPassword, keys.slots, operations,
                              sc::Algorithm::kAes256, 0, 0, 0, nullptr) != sc::DTWERR_OK) {
            state.SkipWithError("preparing the archive failed");
            return;
        }
        fs::remove(outer);
        fs::remove(middle);
    }
    const std::uint64_t before = fs::file_size(prepared);
    const fs::path archive = scratch.path / "remove.ivc";
    sc::ArchiveEntryMap removal;
    removal["b_middle.bin"].status = sc::ENTRY_REMOVED;
    removal["b_middle.bin"].size = kMiddleSize;
    std::uint64_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(prepared, archive, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (sc::UpdateArchive(archive.string(), kPassword, keys.slots, removal,
                              sc::Algorithm::kAes256, 0, 0, 0, nullptr) != sc::DTWERR_OK) {
            state.SkipWithError("removal failed");
            break;
        }
        state.PauseTiming();
        after = fs::file_size(archive);
        // A removal that cut nothing (or the wrong entry) would measure nothing.
        if (before - after < kMiddleSize || before - after > kMiddleSize + kMiB) {
            state.SkipWithError("the archive did not shrink by the middle entry");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["archive_MiB"] = static_cast<double>(before) / static_cast<double>(kMiB);
    state.counters["removed_MiB"] = static_cast<double>(before - after) / static_cast<double>(kMiB);
    // Bytes moved: the tail entry behind the removed one.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOuterSize));
}
BENCHMARK(BM_RemoveMiddleOf1GiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
