#pragma once
// Information about an archive and, optionally, the list of its entries.
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "platform/status.h"

namespace sc {

// Opens the archive (keys from the slots, or derived from the password into them), fills `info`
// and, when `entries` is given, adds one ENTRY_STORED item per directory record (name, size,
// DOS date and time, attributes; no source path). 0 or a status code:
//   4518 the path names nothing;
//   4540 another process is updating the archive (it holds the archive lock);
//   4532 a format-1 archive: `info` comes from the format-1 reader and its status is returned;
//   any failure of OpenArchiveFile: `info` receives the identifier and, as version, the writer
//   version of the header when the header could be read.
// The file is closed again in every case; the key slots stay filled on success.
[[nodiscard]] Status QueryArchiveInfo(const std::string& path, const char* password,
                                      ContentKeySlots& keys, ContainerInfo& info,
                                      ArchiveEntryMap* entries = nullptr);

}  // namespace sc
