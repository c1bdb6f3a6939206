#include "platform/format_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sc {
namespace {

// Every case formats under both rule sets: the full printf set of the program and the plain
// %s/%d set of the self-extractor, which leaves any other '%' as it is.
TEST(FormatPrintf, FullAndPlainRules) {
    const struct {
        const char* format;
        std::vector<FormatArg> args;
        std::string printf;
        std::string plain;
    } cases[] = {
        {"File: %s", {"a b.txt"}, "File: a b.txt", "File: a b.txt"},
        {"The file %s already exists.",
         {"a.txt"},
         "The file a.txt already exists.",
         "The file a.txt already exists."},
        {"Overall progress: %d %%", {42}, "Overall progress: 42 %", "Overall progress: 42 %"},
        // Text for an integer directive is shown as it is.
        {"Overall progress: %d %%", {"42"}, "Overall progress: 42 %", "Overall progress: 42 %"},
        {"%s / %d", {12, "text"}, "12 / text", "12 / text"},
        {"%d.%02d", {2, 5}, "2.05", "2.%02d"},
        {"%d.%02d", {2, 10}, "2.10", "2.%02d"},
        {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]", "[%5s|%-5s]"},
        {"%.3s", {"abcdef"}, "abc", "%.3s"},
        {"%x %X %#x %u", {255, 255, 255, -1}, "ff FF 0xff 4294967295", "%x %X %#x %u"},
        {"%+d % d %05d %-4d|", {7, 7, -42, 3}, "+7  7 -0042 3   |", "%+d % d %05d %-4d|"},
        {"%c%c", {'o', "k"}, "ok", "%c%c"},
        // Missing arguments format as nothing, surplus ones are ignored.
        {"%s and %s", {"one"}, "one and ", "one and "},
        {"plain", {"unused", 1}, "plain", "plain"},
        // Not a directive: shown as it is ("% s" is one under the full rules).
        {"100%", {}, "100%", "100%"},
        {"%n%q", {1}, "%n%q", "%n%q"},
        {"100% sure %x", {}, "100ure ", "100% sure %x"},
        // Arguments are never formats, and their bytes are copied unchanged.
        {"%s", {"%s%n%d"}, "%s%n%d", "%s%n%d"},
        {"%s", {"a\x1b[31m\nb"}, "a\x1b[31m\nb", "a\x1b[31m\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPrintf(c.format, c.args), c.printf) << c.format;
        EXPECT_EQ(FormatPrintf(c.format, c.args, kPlainRules), c.plain) << c.format;
    }
}

TEST(FormatPrintf, CutAtLimitOnCharacterBoundary) {
    // 'e' followed by 2-byte characters: byte 10 falls inside a character.
    const std::string arg = "e\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4";
    const FormatArg args[] = {arg};
    EXPECT_EQ(FormatPrintf("%s", args, kPrintfRules, 10), "e\u00e4\u00e4\u00e4\u00e4");
    EXPECT_EQ(FormatPrintf("%s", args, kPlainRules, 9), "e\u00e4\u00e4\u00e4\u00e4");
    EXPECT_EQ(FormatPrintf("%s", args), arg);  // no limit
    // A width beyond the largest one counts as the largest.
    EXPECT_EQ(FormatPrintf("%99999s", args).size(), kMaxFormatWidth);
}

TEST(ConversionDirectives, UnderEachRuleSet) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        std::optional<V> printf;
        std::optional<V> plain;
    } cases[] = {
        {"File %s, %d %%", V{"%s", "%d"}, V{"%s", "%d"}},
        {"%d.%02d", V{"%d", "%02d"}, std::nullopt},
        {"no placeholders", V{}, V{}},
        {"%x", V{"%x"}, std::nullopt},
        {"%n", std::nullopt, std::nullopt},
        {"50%", std::nullopt, std::nullopt},
        {"%ls", std::nullopt, std::nullopt},
        {"%*d", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConversionDirectives(c.text), c.printf) << c.text;
        EXPECT_EQ(ConversionDirectives(c.text, kPlainRules), c.plain) << c.text;
    }
}

}  // namespace
}  // namespace sc
