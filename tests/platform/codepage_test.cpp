#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace sc::codepage {
namespace {

struct Mapping {
    unsigned char byte;
    const char* utf8;
};

// The whole 0x80..0x9F block, where Windows-1252 differs from Latin-1, plus Latin-1 samples.
constexpr Mapping kMappings[] = {
    {0x80, "\u20AC"}, {0x81, "\u0081"}, {0x82, "\u201A"}, {0x83, "\u0192"}, {0x84, "\u201E"},
    {0x85, "\u2026"}, {0x86, "\u2020"}, {0x87, "\u2021"}, {0x88, "\u02C6"}, {0x89, "\u2030"},
    {0x8A, "\u0160"}, {0x8B, "\u2039"}, {0x8C, "\u0152"}, {0x8D, "\u008D"}, {0x8E, "\u017D"},
    {0x8F, "\u008F"}, {0x90, "\u0090"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201C"},
    {0x94, "\u201D"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"}, {0x98, "\u02DC"},
    {0x99, "\u2122"}, {0x9A, "\u0161"}, {0x9B, "\u203A"}, {0x9C, "\u0153"}, {0x9D, "\u009D"},
    {0x9E, "\u017E"}, {0x9F, "\u0178"}, {0x41, "A"},      {0xA0, "\u00A0"}, {0xC4, "\u00C4"},
    {0xE9, "\u00E9"}, {0xFF, "\u00FF"},
};

TEST(Codepage, TableMapsEachWay) {
    for (const auto& m : kMappings) {
        SCOPED_TRACE(m.byte);
        const std::string ansi(1, static_cast<char>(m.byte));
        EXPECT_EQ(AnsiToUtf8(ansi), m.utf8);
        std::string back;
        EXPECT_TRUE(Utf8ToAnsi(m.utf8, back));
        EXPECT_EQ(back, ansi);
        std::u16string wide;
        ASSERT_TRUE(Utf8ToUtf16(m.utf8, wide));
        EXPECT_EQ(AnsiToUtf16(ansi), wide);
    }
}

TEST(Codepage, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    std::string back;
    ASSERT_TRUE(Utf8ToAnsi(utf8, back));
    EXPECT_EQ(back, all);

    const std::u16string wide = AnsiToUtf16(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);
    std::u16string wide2;
    ASSERT_TRUE(Utf8ToUtf16(utf8, wide2));
    EXPECT_EQ(wide2, wide);
}

TEST(Codepage, UnrepresentableCharactersBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    const Case cases[] = {
        {"a\u0080b", "a?b"},           // C1 control that 1252 uses for another character
        {"\u0100x\u20AC", "?x\x80"},   // Latin Extended-A not in 1252; euro is
        {"\u4E2D\u6587", "??"},        // one '?' per character, not per byte
        {"\U0001F600!", "?!"},         // supplementary plane
        {"\xC3", "?"},                 // truncated
        {"\xC0\xAF", "??"},            // overlong
        {"\xED\xA0\x80z", "???z"},     // encoded surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xE2\x82", "?"},             // truncated three-byte form: one sequence
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out;
        EXPECT_FALSE(Utf8ToAnsi(c.utf8, out));
        EXPECT_EQ(out, c.ansi);
    }
}

TEST(Codepage, Utf8Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\u00E9\u20AC\U0010FFFF", true},
        {std::string("nul\0inside", 10), true},
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xED\xBF\xBF", false},      // surrogate
        {"\xF5\x80\x80\x80", false},  // lead beyond range
        {"\x80", false},              // lone continuation
        {"\xE2\x82", false},          // truncated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
        std::u16string wide;
        EXPECT_EQ(Utf8ToUtf16(c.text, wide), c.valid);
    }
}

TEST(Codepage, Utf16SurrogatePairs) {
    const std::string utf8 = "a\U0001F600\U00010000\U0010FFFFz";
    std::u16string wide;
    ASSERT_TRUE(Utf8ToUtf16(utf8, wide));
    EXPECT_EQ(wide, (std::u16string{u'a', 0xD83D, 0xDE00, 0xD800, 0xDC00, 0xDBFF, 0xDFFF, u'z'}));
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);

    // Unpaired halves cannot be UTF-8; they become U+FFFD.
    const std::u16string broken{0xD800, u'x', 0xDC00, 0xD83D};
    EXPECT_EQ(Utf16ToUtf8(broken), "\uFFFDx\uFFFD\uFFFD");

    std::u16string out;
    EXPECT_FALSE(Utf8ToUtf16("a\xF0\x9F\x98", out));
    EXPECT_EQ(out, (std::u16string{u'a', 0xFFFD}));
}

}  // namespace
}  // namespace sc::codepage
