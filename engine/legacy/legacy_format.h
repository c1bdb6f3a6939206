#pragma once
// On-disk records of format-1 archives: a 128-byte banner, the container header, then for each
// entry an entry header followed by its stored data. All integers are little-endian; the
// records are unpacked field by field.
#include <cstddef>
#include <cstdint>
#include <span>

namespace sc::legacy {

inline constexpr std::size_t kBannerSize = 128;
inline constexpr std::size_t kContainerHeaderSize = 80;
inline constexpr std::size_t kEntryHeaderSize = 592;
inline constexpr std::size_t kNameFieldSize = 260;
inline constexpr std::size_t kIdentifierFieldSize = 44;
inline constexpr std::size_t kCheckValueSize = 16;
inline constexpr std::size_t kContentHashSize = 16;

inline constexpr std::uint16_t kContainerRecordType = 16;
inline constexpr std::uint16_t kEntryRecordType = 48;

// Format versions below this one are format 1; the newer layout starts at it.
inline constexpr std::uint16_t kFirstModernVersion = 200;
// From this version on the key and IV derivations are stretched by the iteration factor.
inline constexpr std::uint16_t kStretchedVersion = 110;
// The newest format-1 version this reader understands.
inline constexpr std::uint32_t kReaderVersion = 110;

struct ContainerHeader {
    std::uint16_t recordType = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t version = 0;
    std::uint8_t checkValue[kCheckValueSize] = {};
    std::uint16_t algorithm = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t iterationFactor = 0;
    std::uint32_t minReaderVersion = 0;
    char identifier[kIdentifierFieldSize] = {};  // not necessarily terminated
};

struct EntryHeader {
    std::uint16_t recordType = 0;
    std::uint16_t headerLength = 0;
    std::uint32_t storedSize = 0;
    char name[kNameFieldSize] = {};  // Windows-1252, backslashes; not necessarily terminated
    std::uint8_t contentHash[kContentHashSize] = {};  // MD5 of the original content
    std::uint32_t attributes = 0;
    std::uint64_t lastWriteTime = 0;  // FILETIME
    std::uint32_t compressed = 0;
    std::uint32_t minReaderVersion = 0;
    std::uint32_t originalSize = 0;
};

ContainerHeader UnpackContainerHeader(std::span<const std::uint8_t, kContainerHeaderSize> bytes);
EntryHeader UnpackEntryHeader(std::span<const std::uint8_t, kEntryHeaderSize> bytes);

}  // namespace sc::legacy
