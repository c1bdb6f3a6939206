// Stub files from arbitrary bytes: the payload checks must never read outside the file, and
// whatever they accept must survive a payload replacement: the result is a valid stub again
// whose payload is the new archive byte for byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "sfx/payload_section.h"

namespace {

namespace fs = std::filesystem;
using sc::fuzz::Scratch;

void Write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<std::uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path stub = Scratch() / "stub";
    const fs::path archive = Scratch() / "archive";
    const fs::path target = Scratch() / "target";
    Write(stub, data, size);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (sc::sfx::LocatePayload(stub.string(), offset, length) != sc::DTWERR_OK) return 0;
    if (offset + length > size || length == 0) abort();

    // A new payload whose size differs from the old one by an odd amount.
    const std::size_t newSize = static_cast<std::size_t>((length * 3 + 5) % 4099 + 1);
    std::vector<std::uint8_t> payload(newSize);
    for (std::size_t i = 0; i < newSize; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + size);
    Write(archive, payload.data(), payload.size());
    if (sc::sfx::ReplacePayload(stub.string(), archive.string(), target.string()) != sc::DTWERR_OK)
        abort();
    sc::sfx::PayloadLocation location;
    if (sc::sfx::CheckStub(target.string(), location) != sc::DTWERR_OK) abort();
    const std::vector<std::uint8_t> out = Read(target);
    if (location.size != newSize || location.offset + newSize > out.size()) abort();
    for (std::size_t i = 0; i < newSize; ++i) {
        if (out[location.offset + i] != payload[i]) abort();
    }
    std::error_code ignored;
    fs::remove(target, ignored);
    return 0;
}
