#include "history/history_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/entry_name.h"
#include "platform/codepage.h"
#include "platform/dostime.h"
#include "platform/secure_memory.h"

namespace sc::history {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

HistoryEntry::~HistoryEntry() {
    SecureZero(path.data(), path.size());
    SecureZero(password.data(), password.size());
    SecureZero(&created, sizeof created);
    SecureZero(comment.data(), comment.size());
}

void PackHistoryEntry(const HistoryEntry& entry, std::span<std::uint8_t, kHistoryEntrySize> out) {
    std::memcpy(out.data() + kEntryPathOffset, entry.path.data(), kEntryPathSize);
    std::memcpy(out.data() + kEntryPasswordOffset, entry.password.data(), kEntryPasswordSize);
    for (std::size_t i = 0; i < 8; ++i) {
        out[kEntryCreatedOffset + i] = static_cast<std::uint8_t>(entry.created >> (8 * i));
    }
    std::memcpy(out.data() + kEntryCommentOffset, entry.comment.data(), kEntryCommentSize);
    std::memcpy(out.data() + kEntryReservedOffset, entry.reserved.data(), kEntryReservedSize);
}

HistoryEntry UnpackHistoryEntry(std::span<const std::uint8_t, kHistoryEntrySize> in) {
    HistoryEntry entry;
    std::memcpy(entry.path.data(), in.data() + kEntryPathOffset, kEntryPathSize);
    std::memcpy(entry.password.data(), in.data() + kEntryPasswordOffset, kEntryPasswordSize);
    for (std::size_t i = 0; i < 8; ++i) {
        entry.created |= static_cast<std::uint64_t>(in[kEntryCreatedOffset + i]) << (8 * i);
    }
    std::memcpy(entry.comment.data(), in.data() + kEntryCommentOffset, kEntryCommentSize);
    std::memcpy(entry.reserved.data(), in.data() + kEntryReservedOffset, kEntryReservedSize);
    return entry;
}

std::string_view FieldText(std::span<const char> field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

void SetFieldBytes(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), '\0');
    std::copy_n(text.data(), std::min(text.size(), field.size()), field.data());
}

void SetFieldUtf8(std::span<char> field, std::string_view utf8) {
    std::string stored;
    if (!EntryNameFromUtf8(utf8, stored)) {
        // Not UTF-8 at all: keep what converts, '?' for the rest.
        (void)codepage::Utf8ToAnsi(utf8, stored);
        SetFieldBytes(field, stored);
        return;
    }
    std::size_t cut = std::min(stored.size(), field.size());
    if (stored.starts_with(kUtf8Bom)) {
        // Cut at a character boundary so that the field still reads back as UTF-8.
        while (cut > kUtf8Bom.size() && cut < stored.size() && IsContinuationByte(stored[cut])) {
            --cut;
        }
    }
    SetFieldBytes(field, std::string_view(stored).substr(0, cut));
}

std::string FieldToUtf8(std::span<const char> field) {
    return EntryNameToUtf8(FieldText(field));
}

std::uint64_t FileCreationTime(const char* pathUtf8) {
    if (pathUtf8 == nullptr || *pathUtf8 == '\0') return 0;
    struct statx info {};
    if (statx(AT_FDCWD, pathUtf8, 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
    const struct statx_timestamp& stamp =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    timespec ts{};
    ts.tv_sec = stamp.tv_sec;
    ts.tv_nsec = stamp.tv_nsec;
    return FileTimeFromTimespec(ts);
}

HistoryEntry MakeHistoryEntry(std::string_view archivePathUtf8, std::string_view password,
                              std::string_view commentUtf8) {
    HistoryEntry entry;
    SetFieldUtf8(entry.path, archivePathUtf8);
    SetFieldBytes(entry.password, password);
    entry.created = FileCreationTime(std::string(archivePathUtf8).c_str());
    SetFieldUtf8(entry.comment, commentUtf8);
    return entry;
}

}  // namespace sc::history
