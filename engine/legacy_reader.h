#pragma once
// Read-only access to format-1 archives: their information and the extraction of all entries.
// Format-1 archives are never modified. The reader reports nothing to the error log; every
// failure is its status code alone.
//
// Extraction is confined to the target folder: entry names (Windows-1252, backslashes) are
// converted to relative Linux paths. The names of all entries are checked before anything is
// written: one absolute name, drive prefix, "." and ".." or empty component refuses the whole
// archive with DTWERR_SC_BAD_FILE. Missing subfolders are created below the target folder; a
// symbolic link on the way is never walked (DTWERR_SC_LINK_REFUSED for that entry). Each
// target is written to a temporary file beside it and renamed into place, so a failure never
// leaves a half-made file; a symbolic link at the target's place is replaced, never followed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_observer.h"
#include "engine/extract_report.h"
#include "platform/status.h"

namespace sc {

struct LegacyInfo {
    std::uint16_t version;
    std::uint16_t algorithm;
    std::uint32_t entryCount;
    char identifier[45];  // zero-terminated, at most 44 characters
    // The lowest reader version the archive and its entries ask for (0 when none is named):
    // the version to name when extraction refuses the archive with DTWERR_SC_VERSION.
    std::uint32_t readerVersion;
};

// Reads the container header (and the entry headers, for readerVersion, as far as they can be
// read). 0 with `out` filled; DTWERR_SC_BAD_FILE when the file cannot be opened or is not a
// format-1 container; DTWERR_SC_SEEK when an oversized header cannot be skipped.
[[nodiscard]] Status QueryLegacyArchiveInfo(const std::string& path, LegacyInfo& out);

// Extracts every entry into `targetFolder` (an existing folder). `password` is the archive
// password in the ANSI code page (null counts as empty). `message` (may be null) receives the
// target path of the entry being worked on, zero-padded and cut to messageSize - 1.
//
// Refusals of the whole archive, before anything is written: DTWERR_SC_BAD_FILE (not a
// format-1 container, an algorithm this reader lacks, an unsafe entry name, each of which is
// also recorded in `report`), DTWERR_SC_VERSION, DTWERR_SC_PASSWORD, DTWERR_SC_PATH or
// DTWERR_SC_ACCESS (the target folder cannot be opened), and the key derivation's failures.
//
// Otherwise an entry that fails is recorded in `report` (may be null) and the next one is
// tried. Per entry: DTWERR_SC_EXISTS (a target exists and `overwrite` is clear; nothing is
// written for it), DTWERR_SC_SELF_TARGET (the target is the archive being read),
// DTWERR_SC_CASE_CLASH (the target is a file this extraction made: the file system folds the
// two names into one), DTWERR_SC_LINK_REFUSED, the target's write failures, DTWERR_SC_VERSION,
// DTWERR_SC_CRYPT when the cipher fails, and damage: DTWERR_SC_DAMAGED (content longer than
// the header says: nothing is written), DTWERR_SC_HEADER_CHECKSUM (content hash differs),
// DTWERR_SC_COMPRESSION, DTWERR_SC_BAD_FILE. A header that cannot be read ends the walk
// through the archive: it is recorded as DTWERR_SC_BAD_FILE under that entry's name, or an
// empty name when even the name is unreadable, and what follows it is lost.
//
// `observer` (may be null) hears the target path of each entry (an Entry event) before work on
// it starts, with the share of stored data done; answering false stops there with
// DTWERR_SC_CANCELLED (the entries written so far stay, complete, and the report holds the
// failures until then). It is never asked a question.
//
// Returns 0 when every entry was written; the one failure's status when exactly one entry
// failed; else DTWERR_SC_DAMAGED when any failure was damage, DTWERR_SC_INCOMPLETE otherwise.
[[nodiscard]] Status ExtractLegacyArchive(const std::string& path, const char* password,
                                          const std::string& targetFolder, bool overwrite,
                                          char* message, std::size_t messageSize,
                                          ExtractReport* report = nullptr,
                                          EngineObserver* observer = nullptr);

// Decompresses one bzip2 stream into `out`, which ends up exactly originalSize bytes long and
// zero-filled past the end of the stream. Accepted when the stream ends or the buffer is full;
// any other outcome gives DTWERR_SC_COMPRESSION, an allocation failure DTWERR_SC_NO_MEMORY.
[[nodiscard]] Status DecompressLegacyStream(std::span<const std::uint8_t> data,
                                            std::uint32_t originalSize,
                                            std::vector<std::uint8_t>& out);

}  // namespace sc
