#pragma once
// Names of entries in an archive, and the Linux relative paths they stand for.
//
// Stored form: a byte string of at most 259 bytes, components separated by a backslash.
// The bytes are Windows-1252 text when every character of the name has a Windows-1252 byte;
// otherwise they are the three bytes EF BB BF (the UTF-8 byte-order mark) followed by the
// name's UTF-8 bytes. Reading a stored name: if it starts with EF BB BF and the rest is valid
// UTF-8, the rest is the name in UTF-8; every other name is Windows-1252. (A Windows-1252 name
// that starts with the three characters "ï»¿" is therefore read as UTF-8 when what follows is
// valid UTF-8; such a name cannot be stored as Windows-1252 and is written with the mark.)
//
// Linux form: UTF-8, components separated by '/', relative.
//
// Safety: a name is unsafe, and refused with DTWERR_SC_BAD_FILE, when it is empty or longer
// than 259 bytes, holds a zero byte, is absolute (starts with '\' or '/'), starts with a drive
// prefix ("C:"), or has an empty, "." or ".." component. Both '\' and '/' separate components
// in a stored name, so a name cannot climb out of the target folder with either. Extraction
// checks every stored name before it writes anything for the entry.
#include <string>
#include <string_view>

#include "platform/status.h"

namespace sc {

// Linux relative path -> stored name. DTWERR_SC_BAD_FILE for an unsafe path, a path that is
// not valid UTF-8, a component holding a backslash, or a stored form above 259 bytes.
[[nodiscard]] Status EntryNameFromPath(std::string_view relativePath, std::string& name);

// Stored name -> Linux relative path. DTWERR_SC_BAD_FILE for an unsafe name.
[[nodiscard]] Status EntryNameToPath(std::string_view name, std::string& relativePath);

// 0, or DTWERR_SC_BAD_FILE for an unsafe stored name.
[[nodiscard]] Status CheckEntryName(std::string_view name);

// The name as UTF-8 text with its backslashes, for display and progress texts. Never fails.
[[nodiscard]] std::string EntryNameToUtf8(std::string_view name);

// The stored form of a UTF-8 name that keeps its backslashes (no safety check): Windows-1252
// when possible, else BOM + UTF-8. False when `utf8` is not valid UTF-8 (`name` is then empty).
[[nodiscard]] bool EntryNameFromUtf8(std::string_view utf8, std::string& name);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace sc
