// Block encode/decode throughput on 512 KiB chunks, opening an archive with 10,000 directory
// records (keys cached, so only the file work and the record decryption count), and the cost of
// the two password derivations.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/archive_keys.h"
#include "engine/format/archive_file.h"
#include "engine/format/block_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Chunk(bool compressible) {
    Bytes data(sc::kChunkSize);
    std::mt19937 generator(42);
    if (compressible) {
        static const char kWords[][8] = {"archive", "entry", "chunk", "block", "key", "name "};
        std::size_t i = 0;
        while (i < data.size()) {
            const char* word = kWords[generator() % 6];
            for (const char* p = word; *p != 0 && i < data.size(); ++p) data[i++] = *p;
            if (i < data.size()) data[i++] = ' ';
        }
    } else {
        for (auto& b : data) b = static_cast<std::uint8_t>(generator());
    }
    return data;
}

struct Keys {
    sc::ScopedKeySlots slots;
    Keys() {
        std::array<std::uint8_t, sc::kDataKeySize> key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3);
        if (sc::MakeContentKeys(sc::Algorithm::kAes256, key, slots.slots) != 0) std::abort();
    }
};

void BM_EncodeBlock(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    const Bytes chunk = Chunk(compressible);
    Keys keys;
    sc::WorkBuffers buffers;
    for (auto _ : state) {
        sc::DataBlockHeader header;
        std::span<const std::uint8_t> payload;
        if (sc::EncodeBlock(chunk, true, keys.slots.slots.encrypt, buffers, header, payload) != 0) {
            state.SkipWithError("encode failed");
        }
        benchmark::DoNotOptimize(payload.data());
        state.counters["payload"] = static_cast<double>(payload.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
    state.SetLabel(compressible ? "compressible" : "random");
}
BENCHMARK(BM_EncodeBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DecodeBlock(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    const Bytes chunk = Chunk(compressible);
    Keys keys;
    sc::WorkBuffers buffers;
    sc::DataBlockHeader header;
    std::span<const std::uint8_t> encoded;
    if (sc::EncodeBlock(chunk, true, keys.slots.slots.encrypt, buffers, header, encoded) != 0) {
        state.SkipWithError("encode failed");
        return;
    }
    const Bytes payload(encoded.begin(), encoded.end());
    for (auto _ : state) {
        std::span<const std::uint8_t> plain;
        if (sc::DecodeBlock(header, payload, keys.slots.slots.decrypt, buffers, plain) != 0) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
    state.SetLabel(compressible ? "compressible" : "random");
}
BENCHMARK(BM_DecodeBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_OpenArchive(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("archive_format_bench_" + std::to_string(::getpid()) + ".ivc"))
                                 .string();
    std::filesystem::remove(path);
    sc::ScopedKeySlots keys;
    {
        sc::ArchiveHeader header;
        header.algorithm = static_cast<std::uint16_t>(sc::StoredValue(sc::Algorithm::kAes256));
        sc::fio::File file;
        if (sc::CreateArchiveFile(path, "bench", header, keys.slots, file) != 0) {
            state.SkipWithError("create failed");
            return;
        }
        sc::Directory directory;
        for (std::size_t i = 0; i < count; ++i) {
            sc::DirectoryRecord record;
            record.name = "folder\\file" + std::to_string(i) + ".dat";
            record.size = static_cast<std::uint32_t>(i);
            record.offset = sc::kDataStart;
            directory.emplace(record.name, record);
        }
        if (sc::WriteDirectory(file, directory, keys.slots.encrypt) != 0) {
            state.SkipWithError("directory failed");
            return;
        }
    }
    for (auto _ : state) {
        sc::OpenArchive archive;
        if (sc::OpenArchiveFile(path, "bench", keys.slots, archive) != 0 ||
            archive.directory.size() != count) {
            state.SkipWithError("open failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    std::filesystem::remove(path);
}
BENCHMARK(BM_OpenArchive)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DerivePasswordKey(benchmark::State& state) {
    const sc::Algorithm algorithm =
        sc::AlgorithmFromStored(static_cast<int>(state.range(0))).value();
    const std::array<std::uint8_t, 16> iv{};
    for (auto _ : state) {
        std::array<std::uint8_t, 32> key;
        int length = 0;
        if (sc::DerivePasswordKey(algorithm, "a password", iv, sc::kIterationFactor, key, length) !=
            0) {
            state.SkipWithError("derivation failed");
        }
        benchmark::DoNotOptimize(key.data());
    }
    state.SetLabel(algorithm == sc::Algorithm::kAes128 ? "AES-128 (SHA-1 stretch)"
                                                       : "AES-256 (SHA-512, 30000)");
}
BENCHMARK(BM_DerivePasswordKey)
    ->Arg(sc::StoredValue(sc::Algorithm::kAes128))
    ->Arg(sc::StoredValue(sc::Algorithm::kAes256))
    ->Unit(benchmark::kMillisecond);

}  // namespace
