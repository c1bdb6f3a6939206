#include "engine/format/mem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace sc::mem {
namespace {

// A field with guard bytes on both sides, to catch writes outside the given size.
template <std::size_t N>
struct Guarded {
    std::array<char, N + 8> raw;
    Guarded() { raw.fill('#'); }
    char* field() { return raw.data() + 4; }
    std::string Field() const { return std::string(raw.data() + 4, N); }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < 4; ++i) {
            if (raw[i] != '#' || raw[N + 4 + i] != '#') return false;
        }
        return true;
    }
};

TEST(MemTest, StrCopyZeroFillsTheWholeFieldAndCuts) {
    struct Case {
        const char* source;
        std::string field;
    };
    const Case cases[] = {
        {"abc", std::string("abc\0\0\0\0\0", 8)},
        {"abcdefg", std::string("abcdefg\0", 8)},
        {"abcdefghijk", std::string("abcdefg\0", 8)},
        {"", std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        Guarded<8> g;
        StrCopy(g.field(), 8, c.source);
        EXPECT_EQ(g.Field(), c.field) << c.source;
        EXPECT_TRUE(g.GuardsIntact());
    }
    Guarded<8> g;
    StrCopy(g.field(), 0, "abc");
    StrCopy(g.field(), 8, nullptr);
    StrCopy(nullptr, 8, "abc");
    EXPECT_EQ(g.Field(), std::string(8, '#')) << "null or size 0 must do nothing";
    StrCopy(g.field(), 1, "abc");
    EXPECT_EQ(g.Field()[0], '\0');
    EXPECT_EQ(g.Field()[1], '#');
}

TEST(MemTest, StrAppendKeepsTheTerminator) {
    struct Case {
        std::string start;  // includes the terminator and what follows
        const char* append;
        std::string field;
    };
    const Case cases[] = {
        {std::string("ab\0\0\0\0", 6), "cd", std::string("abcd\0\0", 6)},
        {std::string("ab\0\0\0\0", 6), "cdefgh", std::string("abcde\0", 6)},
        {std::string("abcde\0", 6), "x", std::string("abcde\0", 6)},
        {std::string("\0\0\0\0\0\0", 6), "123456789", std::string("12345\0", 6)},
        {std::string("abcdef", 6), "x", std::string("abcdef", 6)},  // no terminator: untouched
    };
    for (const Case& c : cases) {
        Guarded<6> g;
        std::memcpy(g.field(), c.start.data(), 6);
        StrAppend(g.field(), 6, c.append);
        EXPECT_EQ(g.Field(), c.field) << c.append;
        EXPECT_TRUE(g.GuardsIntact());
    }
}

TEST(MemTest, MemCopyAndFillStopAtTheSmallerSize) {
    Guarded<4> g;
    EXPECT_EQ(MemCopy(g.field(), 4, "123456", 6), 4u);
    EXPECT_EQ(g.Field(), "1234");
    EXPECT_EQ(MemCopy(g.field(), 4, "ab", 2), 2u);
    EXPECT_EQ(g.Field(), "ab34");
    EXPECT_EQ(MemCopy(g.field(), 4, nullptr, 2), 0u);
    EXPECT_EQ(MemFill(g.field(), 4, 'x', 10), 4u);
    EXPECT_EQ(g.Field(), "xxxx");
    EXPECT_EQ(MemFill(g.field(), 4, 'y', 1), 1u);
    EXPECT_EQ(g.Field(), "yxxx");
    EXPECT_TRUE(g.GuardsIntact());

    char overlap[] = "abcdef";
    EXPECT_EQ(MemCopy(overlap + 1, 5, overlap, 4), 4u);
    EXPECT_STREQ(overlap, "aabcdf");
}

TEST(MemTest, BufClearFillsAllButTheLastByte) {
    Guarded<5> g;
    BufClear(g.field(), 5, 'A');
    EXPECT_EQ(g.Field(), std::string("AAAA\0", 5));
    BufClear(g.field(), 1, 'B');
    EXPECT_EQ(g.Field(), std::string("\0AAA\0", 5));
    BufClear(g.field(), 0, 'C');
    EXPECT_EQ(g.Field(), std::string("\0AAA\0", 5));
    EXPECT_TRUE(g.GuardsIntact());
}

TEST(MemTest, PathUpperMapsEveryByteOfCodePage437) {
    std::array<unsigned char, 256> expected{};
    for (int c = 0; c < 256; ++c) expected[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<unsigned char>(c - 32);
    const unsigned char pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& p : pairs) expected[p[0]] = p[1];

    char all[256];
    for (int c = 1; c < 256; ++c) all[c - 1] = static_cast<char>(c);
    all[255] = '\0';
    PathUpper(all);
    for (int c = 1; c < 256; ++c) {
        EXPECT_EQ(static_cast<unsigned char>(all[c - 1]), expected[c]) << "byte " << c;
    }
}

TEST(MemTest, PathUpperUtf8KeepsMultibyteSequences) {
    // "straße/ärger.txt": ß is C3 9F, ä is C3 A4; the 8-bit version would turn A4 into A5 (å).
    char utf8[] =
        "stra\xC3\x9F"
        "e/\xC3\xA4rger.txt";
    PathUpperUtf8(utf8);
    EXPECT_STREQ(utf8,
                 "STRA\xC3\x9F"
                 "E/\xC3\xA4RGER.TXT");
    char oem[] = "\xC3\xA4";
    PathUpper(oem);
    EXPECT_STREQ(oem, "\xC3\xA5");
    PathUpper(nullptr);
    PathUpperUtf8(nullptr);
}

}  // namespace
}  // namespace sc::mem
