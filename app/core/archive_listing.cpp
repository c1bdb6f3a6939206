#include "app/core/archive_listing.h"

#include <algorithm>
#include <cstdio>

#include "app/core/front_end_texts.h"
#include "crypto/cipher.h"
#include "engine/entry_name.h"

namespace sc::app {

namespace {

std::string PathOf(const DirectoryRecord& record) {
    std::string name = EntryNameToUtf8(record.name);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string CompressionText(const ContainerInfo& info) {
    return info.compression != 0 ? "bzip2" : "";
}

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string PadRight(const std::string& text, std::size_t width) {
    // Headings may be translated: columns are counted in code points.
    std::size_t shown = 0;
    for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

}  // namespace

std::string DosDateTimeText(std::uint16_t date, std::uint16_t time, bool iso) {
    char text[32] = {};
    const int year = ((date >> 9) & 0x7F) + 1980;
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = (time >> 11) & 0x1F;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    if (iso) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day, hour,
                      minute);
    }
    return text;
}

std::string AlgorithmText(std::uint16_t stored) {
    switch (AlgorithmFromStored(stored).value_or(static_cast<Algorithm>(0))) {
        case Algorithm::kAes128:
            return "AES-128";
        case Algorithm::kAes256:
            return "AES-256";
    }
    return "unknown (" + std::to_string(stored) + ")";
}

std::string ListingTable(const ContainerInfo& info, const std::vector<DirectoryRecord>& records,
                         const StringTable& texts) {
    const std::string algorithm = AlgorithmText(info.algorithm);
    std::string compression = CompressionText(info);
    if (compression.empty()) compression = texts.Text(kTextCompressionNone);
    constexpr std::size_t kNumber = 12;
    constexpr std::size_t kAlgorithm = 10;
    constexpr std::size_t kCompression = 12;
    constexpr std::size_t kDate = 17;
    std::string out = PadLeft(texts.Text(kTextColumnSize), kNumber) + ' ' +
                      PadLeft(texts.Text(kTextColumnStored), kNumber) + "  " +
                      PadRight(texts.Text(kTextColumnAlgorithm), kAlgorithm) + ' ' +
                      PadRight(texts.Text(kTextColumnCompression), kCompression) + ' ' +
                      PadRight(texts.Text(kTextColumnDate), kDate) + ' ' +
                      texts.Text(kTextColumnName) + '\n';
    for (const DirectoryRecord& r : records) {
        out += PadLeft(std::to_string(r.size), kNumber) + ' ' +
               PadLeft(std::to_string(r.storedSize), kNumber) + "  " +
               PadRight(algorithm, kAlgorithm) + ' ' + PadRight(compression, kCompression) + ' ' +
               PadRight(DosDateTimeText(r.dosDate, r.dosTime, false), kDate) + ' ' +
               PrintableText(PathOf(r), false) + '\n';
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string ListingJson(const std::string& archive, const ContainerInfo& info,
                        const std::vector<DirectoryRecord>& records) {
    std::string out =
        "{\"archive\": " + JsonString(archive) +
        ", \"algorithm\": " + JsonString(AlgorithmText(info.algorithm)) + ", \"compression\": " +
        (info.compression != 0 ? JsonString(CompressionText(info)) : "null") + ", \"entries\": [";
    bool first = true;
    for (const DirectoryRecord& r : records) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += "{\"name\": " + JsonString(PathOf(r)) + ", \"size\": " + std::to_string(r.size) +
               ", \"stored\": " + std::to_string(r.storedSize) +
               ", \"date\": " + JsonString(DosDateTimeText(r.dosDate, r.dosTime, true)) + "}";
    }
    out += first ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace sc::app
