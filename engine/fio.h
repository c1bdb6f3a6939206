#pragma once
// File access layer: the only way the engine, the password history and the wipe code touch files.
// Fixed numeric open modes and sharing values, 32-bit positions and sizes (files below 4 GiB),
// DOS date/time stamps, and one error-log report (module "SCFIO") per failure.
//
// POSIX mapping, in brief (details at the definitions):
// - A handle is the file descriptor; -1 is the no-handle value. Descriptors are close-on-exec.
// - Sharing values are advisory locks (open file description locks) that our own programs honour;
//   an open refused by another opener's sharing fails with DTWERR_FIO_ACCESS.
// - Attributes: read-only = owner has no write permission (honoured even for root: write opens
//   and deletes of a read-only file are refused); hidden = base name starts with '.';
//   directory as usual; no system or archive bits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"

namespace sc::fio {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Open modes: access and creation rule.
inline constexpr std::uint16_t FIO_READ = 0;        // read; must exist
inline constexpr std::uint16_t FIO_WRITE_NEW = 1;   // write; must not exist
inline constexpr std::uint16_t FIO_READ_WRITE = 2;  // read+write; open or create
inline constexpr std::uint16_t FIO_APPEND = 8;      // read+write; must exist; at end (Ctrl-Z rule)
inline constexpr std::uint16_t FIO_TRUNCATE = 16;   // write; must exist; cut to 0
inline constexpr std::uint16_t FIO_CREATE_NEW = 0x500;  // read+write; any existing object -> 4104
inline constexpr std::uint16_t FIO_REPLACE =
    0x1002;  // read+write; cut to 0 or create; read-only -> 4102

// Sharing values: what other openers may do meanwhile. 0x40 is accepted as deny-none as well.
inline constexpr std::uint16_t FIO_DENY_NONE = 0;
inline constexpr std::uint16_t FIO_DENY_NONE_ALT = 0x40;
inline constexpr std::uint16_t FIO_DENY_ALL = 0x10;
inline constexpr std::uint16_t FIO_DENY_WRITE = 0x20;
inline constexpr std::uint16_t FIO_DENY_READ = 0x30;

// Attribute bits (GetAttr reports "normal" as 0; GetInfo reports the full value, 0x80 for normal).
inline constexpr std::uint32_t FIO_ATTR_READONLY = 0x01;
inline constexpr std::uint32_t FIO_ATTR_HIDDEN = 0x02;
inline constexpr std::uint32_t FIO_ATTR_SYSTEM = 0x04;
inline constexpr std::uint32_t FIO_ATTR_DIRECTORY = 0x10;
inline constexpr std::uint32_t FIO_ATTR_ARCHIVE = 0x20;
inline constexpr std::uint32_t FIO_ATTR_NORMAL = 0x80;

// Seek origins.
inline constexpr int FIO_SEEK_BEGIN = 0;
inline constexpr int FIO_SEEK_CURRENT = 1;
inline constexpr int FIO_SEEK_END = 2;

// Copy flags.
inline constexpr int FIO_COPY_KEEP_TIME = 0;
inline constexpr int FIO_COPY_ONLY = 1;

inline constexpr std::size_t kInfoNameSize = 260;

// The 272-byte record filled by GetInfo.
struct FileInfo {
    std::uint32_t attributes;  // full value (FIO_ATTR_NORMAL when no other bit applies)
    std::uint16_t date;        // DOS date, 0 for a directory
    std::uint16_t time;        // DOS time, 0 for a directory
    std::uint32_t size;        // low 32 bits; 0 for a directory
    char name[kInfoNameSize];  // base name with extension, ASCII upper-cased, zero-filled
};
static_assert(sizeof(FileInfo) == 272);

// Pointer arguments that must not be null give DTWERR_ILLEGAL_ARGUMENT without a report and
// change nothing.

// Sets *handle to kNoHandle first. Unknown mode -> -30067 (441), unknown sharing -> -30067 (467),
// FIO_CREATE_NEW on any existing object -> 4104 (433), FIO_REPLACE on a read-only file -> 4102
// (417), refused by another opener's sharing -> 4102 (522), too many files -> 4106 (518), other
// refusals -> -30064 "file open error (errno)" (522). A write open of an existing read-only file
// is refused with EACCES (13). Folders are never opened (EISDIR). Handles of the write-only modes
// are opened for reading as well when permissions allow, so that they can hold sharing locks.
[[nodiscard]] Status Open(const char* name, Handle* handle, std::uint16_t mode,
                          std::uint16_t sharing);
// 4107 (172) when the system refuses.
[[nodiscard]] Status Close(Handle handle);
// Reads min(count, bufferSize) bytes (fewer only at end of file); *read 0 means end of file.
// Refusal: 4102 (227).
[[nodiscard]] Status ReadBin(Handle handle, void* buffer, std::uint32_t count,
                             std::uint32_t bufferSize, std::uint32_t* read);
// Refusal: 4102 (219). Fewer bytes written (disk full): 4108 (212) with *written set.
[[nodiscard]] Status WriteBin(Handle handle, const void* buffer, std::uint32_t count,
                              std::uint32_t* written);
// origin 0/1/2; other origin -> -30067 (211); refusal or a resulting position outside
// 0..4 GiB-1 -> -30067 (218), position unchanged. newPosition may be null.
[[nodiscard]] Status Seek(Handle handle, std::int32_t distance, int origin,
                          std::uint32_t* newPosition);
// Null position -> -30067 without a report; otherwise Seek(handle, 0, FIO_SEEK_CURRENT).
[[nodiscard]] Status Tell(Handle handle, std::uint32_t* position);
// Seeks to position (its failure is returned), then ends the file there; refusal 4112, no
// report (errno is left as the system set it).
[[nodiscard]] Status SetSize(Handle handle, std::uint32_t position);

// True if any object (file, folder, even a dangling symbolic link) has this name.
[[nodiscard]] bool Exist(const char* name);
// Empty name: 0 with *attributes 0. Unknown name: 4112.
[[nodiscard]] Status GetAttr(const char* name, std::uint32_t* attributes);
// Only FIO_ATTR_READONLY has an effect. Empty name: 0. Refusal: 4112.
[[nodiscard]] Status SetAttr(const char* name, std::uint32_t attributes);
// The same on an open file (no name is looked up again). Refusal: 4112.
[[nodiscard]] Status SetAttrOf(int fd, std::uint32_t attributes);
// Last-write time as DOS date/time (UTC, clamped to 1980..2107). Both outputs 0 first.
// Empty name: 0. Open failure returned as is; other failures 4112.
[[nodiscard]] Status GetDateTime(const char* name, std::uint16_t* date, std::uint16_t* time);
// Empty name: 0. Opens the existing file for reading and writing (its failure is returned; a
// missing file is not created: -30064); an invalid DOS date/time or a refusal gives 4112.
[[nodiscard]] Status SetDateTime(const char* name, std::uint16_t date, std::uint16_t time);
// The same on an open file; an invalid DOS date/time or a refusal gives 4112.
[[nodiscard]] Status SetDateTimeOf(int fd, std::uint16_t date, std::uint16_t time);
// Record zeroed first. Empty name: 0. Not found: 4112. Base name longer than 259 bytes:
// DTWERR_BUFFER_SIZE. For anything but a directory the GetDateTime result is returned.
[[nodiscard]] Status GetInfo(const char* name, FileInfo* info);
// 4101 (215) on refusal (also for a read-only file).
[[nodiscard]] Status Delete(const char* name);
// flag FIO_COPY_KEEP_TIME (0) or FIO_COPY_ONLY (1); others -> -30067 (159). An existing target is
// replaced as a whole (a failed copy leaves the old target or nothing); mode bits are copied.
// Copy failure: 4099 (178); time failures: the GetDateTime (169) / SetDateTime (187) status.
[[nodiscard]] Status Copy(const char* source, const char* target, int flag);
// Durability. Sync writes the file's data and size through to the device (fsync): 0, or
// DTWERR_FIO_FAILED (errno kept). SyncFolderOf does the same for the folder holding `name`, so
// that a rename or unlink in it survives a power loss. No reports.
[[nodiscard]] Status Sync(Handle handle);
[[nodiscard]] Status SyncFolderOf(const char* name);
// Renames `from` to `to` in one step (same file system). With `replace` false an existing `to`
// is never touched: DTWERR_FIO_EXISTS. Other refusals: DTWERR_FIO_FAILED (errno kept). No reports.
[[nodiscard]] Status Rename(const char* from, const char* to, bool replace);
// Compares at most n characters, ASCII letters without regard to case (as upper case), bytes
// unsigned; returns -1, 0 or 1.
[[nodiscard]] int NCaseCmp(const char* a, const char* b, std::size_t n);

// Owns a handle; closes it on destruction (a close failure there is reported but not returned).
class File {
  public:
    File() = default;
    explicit File(Handle handle) noexcept : handle_(handle) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept;
    ~File();

    // Closes the current handle (ignoring its result) and opens name.
    [[nodiscard]] Status Open(const char* name, std::uint16_t mode, std::uint16_t sharing);
    // Closes and returns the close status; 0 when nothing is open.
    [[nodiscard]] Status Close();

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    [[nodiscard]] bool is_open() const noexcept { return handle_ != kNoHandle; }
    [[nodiscard]] Handle release() noexcept;

    [[nodiscard]] Status Read(std::span<std::uint8_t> buffer, std::uint32_t* read);
    [[nodiscard]] Status Write(std::span<const std::uint8_t> data, std::uint32_t* written);
    [[nodiscard]] Status Seek(std::int32_t distance, int origin, std::uint32_t* newPosition);
    [[nodiscard]] Status Tell(std::uint32_t* position);
    [[nodiscard]] Status SetSize(std::uint32_t position);
    [[nodiscard]] Status Sync() { return fio::Sync(handle_); }

  private:
    Handle handle_ = kNoHandle;
};

}  // namespace sc::fio
