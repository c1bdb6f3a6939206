// Archives from arbitrary bytes: header checks, directory reading, the walk back from the end and
// the directory scan through QueryArchiveInfo, then every data block the directory points to
// through DecodeBlock. A second run treats the input as one data block header and its payload.
//
// The content key slots come filled with the data key of the reference archives
// (tests/data/archive210), so no password derivation slows the target down and mutated reference
// archives get past the password check into the directory and block code.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/format/archive_file.h"
#include "engine/format/block_codec.h"
#include "engine/query_container.h"
#include "fuzz/scratch_folder.h"

namespace {

struct State {
    std::string path;
    sc::ContentKeySlots aes256;
    sc::ContentKeySlots aes128;
    sc::WorkBuffers buffers;

    State() {
        path = (sc::fuzz::Scratch() / "input.ivc").string();
        std::array<std::uint8_t, sc::kDataKeySize> key;
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
        if (sc::MakeContentKeys(sc::Algorithm::kAes128, key, aes128) != 0 ||
            sc::MakeContentKeys(sc::Algorithm::kAes256, key, aes256) != 0) {
            abort();
        }
    }
};

State& Fuzz() {
    static State state;
    return state;
}

void DecodeEntries(sc::OpenArchive& archive, const sc::ContentKeySlots& keys,
                   sc::WorkBuffers& buffers) {
    std::array<std::uint8_t, sc::kDataBlockHeaderSize> raw;
    std::uint32_t got = 0;
    for (const auto& [name, record] : archive.directory) {
        std::uint64_t position =
            static_cast<std::uint64_t>(record.offset) + sc::kEntryHeaderBlockSize;
        for (int blocks = 0; blocks < 64 && position + raw.size() <= archive.fileSize; ++blocks) {
            if (archive.file.Seek(static_cast<std::int32_t>(position), 0, nullptr) != 0) return;
            if (sc::ReadFully(archive.file, raw, got) != 0 || got != raw.size()) break;
            const sc::DataBlockHeader header = sc::UnpackDataBlockHeader(raw);
            if (header.block.magic != sc::kArchiveMagic || header.block.type != sc::kBlockData)
                break;
            if (header.block.payloadLength > sc::kChunkSize) break;
            const auto payload = buffers.input.span().first(header.block.payloadLength);
            if (sc::ReadFully(archive.file, payload, got) != 0 || got != payload.size()) break;
            std::span<const std::uint8_t> plain;
            (void)sc::DecodeBlock(header, payload, keys.decrypt, buffers, plain);
            position += raw.size() + header.block.payloadLength;
            if (header.plainLength < sc::kChunkSize) break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    State& state = Fuzz();
    FILE* file = std::fopen(state.path.c_str(), "wb");
    if (file == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
    std::fclose(file);

    for (sc::ContentKeySlots* cached : {&state.aes256, &state.aes128}) {
        sc::ContentKeySlots keys = *cached;  // filled: used as they are, never released here
        sc::ContainerInfo info;
        sc::ArchiveEntryMap entries;
        (void)sc::QueryArchiveInfo(state.path, "golden", keys, info, &entries);
        if (keys.encrypt != cached->encrypt || keys.decrypt != cached->decrypt) abort();

        sc::OpenArchive archive;
        if (sc::OpenArchiveFile(state.path, "golden", keys, archive) == 0) {
            if (archive.directory.size() != entries.size()) abort();
            DecodeEntries(archive, keys, state.buffers);
        }
    }

    // The input as one data block: a 76-byte header and whatever payload follows.
    if (size >= sc::kDataBlockHeaderSize) {
        const sc::DataBlockHeader header =
            sc::UnpackDataBlockHeader(std::span<const std::uint8_t, sc::kDataBlockHeaderSize>(
                data, sc::kDataBlockHeaderSize));
        const std::span<const std::uint8_t> payload(data + sc::kDataBlockHeaderSize,
                                                    size - sc::kDataBlockHeaderSize);
        std::span<const std::uint8_t> plain;
        if (sc::DecodeBlock(header, payload, state.aes256.decrypt, state.buffers, plain) == 0 &&
            plain.size() != header.plainLength) {
            abort();
        }
    }
    return 0;
}
