#pragma once
// Helpers for the archive format tests: a scratch folder, whole-file reads and writes, and a
// minimal archive writer made of CreateArchiveFile, entry blocks from EncodeBlock and
// WriteDirectory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/format/archive_file.h"
#include "engine/format/block_codec.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

namespace sc::test {

using Bytes = std::vector<std::uint8_t>;

// A scratch folder that names the files in it.
class ScratchDir : public TempFolder {
  public:
    std::string File(const std::string& name) const { return *this / name; }
};

inline constexpr auto& ReadAll = ReadBytes;
inline constexpr void (&WriteAllBytes)(const std::filesystem::path&,
                                       std::span<const std::uint8_t>) = WriteBytes;

struct TestFile {
    std::string name;  // stored form
    Bytes data;
    std::uint16_t dosDate = 0x5A21;
    std::uint16_t dosTime = 0x6000;
    std::uint32_t attributes = 0x20;
};

inline Status WriteBytes(fio::File& file, std::span<const std::uint8_t> bytes) {
    std::uint32_t written = 0;
    const Status status = file.Write(bytes, &written);
    return status != DTWERR_OK ? status : (written == bytes.size() ? 0 : DTWERR_FIO_DISK_FULL);
}

// Appends one entry (entry header block and data blocks) at the end of the file.
inline Status AppendEntry(fio::File& file, const TestFile& entry, bool compress,
                          const CipherKeyObject* encrypt, DirectoryRecord& record) {
    std::uint32_t offset = 0;
    if (file.Seek(0, fio::FIO_SEEK_END, &offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    std::array<std::uint8_t, kEntryHeaderBlockSize> head{};
    PackBlockHeader(EntryBlockHeader(), std::span(head).first<kBlockHeaderSize>());
    const auto initialBytes = std::span(head).subspan<kBlockHeaderSize, kRecordSize>();
    PackInitialRecord({entry.name, entry.dosDate, entry.dosTime, entry.attributes,
                       static_cast<std::uint32_t>(entry.data.size())},
                      initialBytes);
    if (Status s = CryptZeroIv(encrypt, initialBytes); s != DTWERR_OK) return s;
    if (Status s = WriteBytes(file, head); s != DTWERR_OK) return s;

    std::uint32_t stored = 0;
    std::size_t position = 0;
    for (;;) {
        const std::size_t n = std::min(kChunkSize, entry.data.size() - position);
        DataBlockHeader header;
        std::span<const std::uint8_t> payload;
        if (Status s = EncodeBlock(std::span(entry.data).subspan(position, n), compress, encrypt,
                                   EngineWorkBuffers(), header, payload);
            s != DTWERR_OK) {
            return s;
        }
        std::array<std::uint8_t, kDataBlockHeaderSize> raw;
        PackDataBlockHeader(header, raw);
        if (Status s = WriteBytes(file, raw); s != DTWERR_OK) return s;
        if (Status s = WriteBytes(file, payload); s != DTWERR_OK) return s;
        stored += header.paddedLength;
        position += n;
        if (n < kChunkSize) break;
    }
    record = DirectoryRecord{};
    record.name = entry.name;
    record.dosDate = entry.dosDate;
    record.dosTime = entry.dosTime;
    record.attributes = entry.attributes;
    record.size = static_cast<std::uint32_t>(entry.data.size());
    record.storedSize = stored;
    record.offset = offset;
    return DTWERR_OK;
}

// A complete archive: header, the entries in the given order, the directory.
inline Status WriteArchive(const std::string& path, const char* password, Algorithm algorithm,
                           bool compress, const std::vector<TestFile>& files, ContentKeySlots& keys,
                           std::uint32_t option = 0) {
    ArchiveHeader header;
    header.algorithm = static_cast<std::uint16_t>(StoredValue(algorithm));
    header.compression = compress ? 1 : 0;
    header.option = option;
    fio::File file;
    if (Status s = CreateArchiveFile(path, password, header, keys, file); s != DTWERR_OK) {
        return s;
    }
    Directory directory;
    for (const TestFile& entry : files) {
        DirectoryRecord record;
        if (Status s = AppendEntry(file, entry, compress, keys.encrypt, record); s != DTWERR_OK) {
            return s;
        }
        directory.insert_or_assign(entry.name, record);
    }
    if (Status s = WriteDirectory(file, directory, keys.encrypt); s != DTWERR_OK) return s;
    return file.Close();
}

// Header of an archive image, changed and written back with a matching checksum.
inline void RewriteHeader(Bytes& image, const std::function<void(ArchiveHeader&)>& change) {
    ArchiveHeader header =
        UnpackArchiveHeader(std::span(image).subspan<kHeaderOffset, kArchiveHeaderSize>());
    change(header);
    SetHeaderChecksum(header);
    PackArchiveHeader(header, std::span(image).subspan<kHeaderOffset, kArchiveHeaderSize>());
}

}  // namespace sc::test
