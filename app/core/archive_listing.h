#pragma once
// What --list shows of an archive: a table for people and a JSON document for scripts. Names are
// shown as paths below the archive (UTF-8, '/' between folders); the table shows control
// characters as '?', the JSON escapes them.
#include <string>
#include <vector>

#include "app/core/string_table.h"
#include "engine/archive_entry.h"
#include "engine/archive_format.h"

namespace sc::app {

// "YYYY-MM-DD HH:MM" of a DOS date and time (with `iso`: "YYYY-MM-DDTHH:MM:SS").
[[nodiscard]] std::string DosDateTimeText(std::uint16_t date, std::uint16_t time, bool iso);

// The algorithm's name ("AES-256"), or "unknown (N)" for a number no build writes.
[[nodiscard]] std::string AlgorithmText(std::uint16_t stored);

// One heading line, then one line per record: size, stored size, algorithm, compression, date,
// name (the name last: it may hold blanks).
[[nodiscard]] std::string ListingTable(const ContainerInfo& info,
                                       const std::vector<DirectoryRecord>& records,
                                       const StringTable& texts);

// {"archive": ..., "algorithm": ..., "compression": ..., "entries": [{"name", "size",
// "stored", "date"}...]}, one entry per line.
[[nodiscard]] std::string ListingJson(const std::string& archive, const ContainerInfo& info,
                                      const std::vector<DirectoryRecord>& records);

// `text` as a JSON string literal.
[[nodiscard]] std::string JsonString(std::string_view text);

}  // namespace sc::app
