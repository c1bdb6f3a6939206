#pragma once
// One record of the password history: the archive a password was used for, the password, the
// archive file's creation time and the user's comment.
//
// On disk (inside the encrypted entry) the record is 412 bytes, packed explicitly:
//   0   260  archive path   (text, see below)
//   260  64  password       (the bytes the engine was given, Windows-1252)
//   324   8  created        (FILETIME: 100 ns since 1601-01-01 UTC, little-endian; 0 = unknown)
//   332  64  comment        (text, see below)
//   396  16  reserved       (zero)
// Text fields are zero-filled and zero-terminated only when shorter than the field: a path of
// exactly 260 bytes has no terminator, so every reader bounds a field by its size.
//
// Text encoding: Windows-1252, like every other name this system stores. A path or comment that
// Windows-1252 cannot hold is stored as the UTF-8 byte-order mark EF BB BF followed by its UTF-8
// bytes (the rule archive entry names follow); a field that starts with EF BB BF and whose rest
// is valid UTF-8 reads back as UTF-8, any other field as Windows-1252.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sc::history {

inline constexpr std::size_t kEntryPathSize = 260;
inline constexpr std::size_t kEntryPasswordSize = 64;
inline constexpr std::size_t kEntryCommentSize = 64;
inline constexpr std::size_t kEntryReservedSize = 16;

inline constexpr std::size_t kEntryPathOffset = 0;
inline constexpr std::size_t kEntryPasswordOffset = 260;
inline constexpr std::size_t kEntryCreatedOffset = 324;
inline constexpr std::size_t kEntryCommentOffset = 332;
inline constexpr std::size_t kEntryReservedOffset = 396;
inline constexpr std::size_t kHistoryEntrySize = 412;

// The record in memory. It holds a password, so it wipes itself when destroyed.
struct HistoryEntry {
    std::array<char, kEntryPathSize> path{};
    std::array<char, kEntryPasswordSize> password{};
    std::uint64_t created = 0;
    std::array<char, kEntryCommentSize> comment{};
    std::array<std::uint8_t, kEntryReservedSize> reserved{};

    HistoryEntry() = default;
    HistoryEntry(const HistoryEntry&) = default;
    HistoryEntry& operator=(const HistoryEntry&) = default;
    ~HistoryEntry();

    bool operator==(const HistoryEntry&) const = default;
};

// Explicit little-endian packing; no struct punning.
void PackHistoryEntry(const HistoryEntry& entry, std::span<std::uint8_t, kHistoryEntrySize> out);
[[nodiscard]] HistoryEntry UnpackHistoryEntry(std::span<const std::uint8_t, kHistoryEntrySize> in);

// Bytes of a fixed text field up to its first zero byte, never beyond the field.
[[nodiscard]] std::string_view FieldText(std::span<const char> field);

// Zero-fills the field, then copies at most field.size() bytes of text (no terminator when the
// text fills the field).
void SetFieldBytes(std::span<char> field, std::string_view text);

// Stores UTF-8 text in a field: Windows-1252 when it can hold the text, otherwise the byte-order
// mark and UTF-8, cut at a character boundary so that the field stays valid UTF-8. Text that is
// not valid UTF-8 at all is stored as Windows-1252 with '?' for what cannot be converted.
void SetFieldUtf8(std::span<char> field, std::string_view utf8);

// The field's text as UTF-8 for display (the inverse of SetFieldUtf8).
[[nodiscard]] std::string FieldToUtf8(std::span<const char> field);

// Creation time of a file as a FILETIME: its birth time where the file system keeps one, else
// its last-write time; 0 when the file cannot be examined.
[[nodiscard]] std::uint64_t FileCreationTime(const char* pathUtf8);

// Fills the record for an archive that has just been written: the path (UTF-8, stored as above,
// cut to 260 bytes), the password exactly as the engine took it (cut to 64 bytes), the archive's
// creation time and the comment (UTF-8, stored as above, cut to 64 bytes).
[[nodiscard]] HistoryEntry MakeHistoryEntry(std::string_view archivePathUtf8,
                                            std::string_view password,
                                            std::string_view commentUtf8);

}  // namespace sc::history
