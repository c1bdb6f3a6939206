#include "engine/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace sc {
namespace {

TEST(EntryName, PathsRoundTripThroughTheStoredForm) {
    struct Case {
        const char* path;    // Linux relative path, UTF-8
        const char* stored;  // expected stored bytes
    };
    const Case cases[] = {
        {"report.doc", "report.doc"},
        {"data/sub/b.txt", "data\\sub\\b.txt"},
        {"caf\xC3\xA9.txt", "caf\xE9.txt"},  // é is Windows-1252 0xE9
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},                               // € is 0x80
        {"\xC3\x89t\xC3\xA9", "\xC9t\xE9"},  // É and é stay distinct bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC.txt"},  // 日本
        {"dir/\xCE\xA9",
         "\xEF\xBB\xBF"
         "dir\\\xCE\xA9"},  // Ω: the whole name in UTF-8
        {"\xC3\xAF\xC2\xBB\xC2\xBF"
         "abc",
         "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBF"
         "abc"},  // ï»¿abc
        {"..a/b..", "..a\\b.."},
        {"a b/ c", "a b\\ c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string stored;
        ASSERT_EQ(EntryNameFromPath(c.path, stored), DTWERR_OK);
        EXPECT_EQ(stored, c.stored);
        std::string back;
        ASSERT_EQ(EntryNameToPath(stored, back), DTWERR_OK);
        EXPECT_EQ(back, c.path);
    }
}

TEST(EntryName, UnsafeStoredNamesAreRefused) {
    const std::string cases[] = {
        "",
        "\\etc\\passwd",
        "/etc/passwd",
        "C:\\Windows\\x",
        "c:x",
        "a:b.txt",
        "\xEF\xBB\xBF"
        "C:drive.txt",  // nor a drive prefix
        "..",
        "..\\x",
        "a\\..\\..\\x",
        "a/../x",
        "a\\.\\x",
        ".",
        "a\\\\b",
        "a\\",
        "a/",
        std::string("a\0b", 3),
        std::string(260, 'n'),
        "\xEF\xBB\xBF..\\x",  // the mark does not hide a ".." component
        "\xEF\xBB\xBF/x",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckEntryName(name), DTWERR_SC_BAD_FILE);
        std::string path = "unchanged";
        EXPECT_EQ(EntryNameToPath(name, path), DTWERR_SC_BAD_FILE);
        EXPECT_TRUE(path.empty());
    }
    EXPECT_EQ(CheckEntryName(std::string(259, 'n')), DTWERR_OK);
    EXPECT_EQ(CheckEntryName("1:x"), DTWERR_OK) << "only a letter and a colon make a drive";
}

TEST(EntryName, UnstorablePathsAreRefused) {
    const std::string cases[] = {
        "",
        "/abs",
        "a//b",
        "a/./b",
        "../x",
        "a/",
        "back\\slash",
        "bad\xFFutf8",
        "D:/x",
        std::string(251, 'x') + "\xE6\x97\xA5\xE6\x9C\xAC",  // 257 bytes + mark > 259
        std::string(260, 'x'),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        std::string name = "unchanged";
        EXPECT_EQ(EntryNameFromPath(path, name), DTWERR_SC_BAD_FILE);
        EXPECT_TRUE(name.empty());
    }
    std::string name;
    EXPECT_EQ(EntryNameFromPath(std::string(259, 'x'), name), DTWERR_OK);
}

TEST(EntryName, StoredBytesThatAreNotMarkedUtf8ReadAsWindows1252) {
    EXPECT_EQ(EntryNameToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(EntryNameToUtf8("\xEF\xBB\xBF\xE6\x97\xA5"), "\xE6\x97\xA5");
    // The mark followed by something that is not UTF-8: all of it is Windows-1252.
    EXPECT_EQ(EntryNameToUtf8("\xEF\xBB\xBF\xE9"), "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xA9");
    EXPECT_EQ(EntryNameToUtf8("docs\\a"), "docs\\a");

    std::string stored;
    ASSERT_TRUE(EntryNameFromUtf8("docs\\caf\xC3\xA9", stored));
    EXPECT_EQ(stored, "docs\\caf\xE9");
    EXPECT_FALSE(EntryNameFromUtf8("\xC3", stored));
    EXPECT_TRUE(stored.empty());
}

}  // namespace
}  // namespace sc
