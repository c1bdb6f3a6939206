#pragma once
// Layout of an encrypted archive (format 210): constants, the fixed records, their explicit
// little-endian packing, the order of entry names and the bad-file diagnostics.
//
//   offset 0    banner block (128 bytes, not checked by readers)
//   offset 128  archive header (164 bytes, SHA-1 checksum over its first 160 bytes)
//   offset 292  blocks: per entry an entry header block (328) and its data blocks (76 + m)
//   end         directory: header (24), n encrypted records (304 each), header (24)
//
// Records are plain values; Pack* writes every byte of its output (reserved bytes as zero
// unless the record keeps them), Unpack* reads them back. Names are byte strings (Windows-1252
// or BOM-prefixed UTF-8, see entry_name.h) of at most 259 bytes, zero-padded to 260 on disk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/cipher.h"
#include "platform/byte_order.h"
#include "platform/status.h"

namespace sc {

inline constexpr std::uint32_t kArchiveMagic = 0x11400345;  // 289407813

inline constexpr std::size_t kBannerSize = 128;
inline constexpr std::string_view kBannerText =
    "Ironvault Sealedchamber\r\nContainer format 2004 Dravens Tessaris\r\n\r\nENCRYPTED FILE.\r\n";
inline constexpr std::uint8_t kBannerEof = 0x1A;  // follows the text, then zeros

inline constexpr std::uint32_t kHeaderOffset = 128;
inline constexpr std::size_t kArchiveHeaderSize = 164;
inline constexpr std::size_t kHeaderChecksumSpan = 160;  // bytes covered by the checksum
inline constexpr std::uint32_t kDataStart = 292;         // first block of an archive

inline constexpr std::size_t kBlockHeaderSize = 24;
inline constexpr std::size_t kEntryHeaderBlockSize = 328;  // block header + encrypted record
inline constexpr std::size_t kDataBlockHeaderSize = 76;
inline constexpr std::size_t kDataBlockTailSize = kDataBlockHeaderSize - kBlockHeaderSize;  // 52
inline constexpr std::size_t kRecordSize = 304;  // initial record and directory record

inline constexpr std::size_t kChunkSize = 524288;         // plain bytes per data block, at most
inline constexpr std::size_t kOutputBufferSize = 540672;  // bzip2's worst case on one chunk

inline constexpr std::size_t kNameFieldSize = 260;
inline constexpr std::size_t kMaxNameLength = 259;

// Archive header values.
inline constexpr std::uint16_t kHeaderType = 16;
inline constexpr std::uint16_t kFormatVersion = 210;
inline constexpr std::uint16_t kFormatVersionAes128 = 200;  // writer version of AES-128 archives
inline constexpr std::uint16_t kLegacyVersionLimit = 200;   // format version below: format 1
inline constexpr std::uint32_t kIterationFactor = 2000;

// Block header values.
inline constexpr std::uint16_t kBlockEntry = 32;
inline constexpr std::uint16_t kBlockData = 48;
inline constexpr std::uint16_t kBlockDirectory = 64;
inline constexpr std::uint16_t kBlockVersion = 200;  // entry and data blocks, AES-128 directories
inline constexpr std::uint16_t kBlockVersion210 = 210;  // directory headers of AES-256 archives

inline constexpr std::uint32_t kCompressionStored = 0;
inline constexpr std::uint32_t kCompressionBzip2 = 1;

// The 164-byte archive header. Reserved areas are kept as read so that a header rewritten in
// place differs only in the fields that were changed.
struct ArchiveHeader {
    std::uint16_t type = kHeaderType;
    std::uint16_t length = static_cast<std::uint16_t>(kArchiveHeaderSize);
    std::uint16_t formatVersion = kFormatVersion;
    std::uint16_t reserved6 = 0;
    std::uint32_t reserved8 = 0;
    std::uint32_t magic = kArchiveMagic;
    std::array<std::uint8_t, 8> reserved16{};
    std::uint32_t option = 0;
    std::array<std::uint8_t, 16> checkValue{};  // password check value
    std::array<std::uint8_t, 32> wrappedKey{};  // data key under the password key
    std::uint16_t algorithm = 0;                // 14 or 15
    std::uint16_t reserved78 = 0;
    std::uint32_t compression = kCompressionBzip2;
    std::uint32_t reserved84 = 0;
    std::uint32_t iterationFactor = kIterationFactor;
    std::uint32_t writerVersion = kFormatVersion;
    std::array<char, 26> identifier{};         // text, never interpreted
    std::array<std::uint8_t, 16> keyWrapIv{};  // also the salt of the AES-128 derivation
    std::array<std::uint8_t, 22> reserved138{};
    std::array<std::uint8_t, 4> checksum{};  // first 4 bytes of SHA-1(bytes 0..159)
};

void PackArchiveHeader(const ArchiveHeader& header,
                       std::span<std::uint8_t, kArchiveHeaderSize> out);
[[nodiscard]] ArchiveHeader UnpackArchiveHeader(
    std::span<const std::uint8_t, kArchiveHeaderSize> in);

// The checksum the header's current fields call for.
[[nodiscard]] std::array<std::uint8_t, 4> ComputeHeaderChecksum(const ArchiveHeader& header);
inline void SetHeaderChecksum(ArchiveHeader& header) {
    header.checksum = ComputeHeaderChecksum(header);
}
[[nodiscard]] inline bool HeaderChecksumMatches(const ArchiveHeader& header) {
    return ComputeHeaderChecksum(header) == header.checksum;
}

// The 128-byte banner block.
[[nodiscard]] std::array<std::uint8_t, kBannerSize> MakeBanner();

// Block header (24 bytes) at the start of every block.
struct BlockHeader {
    std::uint16_t type = 0;
    std::uint16_t length = 0;  // fixed part including these 24 bytes
    std::uint16_t version = kBlockVersion;
    std::uint16_t reserved6 = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t magic = kArchiveMagic;
    std::array<std::uint8_t, 8> reserved16{};
};

void PackBlockHeader(const BlockHeader& header, std::span<std::uint8_t, kBlockHeaderSize> out);
[[nodiscard]] BlockHeader UnpackBlockHeader(std::span<const std::uint8_t, kBlockHeaderSize> in);

// Header of an entry header block: type 32, length 328, version 200, payload 0.
[[nodiscard]] BlockHeader EntryBlockHeader();
// Directory header (leading and trailing): type 64, length 24, payload 304 x count; version
// 200 for AES-128 archives and 210 otherwise (also when no algorithm is known).
[[nodiscard]] BlockHeader DirectoryBlockHeader(std::optional<Algorithm> algorithm,
                                               std::uint32_t count);

// Data block header (76 bytes). block.payloadLength == paddedLength.
struct DataBlockHeader {
    BlockHeader block;
    std::uint32_t compression = kCompressionStored;  // 0 stored, 1 bzip2
    std::uint32_t plainLength = 0;                   // n
    std::uint32_t paddedLength = 0;                  // m, a multiple of 16
    std::array<std::uint8_t, 16> checksum{};         // first 16 bytes of SHA-1 of the n bytes
    std::array<std::uint8_t, 24> reserved{};
};

void PackDataBlockHeader(const DataBlockHeader& header,
                         std::span<std::uint8_t, kDataBlockHeaderSize> out);
[[nodiscard]] DataBlockHeader UnpackDataBlockHeader(
    std::span<const std::uint8_t, kDataBlockHeaderSize> in);
// For readers that read the 24-byte block header first and the remaining 52 bytes after it.
[[nodiscard]] DataBlockHeader UnpackDataBlockHeader(
    const BlockHeader& block, std::span<const std::uint8_t, kDataBlockTailSize> tail);

// Plaintext of the record inside an entry header block (304 bytes).
struct InitialRecord {
    std::string name;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
};

// Plaintext of a directory record (304 bytes).
struct DirectoryRecord {
    std::uint32_t magic = kArchiveMagic;
    std::string name;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;        // entry size (bytes of the source file)
    std::uint32_t storedSize = 0;  // sum of the payload lengths of the entry's data blocks
    std::uint32_t offset = 0;      // file offset of the entry header block
};

// Names longer than 259 bytes are cut to 259 (the field always ends with a zero byte).
void PackInitialRecord(const InitialRecord& record, std::span<std::uint8_t, kRecordSize> out);
// The name is read up to its first zero byte, at most 259 bytes.
[[nodiscard]] InitialRecord UnpackInitialRecord(std::span<const std::uint8_t, kRecordSize> in);
void PackDirectoryRecord(const DirectoryRecord& record, std::span<std::uint8_t, kRecordSize> out);
[[nodiscard]] DirectoryRecord UnpackDirectoryRecord(std::span<const std::uint8_t, kRecordSize> in);

// Entry names are compared byte by byte (unsigned) after turning a-z into A-Z; a name that is
// a prefix of another comes first. Returns -1, 0 or 1. Only ASCII letters fold: "é" and "É"
// are different names.
[[nodiscard]] int CompareEntryNames(std::string_view a, std::string_view b) noexcept;

struct EntryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return CompareEntryNames(a, b) < 0;
    }
};

// An archive's directory in memory, in name order.
using Directory = std::map<std::string, DirectoryRecord, EntryNameLess>;

// Number rounded up to a multiple of 16 (the cipher block).
[[nodiscard]] constexpr std::uint32_t PadToBlock(std::uint32_t n) noexcept {
    return (n + 15u) & ~15u;
}

// Bad-file diagnostics on standard output, pairs of value found / value expected.
// The "util" forms belong to opening and reading an archive, the others to extraction:
//   "DTWERR_SC_BAD_FILE util line %d, %ul/%ul\n"
//   "DTWERR_SC_BAD_FILE util line %d, %ul/%ul, %ul/%ul, %ul/%ul\n"
//   "DTWERR_SC_BAD_FILE line %d, %ul/%ul\n"
//   "DTWERR_SC_BAD_FILE line %d, %ul/%ul, %ul/%ul\n"
void BadFileUtil(int line, std::uint32_t found, std::uint32_t expected);
void BadFileUtil(int line, std::uint32_t found1, std::uint32_t expected1, std::uint32_t found2,
                 std::uint32_t expected2, std::uint32_t found3, std::uint32_t expected3);
void BadFile(int line, std::uint32_t found, std::uint32_t expected);
void BadFile(int line, std::uint32_t found1, std::uint32_t expected1, std::uint32_t found2,
             std::uint32_t expected2);

// Module text of the engine's log records.
inline constexpr char kModuleArchive[] = "SCARCHIVE";

}  // namespace sc
