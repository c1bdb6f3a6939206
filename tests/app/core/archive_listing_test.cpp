#include "app/core/archive_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sc::app {
namespace {

DirectoryRecord Record(std::string name, std::uint32_t size, std::uint32_t stored) {
    DirectoryRecord r;
    r.name = std::move(name);
    r.size = size;
    r.storedSize = stored;
    r.dosDate = static_cast<std::uint16_t>(((2026 - 1980) << 9) | (12 << 5) | 13);  // 2026-12-13
    r.dosTime = static_cast<std::uint16_t>((17 << 11) | (5 << 5) | (42 / 2));       // 17:05:42
    return r;
}

TEST(ArchiveListing, DatesAlgorithmsAndJsonStrings) {
    EXPECT_EQ(DosDateTimeText(Record("", 0, 0).dosDate, Record("", 0, 0).dosTime, false),
              "2026-12-13 17:05");
    EXPECT_EQ(DosDateTimeText(Record("", 0, 0).dosDate, Record("", 0, 0).dosTime, true),
              "2026-12-13T17:05:42");
    EXPECT_EQ(DosDateTimeText(0, 0, true), "1980-00-00T00:00:00");
    EXPECT_EQ(AlgorithmText(14), "AES-128");
    EXPECT_EQ(AlgorithmText(15), "AES-256");
    EXPECT_EQ(AlgorithmText(3), "unknown (3)");
    EXPECT_EQ(JsonString("plain é"), "\"plain é\"");
    EXPECT_EQ(JsonString("q\"b\\\n\x1b\x7f"), "\"q\\\"b\\\\\\u000a\\u001b\\u007f\"");
}

TEST(ArchiveListing, TableAndJsonShowEveryRecordAsAPath) {
    ContainerInfo info{};
    info.algorithm = 15;
    info.compression = 1;
    // Stored names use backslashes; a control character must not reach the terminal.
    const std::vector<DirectoryRecord> records = {Record("docs\\a b.txt", 5000, 48),
                                                  Record("bad\x1b[2Jname", 7, 16)};
    const StringTable texts;
    EXPECT_EQ(ListingTable(info, records, texts),
              "        Size       Stored  Algorithm  Compression  Date              Name\n"
              "        5000           48  AES-256    bzip2        2026-12-13 17:05  docs/a b.txt\n"
              "           7           16  AES-256    bzip2        2026-12-13 17:05  bad?[2Jname\n");
    EXPECT_EQ(ListingJson("r.ivc", info, records),
              "{\"archive\": \"r.ivc\", \"algorithm\": \"AES-256\", \"compression\": \"bzip2\", "
              "\"entries\": [\n"
              "  {\"name\": \"docs/a b.txt\", \"size\": 5000, \"stored\": 48, \"date\": "
              "\"2026-12-13T17:05:42\"},\n"
              "  {\"name\": \"bad\\u001b[2Jname\", \"size\": 7, \"stored\": 16, \"date\": "
              "\"2026-12-13T17:05:42\"}\n"
              "]}\n");
    info.compression = 0;
    EXPECT_EQ(ListingJson("e.ivc", info, {}),
              "{\"archive\": \"e.ivc\", \"algorithm\": \"AES-256\", \"compression\": null, "
              "\"entries\": []}\n");
    EXPECT_NE(ListingTable(info, records, texts).find("  none  "), std::string::npos);
}

}  // namespace
}  // namespace sc::app
