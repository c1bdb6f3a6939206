#include "app/cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>

namespace sc::app {
namespace {

// A file needs this many columns (with "...") to be worth showing at all.
constexpr std::size_t kMinFileColumns = 8;
constexpr char kEllipsis[] = "...";

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t Width(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += IsContinuationByte(c) ? 0 : 1;
    return n;
}

// The first `width` code points of `s`.
std::string_view Head(std::string_view s, std::size_t width) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (IsContinuationByte(s[i])) continue;
        if (seen++ == width) return s.substr(0, i);
    }
    return s;
}

// The last `width` code points of `s`.
std::string_view Tail(std::string_view s, std::size_t width) {
    if (width == 0) return {};
    std::size_t seen = 0;
    std::size_t i = s.size();
    while (i > 0) {
        --i;
        if (IsContinuationByte(s[i])) continue;
        if (++seen == width) break;
    }
    return s.substr(i);
}

// `text` in `room` columns: whole, or "..." and its end.
std::string Shortened(std::string_view text, std::size_t room) {
    if (Width(text) <= room) return std::string(text);
    if (room <= 3) return std::string(Head(kEllipsis, room));
    return kEllipsis + std::string(Tail(text, room - 3));
}

std::string Percent(int permille) {
    permille = permille < 0 ? 0 : (permille > 1000 ? 1000 : permille);
    return std::to_string(permille / 10) + "%";
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // 1023.95 would print as "1024.0": step up before that.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string FormatClock(std::uint64_t seconds) {
    char text[48];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

std::string FormatElapsed(std::uint64_t ms) {
    // Tenths, rounded; 59.96 s and more counts as the minute it rounds to.
    const std::uint64_t tenths = (ms + 50) / 100;
    if (tenths >= 600) return FormatClock((ms + 500) / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%llu s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string ProgressLine(const ProgressFigures& figures, std::size_t columns,
                         const StringTable& texts) {
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    const std::string file = PrintableText(figures.file, false);
    const std::string percent = Percent(figures.permille);
    if (figures.bytesTotal == 0 || file.empty()) {
        // The step's action in what the percentage leaves.
        const std::string action = PrintableText(figures.action, false);
        const std::string head = percent + " ";
        if (Width(head) + Width(action) <= room) return head + action;
        if (room > Width(head) + 3) return head + Shortened(action, room - Width(head));
        return std::string(Head(head, room));
    }
    const std::string amounts =
        percent + " " + FormatBytes(figures.bytesDone) + "/" + FormatBytes(figures.bytesTotal);
    std::string timing;
    if (figures.elapsedMs >= 1000 && figures.bytesDone > 0) {
        const std::uint64_t done = figures.bytesDone;
        const std::uint64_t left = figures.bytesTotal > done ? figures.bytesTotal - done : 0;
        const double rate =
            static_cast<double>(done) * 1000.0 / static_cast<double>(figures.elapsedMs);
        const auto secondsLeft = static_cast<std::uint64_t>(static_cast<double>(left) / rate + 0.5);
        timing = "  " + FormatBytes(static_cast<std::uint64_t>(rate)) + "/s  " +
                 texts.Format(kTextTimeLeft, FormatClock(secondsLeft));
    }
    // Widest first: the file where it gets enough room, then without it, then without the
    // rate and time.
    const std::string head = amounts + timing;
    const std::size_t used = Width(head) + 2;
    if (used + std::min(kMinFileColumns, Width(file)) <= room) {
        return head + "  " + Shortened(file, room - used);
    }
    if (Width(head) <= room) return head;
    return std::string(Head(amounts, room));
}

std::string SummaryLine(std::size_t files, std::uint64_t bytes, std::uint64_t elapsedMs,
                        const StringTable& texts) {
    if (files == 1)
        return texts.Format(kTextSummaryOne, FormatBytes(bytes), FormatElapsed(elapsedMs));
    return texts.Format(kTextSummaryMany, static_cast<long long>(files), FormatBytes(bytes),
                        FormatElapsed(elapsedMs));
}

}  // namespace sc::app
