#include "app/core/entry_list_format.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::ScopedEnv;

const std::string kGermanModule = std::string(SC_TEST_DATA) + "/../../resources/sealcase0407.lng";
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// A locale for LC_TIME tests; null when it is not installed (scripts/deps.sh makes the three
// used here).
class TimeLocale {
  public:
    explicit TimeLocale(const char* name)
        : locale_(newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name, locale_t{})) {}
    ~TimeLocale() {
        if (locale_ != locale_t{}) freelocale(locale_);
    }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;
    locale_t Get() const { return locale_; }

  private:
    locale_t locale_;
};

bool Installed(const char* name) {
    const locale_t l = newlocale(LC_ALL_MASK, name, locale_t{});
    if (l == locale_t{}) return false;
    freelocale(l);
    return true;
}

std::uint16_t DosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
std::uint16_t DosTime(int hour, int minute, int seconds) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (seconds / 2));
}

ArchiveEntryMap::value_type Entry(const std::string& name, std::uint64_t size = 0,
                                  std::uint16_t date = 0, std::uint16_t time = 0) {
    ArchiveEntry e;
    e.size = size;
    e.dosDate = date;
    e.dosTime = time;
    return {name, e};
}

TEST(ExactSize, GroupsOfThreeWithTheSeparator) {
    struct Case {
        std::uint64_t size;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {0, ",", "0"},
        {999, ",", "999"},
        {1000, ",", "1,000"},
        {1005, ",", "1,005"},
        {999999, ",", "999,999"},
        {1000000, ",", "1,000,000"},
        {1234567, ",", "1,234,567"},
        {999999999, ",", "999,999,999"},
        {1000000000, ",", "1,000,000,000"},
        {1005000000, ",", "1,005,000,000"},
        {4294967296, ",", "4,294,967,296"},  // past 32 bits
        {999999999999, ",", "999,999,999,999"},
        // Four groups at most: the first takes everything above the millions.
        {1000000000000, ",", "1000,000,000,000"},
        {kMax64, ",", "18446744073,709,551,615"},
        {1234567, "", "1234567"},
        {1234567, ".", "1.234.567"},
        {1234567, "\xE2\x80\x99",
         "1\xE2\x80\x99"
         "234\xE2\x80\x99"
         "567"},
        {1002003, "<sep>", "1<sep>002<sep>003"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExactSize(c.size, c.separator), c.expected) << c.size << " '" << c.separator;
    }
}

TEST(ShortSize, KilobytesUpToOneMebibyteThenMegabytes) {
    struct Case {
        std::uint64_t size;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {1, "0 KB"},
        {511, "0 KB"},
        {512, "1 KB"},
        {1535, "1 KB"},
        {1536, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1024 KB"},
        {1048577, "1 MB"},
        {1572863, "1 MB"},
        {1572864, "2 MB"},
        {5ULL << 30, "5120 MB"},
        {(1ULL << 32) + 1, "4096 MB"},
        // Rounding without the sum wrapping around.
        {kMax64, "17592186044416 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortSize(c.size), c.expected) << c.size;
}

TEST(ThousandsSeparator, RulesOverTheLocaleData) {
    struct Case {
        const char* raw;
        const char* codeset;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "UTF-8", "."},  // unreadable
        {",", "UTF-8", ","},
        {".", "UTF-8", "."},
        {"'", "ANSI_X3.4-1968", "'"},
        {"", "UTF-8", ""},  // the locale has none
        {" ", "UTF-8", ""},
        {" x", "UTF-8", ""},  // begins with a space
        {"x ", "UTF-8", "x "},
        {"\xC2\xA0", "UTF-8", ""},      // no-break space
        {"\xE2\x80\xAF", "UTF-8", ""},  // narrow no-break space (fr_FR)
        {"\xE2\x80\x89", "UTF-8", ""},  // thin space
        {"\xE3\x80\x80", "UTF-8", ""},  // ideographic space
        {"\xA0", "ISO-8859-1", ""},     // no-break space in a Latin-1 locale
        {"\xB7", "ISO-8859-1", "\xC2\xB7"},
        {"\xE2\x80\x99", "UTF-8", "\xE2\x80\x99"},  // right single quotation mark (de_CH)
        {"0123456789", "UTF-8", "0123456789"},      // ten bytes fit
        {"0123456789A", "UTF-8", "."},              // eleven do not
        {"\xFF", "UTF-8", "."},                     // not text of the codeset
        {"\xE2\x80", "UTF-8", "."},                 // cut sequence
        {",", "NO-SUCH-CODESET", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeparatorFromLocaleData(c.raw, c.codeset), c.expected)
            << (c.raw != nullptr ? c.raw : "(null)") << " in " << c.codeset;
    }
}

TEST(ThousandsSeparator, ReadFromNamedLocales) {
    EXPECT_EQ(ThousandsSeparatorOfLocale("C"), "");
    EXPECT_EQ(ThousandsSeparatorOfLocale("xx_NOWHERE.UTF-8"), ".");
    struct Case {
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", ","}, {"de_DE.UTF-8", "."}, {"fr_FR.UTF-8", ""},  // U+202F
    };
    for (const Case& c : cases) {
        if (!Installed(c.locale)) GTEST_SKIP() << c.locale << " is not installed";
        EXPECT_EQ(ThousandsSeparatorOfLocale(c.locale), c.expected) << c.locale;
    }
}

// The environment's separator is read once: a later change of the environment does not change
// the list's sizes half-way.
TEST(ThousandsSeparator, EnvironmentReadOnce) {
    if (!Installed("de_DE.UTF-8") || !Installed("en_US.UTF-8")) {
        GTEST_SKIP() << "de_DE.UTF-8 and en_US.UTF-8 are needed";
    }
    ScopedEnv env;
    env.Unset("LC_ALL");
    env.Set("LANG", "en_US.UTF-8");
    env.Set("LC_NUMERIC", "de_DE.UTF-8");
    EXPECT_EQ(ThousandsSeparator(), ".");
    env.Set("LC_NUMERIC", "en_US.UTF-8");
    EXPECT_EQ(ThousandsSeparator(), ".");
    EXPECT_EQ(ExactSize(1234567, ThousandsSeparator()), "1.234.567");
}

TEST(EntryDate, LocaleFormsOfValidStamps) {
    ScopedEnv env;
    // The stamp is shown as stored, whatever the time zone.
    env.Set("TZ", "UTC-9");
    tzset();
    const std::uint16_t date = DosDate(2026, 12, 13);
    const std::uint16_t time = DosTime(17, 39, 14);
    const TimeLocale c("C");
    ASSERT_NE(c.Get(), locale_t{});
    EXPECT_EQ(FormatEntryDate(date, time, c.Get()), "12/13/26 17:39:14");
    EXPECT_EQ(FormatEntryDate(DosDate(1980, 1, 1), 0, c.Get()), "01/01/80 00:00:00");
    EXPECT_EQ(FormatEntryDate(DosDate(2107, 12, 31), DosTime(23, 59, 58), c.Get()),
              "12/31/07 23:59:58");
    EXPECT_EQ(FormatEntryDate(DosDate(2024, 2, 29), DosTime(12, 0, 0), c.Get()),
              "02/29/24 12:00:00");
    struct Case {
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "13.12.2026 17:39:14"},
        {"en_US.UTF-8", "12/13/2026 05:39:14 PM"},
        {"fr_FR.UTF-8", "13/12/2026 17:39:14"},
    };
    for (const Case& k : cases) {
        const TimeLocale l(k.locale);
        if (l.Get() == locale_t{}) GTEST_SKIP() << k.locale << " is not installed";
        EXPECT_EQ(FormatEntryDate(date, time, l.Get()), k.expected) << k.locale;
    }
    env.Unset("TZ");
    tzset();
}

TEST(EntryDate, StampsThatAreNoCalendarDateShowTheirFields) {
    const TimeLocale c("C");
    struct Case {
        std::uint16_t date;
        std::uint16_t time;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "1980-00-00 00:00:00"},
        {DosDate(2026, 0, 13), DosTime(8, 0, 0), "2026-00-13 08:00:00"},
        {DosDate(2026, 5, 0), DosTime(8, 0, 0), "2026-05-00 08:00:00"},
        {DosDate(2026, 13, 1), 0, "2026-13-01 00:00:00"},
        {DosDate(2025, 2, 29), 0, "2025-02-29 00:00:00"},  // not a leap year
        {DosDate(2026, 4, 31), 0, "2026-04-31 00:00:00"},
        {DosDate(2026, 1, 1), DosTime(24, 0, 0), "2026-01-01 24:00:00"},
        {DosDate(2026, 1, 1), DosTime(23, 60, 0), "2026-01-01 23:60:00"},
        {DosDate(2026, 1, 1), DosTime(23, 59, 60), "2026-01-01 23:59:60"},
        {0xFFFF, 0xFFFF, "2107-15-31 31:63:62"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(FormatEntryDate(k.date, k.time, c.Get()), k.expected) << k.date << " " << k.time;
    }
}

TEST(EntryDate, EnvironmentLocaleIsUsed) {
    if (!Installed("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ScopedEnv env;
    env.Unset("LC_ALL");
    env.Set("LC_TIME", "de_DE.UTF-8");
    EXPECT_EQ(EntryDateText(DosDate(2001, 2, 3), DosTime(4, 5, 6)), "03.02.2001 04:05:06");
}

TEST(EntryDate, SortTextHoldsTheStoredFields) {
    EXPECT_EQ(EntryDateSortText(DosDate(2026, 12, 13), DosTime(17, 39, 14)), "00461213173907");
    EXPECT_EQ(EntryDateSortText(0, 0), "00000000000000");
    EXPECT_EQ(EntryDateSortText(0xFFFF, 0xFFFF), "01271531316331");
}

TEST(EntryName, SplitIntoFileAndFolder) {
    struct Case {
        const char* stored;
        const char* file;
        const char* folder;
    };
    const Case cases[] = {
        {"a.txt", "a.txt", ""},
        {"dir\\a.txt", "a.txt", "dir"},
        {"dir\\sub\\a.txt", "a.txt", "dir\\sub"},
        {"caf\xE9\\men\xFC.txt", "men\xC3\xBC.txt", "caf\xC3\xA9"},  // Windows-1252
        {"\xEF\xBB\xBF\xD0\xBF\xD0\xB0\\\xD1\x84.txt", "\xD1\x84.txt", "\xD0\xBF\xD0\xB0"},
        {"dir\\", "", "dir"},
    };
    for (const Case& c : cases) {
        const EntryNameParts parts = SplitEntryName(c.stored);
        EXPECT_EQ(parts.file, c.file) << c.stored;
        EXPECT_EQ(parts.folder, c.folder) << c.stored;
    }
}

TEST(FoldCase, SimpleUnicodeFolding) {
    struct Case {
        const char* in;
        const char* expected;
    };
    const Case cases[] = {
        {"Report_2.DOC", "report_2.doc"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ -> été
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x82",       // Σοφίας
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x83"},      // σοφίασ
        {"\xD0\x96\xD0\xA3\xD0\x9A", "\xD0\xB6\xD1\x83\xD0\xBA"},  // ЖУК -> жук
        {"Stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e"},                         // ß stays
        {"\xE1\xBA\x9E", "\xC3\x9F"},  // ẞ -> ß
        {"\xC5\xBF", "s"},             // long s
        {"\xFF"
         "A\xC3",
         "\xFF"
         "a\xC3"},                                 // invalid bytes kept
        {"\xF0\x9F\x93\x84", "\xF0\x9F\x93\x84"},  // no case
    };
    for (const Case& c : cases) EXPECT_EQ(FoldCase(c.in), c.expected) << c.in;
}

TEST(CompareEntryColumn, FileAndPathIgnoreLetterCase) {
    struct Case {
        int column;
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {kColumnFile, "zeta\\apple.txt", "alpha\\Banana.txt", -1},  // the folder does not count
        {kColumnFile, "one\\Report.DOC", "two\\report.doc", 0},
        {kColumnFile, "Zebra", "apple", 1},  // not by byte values
        {kColumnFile, "abc", "abcd", -1},
        {kColumnFile, "_x", "a", -1},  // folded to lower case, as Unicode folds
        {kColumnFile,
         "\xC9"
         "clair",
         "\xE9"
         "clair",
         0},  // É and é in Windows-1252
        {kColumnFile, "\xEF\xBB\xBF\xCE\xA3\xCE\x9F\xCE\xA6",
         "\xEF\xBB\xBF\xCF\x83\xCE\xBF\xCF\x86", 0},  // ΣΟΦ and σοφ (stored as UTF-8)
        {kColumnFile, "\xEF\xBB\xBF\xD0\x91", "\xEF\xBB\xBF\xD0\xB0", 1},  // Б after а
        {kColumnPath, "Docs\\a", "docs\\b", 0},
        {kColumnPath, "a.txt", "x\\a.txt", -1},  // no folder first
        {kColumnPath, "B\\x", "a\\c\\x", 1},
        {kColumnPath, "a\\c\\x", "A\\C\\y", 0},
        {7, "a", "b", 0},
        {-1, "a", "b", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareEntryColumn(c.column, Entry(c.a), Entry(c.b)), c.expected)
            << c.column << ": " << c.a << " / " << c.b;
        EXPECT_EQ(CompareEntryColumn(c.column, Entry(c.b), Entry(c.a)), -c.expected)
            << c.column << ": " << c.b << " / " << c.a;
    }
}

TEST(CompareEntryColumn, SizesAsUnsigned64Bit) {
    struct Case {
        std::uint64_t a;
        std::uint64_t b;
        int expected;
    };
    const Case cases[] = {
        {0, 1, -1},
        {7, 7, 0},
        {1ULL << 32, (1ULL << 32) - 1, 1},  // not cut to 32 bits
        {1ULL << 63, 1ULL << 62, 1},        // not signed
        {kMax64, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareEntryColumn(kColumnSize, Entry("a", c.a), Entry("b", c.b)), c.expected)
            << c.a << " / " << c.b;
    }
}

TEST(CompareEntryColumn, DatesByTheirStoredFields) {
    struct Case {
        std::uint16_t dateA, timeA, dateB, timeB;
        int expected;
    };
    const std::uint16_t day = DosDate(2026, 12, 13);
    const Case cases[] = {
        {day, DosTime(10, 0, 0), day, DosTime(10, 0, 0), 0},
        {day, DosTime(10, 0, 0), day, DosTime(10, 0, 2), -1},
        {day, DosTime(23, 59, 58), DosDate(2026, 12, 14), 0, -1},  // the date comes first
        {DosDate(2027, 1, 1), 0, DosDate(2026, 12, 31), DosTime(23, 59, 58), 1},
        {DosDate(1980, 1, 1), 0, DosDate(2107, 1, 1), 0, -1},
        {DosDate(2026, 0, 1), 0, DosDate(2026, 1, 1), 0, -1},  // month 0 sorts first
        {DosDate(2026, 15, 31), 0, DosDate(2027, 1, 1), 0, -1},
        {day, DosTime(31, 63, 62), DosDate(2026, 12, 14), 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareEntryColumn(kColumnDate, Entry("a", 0, c.dateA, c.timeA),
                                     Entry("b", 0, c.dateB, c.timeB)),
                  c.expected)
            << c.dateA << " " << c.timeA << " / " << c.dateB << " " << c.timeB;
    }
}

TEST(IdleStatusText, SelectionFirstThenTheWholeArchive) {
    const StringTable english;
    StringTable german;
    ASSERT_TRUE(german.LoadModule(kGermanModule));
    struct Case {
        std::size_t selectedRows;
        std::uint64_t selectedBytes;
        std::size_t entries;
        std::uint64_t totalBytes;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "No files in encrypted archive."},
        {0, 0, 1, 511, "1 file in encrypted archive (0 KB)."},
        {0, 0, 1, 512, "1 file in encrypted archive (1 KB)."},
        {0, 0, 3, 3 * 1048576 + 5, "3 files in encrypted archive (3 MB)."},
        {0, 0, 100000, 1ULL << 40, "100000 files in encrypted archive (1048576 MB)."},
        {1, 0, 5, 9000, "1 file selected (0 KB)."},
        {1, 1048576, 5, 9000000, "1 file selected (1024 KB)."},
        {2, 1048577, 5, 9000000, "2 files selected (1 MB)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdleStatusText(english, c.selectedRows, c.selectedBytes, c.entries, c.totalBytes),
                  c.expected);
        // The German texts take the same arguments.
        const std::string text =
            IdleStatusText(german, c.selectedRows, c.selectedBytes, c.entries, c.totalBytes);
        EXPECT_NE(text, c.expected);
        if (c.selectedRows > 0 || c.entries > 0) {
            EXPECT_NE(text.find(ShortSize(c.selectedRows > 0 ? c.selectedBytes : c.totalBytes)),
                      std::string::npos)
                << text;
        }
    }
}

}  // namespace
}  // namespace sc::app
