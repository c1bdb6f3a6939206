// Costs of the password history: one append (one key derivation) and reading a 100-entry file
// (two derivations plus 100 entry decryptions).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "history/history_entry.h"
#include "history/history_file.h"

namespace {

constexpr const char* kPassword = "bench-history";

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "histbench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        dir_ = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    std::string File(const char* name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

const sc::history::HistoryEntry& SampleEntry() {
    static const sc::history::HistoryEntry entry =
        sc::history::MakeHistoryEntry("/home/anna/Documents/report.ivc", "Tr0ub4dor&3", "Q1");
    return entry;
}

void BM_AddEntry(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.File("history.log");
    if (sc::history::AddEntry(&SampleEntry(), path.c_str(), kPassword) != 0) {
        state.SkipWithError("creating the history failed");
        return;
    }
    for (auto _ : state) {
        if (sc::history::AddEntry(&SampleEntry(), path.c_str(), kPassword) != 0) {
            state.SkipWithError("AddEntry failed");
            break;
        }
    }
}
BENCHMARK(BM_AddEntry)->Unit(benchmark::kMillisecond);

void BM_Read100(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.File("history.log");
    if (sc::history::AddEntry(&SampleEntry(), path.c_str(), kPassword) != 0) {
        state.SkipWithError("creating the history failed");
        return;
    }
    // Equal entries have equal ciphertext, so the other 99 are copies of the first record.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string record = bytes.substr(sc::history::kHeaderSize);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int i = 1; i < 100; ++i) out << record;
    }
    for (auto _ : state) {
        std::vector<sc::history::HistoryEntry> list;
        if (sc::history::Read(path.c_str(), kPassword, list) != 0 || list.size() != 100) {
            state.SkipWithError("Read failed");
            break;
        }
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_Read100)->Unit(benchmark::kMillisecond);

}  // namespace
