#pragma once
// The progress line of an operation on a terminal and the summary line after it, as text.
//
// A step that counts bytes shows them done and in all, the rate and the time left (both once a
// second has passed and something is done), then the file being worked on, shortened from the
// front to what the line leaves. When the terminal is narrow the file goes first, then rate and
// time; what is left is cut. A step that counts no bytes shows its percentage and action. The
// line is at most `columns - 1` wide, so that the cursor never wraps; every control character
// of a name is shown as '?'. Widths count code points, a fair stand-in for terminal columns of
// ordinary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/string_table.h"

namespace sc::app {

// Texts of the terminal's progress and of an interrupted run.
inline constexpr int kTextCancelledLine = 61470;  // "Cancelled."
inline constexpr int kTextSummaryOne = 61471;     // one file, bytes, time
inline constexpr int kTextSummaryMany = 61472;    // files, bytes, time
inline constexpr int kTextTimeLeft = 61473;       // "%s left"

struct ProgressFigures {
    int permille = 0;              // of the whole operation
    std::uint64_t bytesDone = 0;   //
    std::uint64_t bytesTotal = 0;  // 0: the step counts no bytes
    std::uint64_t elapsedMs = 0;   // since the operation began
    std::string_view file;         // what is being worked on; empty: `action` is shown
    std::string_view action;       // the step's own words
};

// "512 B", "1.5 KiB", "12.3 MiB", "1.0 GiB" (binary multiples, one decimal).
[[nodiscard]] std::string FormatBytes(std::uint64_t bytes);
// "0.4 s" below a minute, else "1:05" or "1:02:03".
[[nodiscard]] std::string FormatElapsed(std::uint64_t ms);
// Whole seconds as "0:04", "12:30" or "1:02:03".
[[nodiscard]] std::string FormatClock(std::uint64_t seconds);

[[nodiscard]] std::string ProgressLine(const ProgressFigures& figures, std::size_t columns,
                                       const StringTable& texts);
// "Done: 3 files, 1.2 MiB in 0.4 s."
[[nodiscard]] std::string SummaryLine(std::size_t files, std::uint64_t bytes,
                                      std::uint64_t elapsedMs, const StringTable& texts);

}  // namespace sc::app
