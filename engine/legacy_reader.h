#pragma once
// Read-only access to format-1 archives: their information and the extraction of all entries.
// Format-1 archives are never modified. The reader reports nothing to the error log; every
// failure is its status code alone.
//
// Extraction is confined to the target folder: entry names (Windows-1252, backslashes) are
// converted to relative Linux paths, and absolute names, drive prefixes, "." and ".." or empty
// components, and names leading through a symbolic link are refused with DTWERR_SC_BAD_FILE
// before anything of that entry is written. Missing subfolders are created below the target
// folder. Each target is written to a temporary file beside it and renamed into place, so a
// failure never leaves a half-made file; a symbolic link at the target's place is replaced,
// never followed. Entries written before a failure stay on disk.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/extract_report.h"
#include "platform/status.h"

namespace sc {

struct LegacyInfo {
    std::uint16_t version;
    std::uint16_t algorithm;
    std::uint32_t entryCount;
    char identifier[45];  // zero-terminated, at most 44 characters
};

// Reads the container header. 0 with `out` filled; DTWERR_SC_BAD_FILE when the file cannot be
// opened or is not a format-1 container; DTWERR_SC_SEEK when an oversized header cannot be
// skipped.
[[nodiscard]] Status KCQueryContainerInfo(const std::string& path, LegacyInfo& out);

// Extracts every entry into `targetFolder` (an existing folder). `password` is the archive
// password in the ANSI code page (null counts as empty). Without `overwrite` an existing target
// (of any kind) gives DTWERR_SC_EXISTS and nothing is written for it. `message` (may be null)
// receives the target path of the entry being worked on, zero-padded and cut to messageSize - 1.
// Returns 0 when all entries are written, else the status of the first failure.
[[nodiscard]] Status KCExtractContainer(const std::string& path, const char* password,
                                        const std::string& targetFolder, bool overwrite,
                                        char* message, std::size_t messageSize,
                                        ExtractReport* report = nullptr);

// Decompresses one bzip2 stream into `out`, which ends up exactly originalSize bytes long and
// zero-filled past the end of the stream. Accepted when the stream ends or the buffer is full;
// any other outcome gives DTWERR_SC_COMPRESSION, an allocation failure DTWERR_SC_NO_MEMORY.
[[nodiscard]] Status KCCompress(std::span<const std::uint8_t> data, std::uint32_t originalSize,
                                std::vector<std::uint8_t>& out);

}  // namespace sc
