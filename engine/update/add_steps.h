#pragma once
// The steps of appending one file to an archive as an entry, shared by the plain add (one chunk
// at a time on the calling thread) and the pipelined one: what the entry takes from its source,
// the entry header block, a data block written within the format's 32-bit limits, the entry
// header rewritten when the source changed size while it was read, and the directory record.
// Failures are reported under function "SCiAddFileToArchive".
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "crypto/cipher.h"
#include "engine/archive_format.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// What an entry takes from its source file; a failing query leaves its fields 0.
struct SourceFacts {
    std::uint32_t size = 0;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    std::uint32_t attributes = 0;
};
[[nodiscard]] SourceFacts QuerySource(const char* path);

using EntryHeaderBlock = std::array<std::uint8_t, kEntryHeaderBlockSize>;

// The entry header block of `name` with the record encrypted under `encrypt`, `size` as the
// entry size. 0 or 4510 (not reported).
[[nodiscard]] Status MakeEntryHeaderBlock(const std::string& name, const SourceFacts& facts,
                                          std::uint32_t size, const CipherKeyObject* encrypt,
                                          EntryHeaderBlock& out);

// Appends the entry header block at the end of the archive; `offset` receives where it begins.
// 4517 (not reported) when the end cannot be found; 4514 ("Write error to file %s", line 145)
// when the write fails, the archive then being cut back to `offset`.
[[nodiscard]] Status WriteEntryHeaderBlock(fio::File& archive, const EntryHeaderBlock& block,
                                           const std::string& display, std::uint32_t& offset);

// Writes one data block at the current position. `position` is the end of the entry so far and
// advances by the block; `entrySize` is the entry's plain bytes including this block's. 4539
// when either leaves 32 bits (line 167); 4514 when a write fails (line 264 for the header, 273
// for the payload). The caller cuts the archive back.
[[nodiscard]] Status WriteDataBlock(fio::File& archive, const DataBlockHeader& block,
                                    std::span<const std::uint8_t> payload, std::uint64_t entrySize,
                                    std::uint64_t& position, const std::string& display,
                                    const char* source);

// When the bytes read (`entrySize`) differ from the size measured before, rewrites the entry
// header block at `offset` with them, as a directory rebuilt from the blocks relies on it, and
// goes back to the end. 0 or 4514 (line 145, the archive cut back to `offset`).
[[nodiscard]] Status FixEntryHeaderBlock(fio::File& archive, std::uint32_t offset,
                                         const std::string& name, const SourceFacts& facts,
                                         std::uint64_t entrySize, const CipherKeyObject* encrypt,
                                         const std::string& display);

// The directory record of a complete entry (entry size = the bytes read).
[[nodiscard]] DirectoryRecord EntryRecord(const std::string& name, const SourceFacts& facts,
                                          std::uint64_t entrySize, std::uint32_t storedSize,
                                          std::uint32_t offset);

// Reports of the add's own failures.
void ReportEntryEncryptFailure();                                         // 4510, line 253
void ReportSourceOpenFailure(const char* source);                         // 4516, line 152
void ReportSourceReadFailure(Status status, const std::string& display);  // line 161

// Ends an unfinished entry: nothing of it stays in the archive.
void CutBack(fio::File& archive, std::uint32_t offset) noexcept;

}  // namespace sc
