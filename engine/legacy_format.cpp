#include "engine/legacy_format.h"

#include <cstring>

namespace sc::legacy {
namespace {

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

}  // namespace

ContainerHeader UnpackContainerHeader(std::span<const std::uint8_t, kContainerHeaderSize> bytes) {
    const std::uint8_t* p = bytes.data();
    ContainerHeader h;
    h.recordType = U16(p + 0);
    h.headerLength = U16(p + 2);
    h.version = U16(p + 4);
    std::memcpy(h.checkValue, p + 6, kCheckValueSize);
    h.algorithm = U16(p + 22);
    h.entryCount = U32(p + 24);
    h.iterationFactor = U32(p + 28);
    h.minReaderVersion = U32(p + 32);
    std::memcpy(h.identifier, p + 36, kIdentifierFieldSize);
    return h;
}

EntryHeader UnpackEntryHeader(std::span<const std::uint8_t, kEntryHeaderSize> bytes) {
    const std::uint8_t* p = bytes.data();
    EntryHeader h;
    h.recordType = U16(p + 0);
    h.headerLength = U16(p + 2);
    h.storedSize = U32(p + 8);
    std::memcpy(h.name, p + 12, kNameFieldSize);
    std::memcpy(h.contentHash, p + 532, kContentHashSize);
    h.attributes = U32(p + 548);
    h.lastWriteTime = U64(p + 552);
    h.compressed = U32(p + 560);
    h.minReaderVersion = U32(p + 564);
    h.originalSize = U32(p + 572);
    return h;
}

}  // namespace sc::legacy
