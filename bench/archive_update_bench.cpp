// What the updates of a 1 GiB archive cost: removing a 4 MiB entry from the middle (about
// 510 MiB behind it) and one near the end (4 MiB behind it), and adding one 4 KiB file. The
// middle removal works on a copy of the archive that replaces it when complete (shared blocks
// where the file system can, a full copy elsewhere); the other two stay in place under an undo
// journal of what they move. Every update ends with a sync. Each run starts from a fresh copy of
// the prepared archive (not timed).
//
// The prepared archive is made once per program. Needs about 4 GiB in the temporary folder, or
// in SC_BENCH_DIR when that is set. Stored without compression: preparing takes seconds, and
// updates move encrypted blocks as they are.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
constexpr std::uint64_t kSmallEntry = 4 * kMiB;
constexpr std::uint64_t kAddedSize = 4096;

// Entries in name order: a_head 510 MiB, b_middle 4 MiB, c_tail 506 MiB, d_near_end 4 MiB,
// e_last 4 MiB.
class Prepared {
  public:
    static Prepared& Get() {
        static Prepared prepared;
        return prepared;
    }
    ~Prepared() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    fs::path archive;
    fs::path added;
    sc::ScopedKeySlots keys;
    bool ok = false;

  private:
    Prepared() {
        const char* base = std::getenv("SC_BENCH_DIR");
        folder = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                 ("sc_archive_update_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        archive = folder / "prepared.ivc";
        added = folder / "added.bin";
        const fs::path outer = folder / "outer.bin";
        const fs::path tail = folder / "tail.bin";
        const fs::path small = folder / "small.bin";
        WriteRandomFile(outer, kOuterSize, 1);
        WriteRandomFile(tail, kOuterSize - kSmallEntry, 2);
        WriteRandomFile(small, kSmallEntry, 3);
        WriteRandomFile(added, kAddedSize, 4);
        sc::ArchiveEntryMap operations;
        AddNew(operations, "a_head.bin", outer, kOuterSize);
        AddNew(operations, "b_middle.bin", small, kSmallEntry);
        AddNew(operations, "c_tail.bin", tail, kOuterSize - kSmallEntry);
        AddNew(operations, "d_near_end.bin", small, kSmallEntry);
        AddNew(operations, "e_last.bin", small, kSmallEntry);
        ok = sc::UpdateArchive(archive.string(), kPassword, keys.slots, operations,
                               sc::Algorithm::kAes256, 0, 0, 0, nullptr) == sc::DTWERR_OK;
        fs::remove(outer);
        fs::remove(tail);
        fs::remove(small);
    }
};

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Runs `operations` on a fresh copy of the prepared archive per iteration; `change` is the
// expected growth (negative: shrinking) of the file, checked within 1 MiB.
void RunUpdate(benchmark::State& state, const sc::ArchiveEntryMap& operations,
               std::int64_t change) {
    Prepared& prepared = Prepared::Get();
    if (!prepared.ok) {
        state.SkipWithError("preparing the archive failed");
        return;
    }
    const fs::path archive = prepared.folder / "work.ivc";
    const auto before = static_cast<std::int64_t>(fs::file_size(prepared.archive));
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(prepared.archive, archive, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (sc::UpdateArchive(archive.string(), kPassword, prepared.keys.slots, operations,
                              sc::Algorithm::kAes256, 0, 0, 0, nullptr) != sc::DTWERR_OK) {
            state.SkipWithError("the update failed");
            break;
        }
        state.PauseTiming();
        // An update that did nothing (or the wrong thing) would measure nothing.
        const auto after = static_cast<std::int64_t>(fs::file_size(archive));
        if (std::llabs(after - before - change) > static_cast<std::int64_t>(kMiB)) {
            state.SkipWithError("the archive did not change by the expected size");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["archive_MiB"] = static_cast<double>(before) / static_cast<double>(kMiB);
}

void Remove(benchmark::State& state, const char* name) {
    sc::ArchiveEntryMap removal;
    removal[name].status = sc::ENTRY_REMOVED;
    removal[name].size = kSmallEntry;
    RunUpdate(state, removal, -static_cast<std::int64_t>(kSmallEntry));
}

void BM_RemoveMiddleOf1GiB(benchmark::State& state) {
    Remove(state, "b_middle.bin");
}
void BM_RemoveNearEndOf1GiB(benchmark::State& state) {
    Remove(state, "d_near_end.bin");
}
void BM_AddSmallFileTo1GiB(benchmark::State& state) {
    sc::ArchiveEntryMap operations;
    AddNew(operations, "f_added.bin", Prepared::Get().added, kAddedSize);
    RunUpdate(state, operations, static_cast<std::int64_t>(kAddedSize));
}

// Best of three single runs.
#define SC_UPDATE_BENCH(fn)             \
    BENCHMARK(fn)                       \
        ->Iterations(1)                 \
        ->Repetitions(3)                \
        ->ComputeStatistics("min", Min) \
        ->ReportAggregatesOnly(true)    \
        ->Unit(benchmark::kMillisecond)

SC_UPDATE_BENCH(BM_RemoveMiddleOf1GiB);
SC_UPDATE_BENCH(BM_RemoveNearEndOf1GiB);
SC_UPDATE_BENCH(BM_AddSmallFileTo1GiB);

}  // namespace
