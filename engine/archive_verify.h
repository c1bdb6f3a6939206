#pragma once
// Looking into an archive without extracting it: the directory with the stored sizes, and a
// check that decrypts and decodes every block of every entry while writing nothing.
#include <string>
#include <vector>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "engine/extract_report.h"
#include "platform/status.h"

namespace sc {

// The archive's directory records in name order (also records whose names differ only by
// case), with `info` filled as QueryArchiveInfo fills it. 0, or the failures of
// QueryArchiveInfo (DTWERR_SC_LEGACY for a format-1 archive, whose directory this cannot give).
// The key slots stay filled on success.
[[nodiscard]] Status ListArchiveRecords(const std::string& path, const char* password,
                                        ContentKeySlots& keys, ContainerInfo& info,
                                        std::vector<DirectoryRecord>& records);

// Reads every entry as an extraction would (entry header, each data block decrypted,
// decompressed and counted against the entry size) and writes nothing. `report` (when given) is
// cleared and receives every entry that failed, in name order, and whether the directory had to
// be rebuilt or held names that differ only by case. The observer sees the phases and the
// bytes of the entries; answering false cancels.
// Result, first match: DTWERR_SC_CANCELLED; DTWERR_SC_IN_USE (another process is updating the
// archive); opening failures as OpenArchiveFile gives them (DTWERR_SC_PASSWORD,
// DTWERR_SC_LEGACY for a format-1 archive, ...); DTWERR_SC_NO_MEMORY; DTWERR_SC_DAMAGED when
// anything in the report is wrong; 0 when every entry reads back whole.
[[nodiscard]] Status VerifyArchive(const std::string& path, const char* password,
                                   ContentKeySlots& keys, EngineObserver* observer,
                                   ExtractReport* report = nullptr);

}  // namespace sc
