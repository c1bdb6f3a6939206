#include "app/core/entry_list_format.h"

#include <iconv.h>
#include <langinfo.h>
#include <wctype.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/core/locale_handle.h"
#include "engine/entry_name.h"
#include "platform/codepage.h"

namespace sc::app {

namespace {

// The locale the environment names for a category (LC_ALL, the category's variable, LANG).
std::string EnvironmentLocale(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

std::string ToUtf8(const char* raw, std::string_view codeset, bool& ok) {
    ok = true;
    const std::string_view text(raw);
    if (codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8") {
        ok = codepage::IsValidUtf8(text);
        return std::string(text);
    }
    if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII") {
        for (const char c : text) ok = ok && static_cast<unsigned char>(c) < 0x80;
        return std::string(text);
    }
    const std::string from(codeset);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ok = false;
        return {};
    }
    std::string in(text);
    // Separators and date texts are short: a longer text fails (E2BIG) and counts as unreadable.
    std::array<char, 256> out{};
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
         inLeft == 0;
    iconv_close(cd);
    return ok ? std::string(out.data(), out.size() - outLeft) : std::string();
}

// The code point a UTF-8 sequence starts with, and its length; an invalid byte is returned as
// itself (length 1, code point above the Unicode range so that it is never folded).
char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07u;
    } else {
        return 0x110000u + b0;
    }
    if (i + static_cast<std::size_t>(more) >= s.size()) return 0x110000u + b0;
    for (int k = 1; k <= more; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0u) != 0x80u) return 0x110000u + b0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not characters.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0x110000u + b0;
    }
    length = static_cast<std::size_t>(more) + 1;
    return cp;
}

// Unicode's space separators (category Zs).
bool IsSpace(char32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Case mapping tables independent of the user's locale (C.UTF-8 carries Unicode's; where it
// is missing only ASCII letters fold).
locale_t CaseLocale() {
    static const LocaleHandle handle(LC_CTYPE_MASK, "C.UTF-8");
    return handle.Get();
}

struct DosStamp {
    int year;  // field as stored (years since 1980)
    int month;
    int day;
    int hour;
    int minute;
    int seconds2;  // seconds / 2
};

DosStamp Unpack(std::uint16_t dosDate, std::uint16_t dosTime) {
    return {dosDate >> 9,  (dosDate >> 5) & 0x0F, dosDate & 0x1F,
            dosTime >> 11, (dosTime >> 5) & 0x3F, dosTime & 0x1F};
}

// Splits at the last '\' of the UTF-8 form of the name.
std::size_t LastSeparator(std::string_view utf8) {
    return utf8.rfind('\\');
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

std::string SeparatorFromLocaleData(const char* raw, std::string_view codeset) {
    if (raw == nullptr) return ".";
    bool ok = false;
    std::string separator = ToUtf8(raw, codeset, ok);
    if (!ok || separator.size() > kMaxSeparatorBytes) return ".";
    if (!separator.empty()) {
        std::size_t length = 0;
        if (IsSpace(DecodeUtf8(separator, 0, length))) return {};
    }
    return separator;
}

std::string ThousandsSeparatorOfLocale(const char* localeName) {
    const std::string name = *localeName != '\0' ? localeName : EnvironmentLocale("LC_NUMERIC");
    // CODESET belongs to LC_CTYPE: taken from the same locale, it is the numeric texts' own.
    const LocaleHandle numeric(LC_NUMERIC_MASK | LC_CTYPE_MASK, name.c_str());
    if (numeric.Get() == locale_t{}) return ".";
    const char* codeset = nl_langinfo_l(CODESET, numeric.Get());
    return SeparatorFromLocaleData(nl_langinfo_l(THOUSEP, numeric.Get()),
                                   codeset != nullptr ? codeset : "");
}

std::string ThousandsSeparator() {
    static const std::string separator = ThousandsSeparatorOfLocale("");
    return separator;
}

std::string ExactSize(std::uint64_t size, std::string_view separator) {
    constexpr std::uint64_t kThousand = 1000;
    const std::string sep(separator);
    char buffer[96];
    if (size < kThousand) {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(size));
    } else if (size < kThousand * kThousand) {
        std::snprintf(buffer, sizeof buffer, "%llu%s%03llu",
                      static_cast<unsigned long long>(size / kThousand), sep.c_str(),
                      static_cast<unsigned long long>(size % kThousand));
    } else if (size < kThousand * kThousand * kThousand) {
        std::snprintf(buffer, sizeof buffer, "%llu%s%03llu%s%03llu",
                      static_cast<unsigned long long>(size / (kThousand * kThousand)), sep.c_str(),
                      static_cast<unsigned long long>(size / kThousand % kThousand), sep.c_str(),
                      static_cast<unsigned long long>(size % kThousand));
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu%s%03llu%s%03llu%s%03llu",
                      static_cast<unsigned long long>(size / (kThousand * kThousand * kThousand)),
                      sep.c_str(),
                      static_cast<unsigned long long>(size / (kThousand * kThousand) % kThousand),
                      sep.c_str(), static_cast<unsigned long long>(size / kThousand % kThousand),
                      sep.c_str(), static_cast<unsigned long long>(size % kThousand));
    }
    return buffer;
}

std::string ShortSize(std::uint64_t size) {
    constexpr std::uint64_t kMiB = 1048576;
    char buffer[32];
    if (size > kMiB) {
        // (size + 512 KiB) / 1 MiB without the sum overflowing near the top of the range.
        const std::uint64_t mb = size / kMiB + (size % kMiB >= kMiB / 2 ? 1 : 0);
        std::snprintf(buffer, sizeof buffer, "%llu MB", static_cast<unsigned long long>(mb));
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu KB",
                      static_cast<unsigned long long>((size + 512) / 1024));
    }
    return buffer;
}

std::string FormatEntryDate(std::uint16_t dosDate, std::uint16_t dosTime, locale_t timeLocale) {
    const DosStamp s = Unpack(dosDate, dosTime);
    const std::chrono::year_month_day day{std::chrono::year(1980 + s.year),
                                          std::chrono::month(static_cast<unsigned>(s.month)),
                                          std::chrono::day(static_cast<unsigned>(s.day))};
    char buffer[128];
    if (!day.ok() || s.hour > 23 || s.minute > 59 || s.seconds2 > 29) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + s.year,
                      s.month, s.day, s.hour, s.minute, s.seconds2 * 2);
        return buffer;
    }
    std::tm tm{};
    tm.tm_year = 1980 + s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.seconds2 * 2;
    // Some locales' date forms name the weekday.
    const std::chrono::sys_days days{day};
    tm.tm_wday = static_cast<int>(std::chrono::weekday(days).c_encoding());
    tm.tm_yday = static_cast<int>(
        (days - std::chrono::sys_days{day.year() / std::chrono::January / 1}).count());
    tm.tm_isdst = -1;
    if (timeLocale == locale_t{}) {
        const std::size_t n = std::strftime(buffer, sizeof buffer, "%x %X", &tm);
        return std::string(buffer, n);
    }
    const std::size_t n = strftime_l(buffer, sizeof buffer, "%x %X", &tm, timeLocale);
    buffer[n] = '\0';
    const char* codeset = nl_langinfo_l(CODESET, timeLocale);
    bool ok = false;
    std::string text = ToUtf8(buffer, codeset != nullptr ? codeset : "", ok);
    if (ok) return text;
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + s.year, s.month,
                  s.day, s.hour, s.minute, s.seconds2 * 2);
    return buffer;
}

std::string EntryDateText(std::uint16_t dosDate, std::uint16_t dosTime) {
    static const LocaleHandle environment(LC_TIME_MASK | LC_CTYPE_MASK,
                                          EnvironmentLocale("LC_TIME").c_str());
    static const LocaleHandle fallback(LC_TIME_MASK, "C");
    const locale_t locale = environment.Get() != locale_t{} ? environment.Get() : fallback.Get();
    return FormatEntryDate(dosDate, dosTime, locale);
}

std::string EntryDateSortText(std::uint16_t dosDate, std::uint16_t dosTime) {
    const DosStamp s = Unpack(dosDate, dosTime);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", s.year, s.month, s.day, s.hour,
                  s.minute, s.seconds2);
    return buffer;
}

EntryNameParts SplitEntryName(std::string_view storedName) {
    std::string utf8 = EntryNameToUtf8(storedName);
    const std::size_t cut = LastSeparator(utf8);
    if (cut == std::string::npos) return {std::move(utf8), {}};
    return {utf8.substr(cut + 1), utf8.substr(0, cut)};
}

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const locale_t locale = CaseLocale();
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        std::size_t length = 0;
        const char32_t cp = DecodeUtf8(utf8, i, length);
        if (cp > 0x10FFFF || locale == locale_t{}) {
            out.append(utf8.substr(i, length));
        } else {
            const auto upper = towupper_l(static_cast<wint_t>(cp), locale);
            codepage::AppendUtf8(out, static_cast<char32_t>(towlower_l(upper, locale)));
        }
        i += length;
    }
    return out;
}

int CompareEntryColumn(int column, const ArchiveEntryMap::value_type& a,
                       const ArchiveEntryMap::value_type& b) {
    switch (column) {
        case kColumnFile:
            return Sign(FoldCase(SplitEntryName(a.first).file)
                            .compare(FoldCase(SplitEntryName(b.first).file)));
        case kColumnPath:
            return Sign(FoldCase(SplitEntryName(a.first).folder)
                            .compare(FoldCase(SplitEntryName(b.first).folder)));
        case kColumnSize:
            return (a.second.size > b.second.size) - (a.second.size < b.second.size);
        case kColumnDate:
            // Digits only: the text comparison needs no case folding.
            return Sign(EntryDateSortText(a.second.dosDate, a.second.dosTime)
                            .compare(EntryDateSortText(b.second.dosDate, b.second.dosTime)));
        default:
            return 0;
    }
}

std::string IdleStatusText(const StringTable& texts, std::size_t selectedRows,
                           std::uint64_t selectedBytes, std::size_t entries,
                           std::uint64_t totalBytes) {
    if (selectedRows == 1) return texts.Format(kTextOneFileSelected, ShortSize(selectedBytes));
    if (selectedRows > 1) {
        return texts.Format(kTextFilesSelected, selectedRows, ShortSize(selectedBytes));
    }
    if (entries == 1) return texts.Format(kTextOneFileInArchive, ShortSize(totalBytes));
    if (entries > 1) return texts.Format(kTextFilesInArchive, entries, ShortSize(totalBytes));
    return texts.Text(kTextNoFiles);
}

}  // namespace sc::app
