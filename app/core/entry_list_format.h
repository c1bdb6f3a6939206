#pragma once
// What the window's file list and status bar show of the document's entries, without a toolkit:
// sizes in their exact and short forms, entry dates in the user's locale, the columns' split of
// an entry name, the sort comparisons of the four columns and the status bar's idle text.
//
// Locale: the thousands separator and the date form come from the environment (LC_ALL,
// LC_NUMERIC / LC_TIME, LANG), read once per process, whatever the program's global locale is.
#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/string_table.h"
#include "engine/archive_entry.h"

namespace sc::app {

// Columns of the list, in display order.
enum EntryColumn : int {
    kColumnFile = 0,  // name after the last '\' (the whole name when it has none)
    kColumnSize = 1,  // exact size
    kColumnDate = 2,  // date and time
    kColumnPath = 3,  // the name up to its last '\' (empty when it has none)
};
inline constexpr int kEntryColumnCount = 4;

// Status bar idle texts.
inline constexpr int kTextNoFiles = 61217;           // "No files in encrypted archive."
inline constexpr int kTextFilesSelected = 61233;     // "%d files selected (%s)."
inline constexpr int kTextFilesInArchive = 61234;    // "%d files in encrypted archive (%s)."
inline constexpr int kTextOneFileSelected = 61236;   // "1 file selected (%s)."
inline constexpr int kTextOneFileInArchive = 61237;  // "1 file in encrypted archive (%s)."

// Longest separator taken from a locale; a longer one counts as unreadable.
inline constexpr std::size_t kMaxSeparatorBytes = 10;

// The separator a locale's raw thousands-separator text stands for (`raw` in the locale's
// `codeset`, e.g. "UTF-8" or "ISO-8859-1"):
//   - null, not convertible to UTF-8, or longer than kMaxSeparatorBytes in UTF-8: ".";
//   - beginning with a space: none. Every space character counts, not only the ASCII one: the
//     no-break spaces U+00A0 and U+202F that French, Swedish and other locales use, and the
//     other spaces of Unicode's space-separator category. One rule for all of them keeps sizes
//     alike across locales that differ only in which space their data happens to carry;
//   - anything else (also an empty separator): the separator in UTF-8.
[[nodiscard]] std::string SeparatorFromLocaleData(const char* raw, std::string_view codeset);

// The separator of a named locale's LC_NUMERIC ("" = the environment's); "." when the locale
// cannot be loaded.
[[nodiscard]] std::string ThousandsSeparatorOfLocale(const char* localeName);

// The environment's separator, read at the first call and kept for the process.
[[nodiscard]] std::string ThousandsSeparator();

// The Size column: "999", "1,234", "1,234,567", "1,005,000,000" (with "," as `separator`);
// from 10^9 on four groups, the first holding everything above the millions, so 10^12 is
// "1000,000,000,000".
[[nodiscard]] std::string ExactSize(std::uint64_t size, std::string_view separator);

// The status bar: "%d MB" (rounded) above 1,048,576 bytes, else "%d KB" (rounded; 1 to 511
// bytes give "0 KB", 1,048,576 gives "1024 KB").
[[nodiscard]] std::string ShortSize(std::uint64_t size);

// The Date column: the DOS date and time as stored (no time-zone conversion) in the form "%x %X"
// of `timeLocale` (its LC_TIME; its LC_CTYPE names the codeset the text is converted from to
// UTF-8). A stamp that is no calendar date and time (month 0 or above 12, day 0 or past the
// month's end, hour above 23, minute above 59, seconds above 59), or a text that cannot be
// converted, is shown with the fields as stored, "YYYY-MM-DD hh:mm:ss", so that it is neither
// invented nor hidden.
[[nodiscard]] std::string FormatEntryDate(std::uint16_t dosDate, std::uint16_t dosTime,
                                          locale_t timeLocale);
// The same in the environment's LC_TIME (C when it cannot be loaded).
[[nodiscard]] std::string EntryDateText(std::uint16_t dosDate, std::uint16_t dosTime);

// The text the Date column sorts by: year field as stored, month, day, hour, minute and the
// seconds field (seconds / 2), as "%04d%02d%02d%02d%02d%02d".
[[nodiscard]] std::string EntryDateSortText(std::uint16_t dosDate, std::uint16_t dosTime);

// The File and Path columns of a stored entry name, as UTF-8 (see engine/entry_name.h).
struct EntryNameParts {
    std::string file;
    std::string folder;
};
[[nodiscard]] EntryNameParts SplitEntryName(std::string_view storedName);

// UTF-8 text with every character replaced by its simple case folding (the lower case of its
// upper case, by Unicode's tables), so that two names compare case-insensitively by their folded
// bytes: "É" and "é", "Σ", "σ" and "ς" are alike; "ß" and "SS" are not (that would take full
// folding, which changes lengths). Invalid UTF-8 bytes are kept as they are.
[[nodiscard]] std::string FoldCase(std::string_view utf8);

// The comparison a column sorts by ascending, -1, 0 or 1 (descending swaps -1 and 1):
//   File, Path: the column's UTF-8 texts compared by their FoldCase forms, code point by code
//   point; Size: unsigned 64-bit; Date: EntryDateSortText compared as text (which orders like
//   the date and then the time as stored). Entries are the document's map elements (name and
//   record); an unknown column compares equal.
[[nodiscard]] int CompareEntryColumn(int column, const ArchiveEntryMap::value_type& a,
                                     const ArchiveEntryMap::value_type& b);

// The status bar's idle text: the selected rows with their total size when any are selected,
// else the number of entries with the document's total size, or that there are none.
[[nodiscard]] std::string IdleStatusText(const StringTable& texts, std::size_t selectedRows,
                                         std::uint64_t selectedBytes, std::size_t entries,
                                         std::uint64_t totalBytes);

}  // namespace sc::app
