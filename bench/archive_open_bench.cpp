// Opening an archive of 10,000 entries as a user does: from the password, so the key derivation
// and the directory read are both paid (archive_format_bench's BM_OpenArchive keeps the keys and
// shows the directory read alone; crypto_bench's BM_Sha512CompressionFloor the derivation floor).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/archive_keys.h"
#include "engine/format/archive_file.h"

namespace {

constexpr char kPassword[] = "bench";

// An archive with `count` directory records and no data (what opening reads is the same).
std::string MakeArchive(sc::Algorithm algorithm, std::size_t count) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("archive_open_bench_" + std::to_string(::getpid()) + "_" +
                               std::to_string(sc::StoredValue(algorithm)) + ".ivc"))
                                 .string();
    std::filesystem::remove(path);
    sc::ScopedKeySlots keys;
    sc::ArchiveHeader header;
    header.algorithm = static_cast<std::uint16_t>(sc::StoredValue(algorithm));
    sc::fio::File file;
    if (sc::CreateArchiveFile(path, kPassword, header, keys.slots, file) != 0) return {};
    sc::Directory directory;
    for (std::size_t i = 0; i < count; ++i) {
        sc::DirectoryRecord record;
        record.name =
            "folder\\sub" + std::to_string(i % 100) + "\\file" + std::to_string(i) + ".dat";
        record.size = static_cast<std::uint32_t>(i);
        record.offset = sc::kDataStart;
        directory.emplace(record.name, record);
    }
    if (sc::WriteDirectory(file, directory, keys.slots.encrypt) != 0) return {};
    return path;
}

void BM_OpenWithPassword(benchmark::State& state) {
    const sc::Algorithm algorithm =
        sc::AlgorithmFromStored(static_cast<int>(state.range(0))).value();
    const auto count = static_cast<std::size_t>(state.range(1));
    const std::string path = MakeArchive(algorithm, count);
    if (path.empty()) {
        state.SkipWithError("creating the archive failed");
        return;
    }
    for (auto _ : state) {
        sc::ScopedKeySlots keys;  // empty: the key is derived from the password every time
        sc::OpenArchive archive;
        if (sc::OpenArchiveFile(path, kPassword, keys.slots, archive) != 0 ||
            archive.directory.size() != count) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    state.SetLabel(algorithm == sc::Algorithm::kAes128 ? "AES-128" : "AES-256");
    std::filesystem::remove(path);
}
BENCHMARK(BM_OpenWithPassword)
    ->ArgNames({"alg", "entries"})
    ->Args({sc::StoredValue(sc::Algorithm::kAes256), 10000})
    ->Args({sc::StoredValue(sc::Algorithm::kAes128), 10000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
