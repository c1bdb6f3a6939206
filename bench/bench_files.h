#pragma once
// Helpers of the archive benchmarks: random source files and operation items.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/archive_entry.h"

namespace sc::bench {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// Random bytes: stored blocks, so the content does not change the cost.
inline void WriteRandomFile(const std::filesystem::path& path, std::uint64_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint64_t> piece(kMiB / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t done = 0; done < size; done += kMiB) {
        for (auto& word : piece) word = generator();
        out.write(reinterpret_cast<const char*>(piece.data()),
                  static_cast<std::streamsize>(std::min(kMiB, size - done)));
    }
}

// Adds `source` to `operations` as new entry `name`.
inline void AddNew(ArchiveEntryMap& operations, const std::string& name,
                   const std::filesystem::path& source, std::uint64_t size) {
    ArchiveEntry& item = operations[name];
    item.status = ENTRY_NEW;
    item.source = source.string();
    item.size = size;
}

}  // namespace sc::bench
