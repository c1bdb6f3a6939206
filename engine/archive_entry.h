#pragma once
// The operation list shared by the archive document and the engine: one ArchiveEntry per file,
// keyed by its name in the archive and ordered like the archive's directory. The engine reads
// the list as its operation list and fills lists of the same type with an archive's entries.
#include <cstdint>
#include <map>
#include <string>

#include "engine/archive_format.h"

namespace sc {

enum EntryStatus : int {
    ENTRY_STORED = 0,    // in the archive, unchanged
    ENTRY_NEW = 1,       // file to add
    ENTRY_REMOVED = 2,   // entry to remove
    ENTRY_SELECTED = 3,  // entry chosen for extraction
    ENTRY_REPLACE = 4,   // entry to replace by a newer file of the same name
};

struct ArchiveEntry {
    int status = ENTRY_STORED;
    std::string source;         // Linux path of the file on disk (UTF-8); empty when stored
    std::uint64_t size = 0;     // source size (new, replace) or entry size (the others)
    std::uint32_t oldSize = 0;  // ENTRY_REPLACE: size of the stored entry it replaces
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    std::uint32_t attributes = 0;  // attribute byte of the file layer
};

// Key: the name in the archive (Windows-1252 bytes, or BOM-prefixed UTF-8; see entry_name.h).
using ArchiveEntryMap = std::map<std::string, ArchiveEntry, EntryNameLess>;

// What QueryArchiveInfo tells about an archive.
struct ContainerInfo {
    std::uint16_t version = 0;
    std::uint16_t algorithm = 0;
    std::uint32_t compression = 0;
    std::uint32_t option = 0;
    char identifier[26] = {};
};

}  // namespace sc
