#include "engine/legacy/legacy_format.h"

#include <cstring>

#include "platform/byte_order.h"

namespace sc::legacy {

ContainerHeader UnpackContainerHeader(std::span<const std::uint8_t, kContainerHeaderSize> bytes) {
    const std::uint8_t* p = bytes.data();
    ContainerHeader h;
    h.recordType = LoadLe16(p + 0);
    h.headerLength = LoadLe16(p + 2);
    h.version = LoadLe16(p + 4);
    std::memcpy(h.checkValue, p + 6, kCheckValueSize);
    h.algorithm = LoadLe16(p + 22);
    h.entryCount = LoadLe32(p + 24);
    h.iterationFactor = LoadLe32(p + 28);
    h.minReaderVersion = LoadLe32(p + 32);
    std::memcpy(h.identifier, p + 36, kIdentifierFieldSize);
    return h;
}

EntryHeader UnpackEntryHeader(std::span<const std::uint8_t, kEntryHeaderSize> bytes) {
    const std::uint8_t* p = bytes.data();
    EntryHeader h;
    h.recordType = LoadLe16(p + 0);
    h.headerLength = LoadLe16(p + 2);
    h.storedSize = LoadLe32(p + 8);
    std::memcpy(h.name, p + 12, kNameFieldSize);
    std::memcpy(h.contentHash, p + 532, kContentHashSize);
    h.attributes = LoadLe32(p + 548);
    h.lastWriteTime = LoadLe64(p + 552);
    h.compressed = LoadLe32(p + 560);
    h.minReaderVersion = LoadLe32(p + 564);
    h.originalSize = LoadLe32(p + 572);
    return h;
}

}  // namespace sc::legacy
