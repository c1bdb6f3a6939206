#pragma once
// Extracting entries of an archive into a target folder.
//
// Entry names become relative paths below the target folder (entry_name.h). The names of all
// selected entries are checked before anything is written: one unsafe name (absolute, drive
// prefix, "." / ".." or empty components) and nothing is extracted. Targets are written to a
// temporary file and renamed into place (extract_target.h), so a failed entry leaves no partial
// file. An entry that cannot be extracted (a symbolic link on its way, a target that is the
// archive itself or a file an earlier entry made, damage, no room, a target that cannot be
// made) is recorded in the ExtractReport and the extraction goes on with the next entry.
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "engine/extract_report.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// Extracts the entries that `selection` marks ENTRY_SELECTED (all entries when it is null) into
// `targetFolder`, which is made when missing. `overwriteAll` (in/out): when nonzero existing
// targets are replaced without asking; the answer "yes to all" sets it. Without an observer
// existing targets are replaced; with one and `overwriteAll` 0 each is asked about, and the
// extraction waits for the entries before to be written first (a caller that never asks passes
// a nonzero `overwriteAll`). Format-1 archives go to the format-1 reader.
// While it reads, the archive is locked against updates by our other processes.
//
// `report` (when given) is cleared and then receives every entry that did not arrive (in the
// order met), every entry skipped by the answer "no", and whether the directory had to be
// rebuilt or held two names that differ only by case. Before a successful return the target's
// file system is synced, so that the caller may then remove the archive.
//
// Result, first match:
//   DTWERR_SC_CANCELLED  cancelled (entries finished before stay);
//   DTWERR_SC_IN_USE     another process is updating the archive; nothing was extracted;
//   opening failures     as OpenArchiveFile gives them; nothing was extracted;
//   DTWERR_SC_DAMAGED    the directory was rebuilt by scanning or held names that differ only by
//                        case (what could be recovered was extracted), or several entries failed
//                        and one of them for damage (report.Damaged());
//   the entry's status   exactly one entry failed and nothing else is wrong (for instance
//                        DTWERR_SC_BAD_FILE for an unsafe name or damaged blocks,
//                        DTWERR_SC_LINK_REFUSED, DTWERR_SC_SELF_TARGET, DTWERR_SC_CASE_CLASH,
//                        DTWERR_FIO_DISK_FULL);
//   DTWERR_SC_INCOMPLETE several entries failed, none for damage;
//   the sync's status    the extracted files could not be flushed;
//   0                    every selected entry arrived or was skipped by the answer "no".
[[nodiscard]] Status ExtractArchive(const std::string& archivePath, const char* password,
                                    ContentKeySlots& keys, const std::string& targetFolder,
                                    int& overwriteAll, const ArchiveEntryMap* selection,
                                    EngineObserver* observer, ExtractReport* report = nullptr);

}  // namespace sc
