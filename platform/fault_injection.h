#pragma once
// Seams for tests of what the file layer does when the disk misbehaves. Nothing happens unless a
// test program has armed them; production code never calls Arm() or ArmFile().
//
// The mutation seam serves the crash-consistency tests: every call that changes a file on disk
// (write, truncate, copy, rename, unlink, sync) first passes Mutation().
//
// The failing-file device serves in-process rollback tests: reads, writes, seeks, renames and
// syncs of chosen files fail as a failing disk would (a write cut short and then refused, a file
// that ends early or cannot be read past a point, a refused seek, rename or sync). While it is
// disarmed each of its hooks costs one relaxed atomic load.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sc::fault {

enum class Kind {
    kNone,
    kKill,     // the process is killed with SIGKILL just before the n-th mutation
    kNoSpace,  // the n-th mutation and every later data-growing one fail with ENOSPC
};

// What a mutation point is about to do.
enum class Op { kWrite, kTruncate, kCopy, kRename, kUnlink, kSync };

// Arms the seam: `nth` counts mutations from 1 after this call. Kind::kNone disarms.
void Arm(std::uint64_t nth, Kind kind) noexcept;

// Mutations counted since the last Arm() (or since the start of the process).
[[nodiscard]] std::uint64_t MutationCount() noexcept;

// Called by the file layer before each mutation. Returns true when the mutation must fail with
// ENOSPC (errno is then set); kills the process for kKill. Thread-safe.
[[nodiscard]] bool Mutation(Op op) noexcept;

// ------------------------------------------------------------------ the failing-file device

enum class FileFailure {
    kWrite,      // writes stop after `after` bytes: the one crossing it is cut short, then refused
    kReadError,  // reads stop after `after` bytes: the one crossing it is cut short, then refused
    kShortRead,  // the files seem to end after `after` bytes have been read
    kSeek,       // seeks after the first `after` are refused
    kRename,     // renames (and links into place) after the first `after` are refused
    kSync,       // syncs after the first `after` are refused
};

inline constexpr std::uint64_t kForever = UINT64_MAX;

struct FilePlan {
    FileFailure failure = FileFailure::kWrite;
    // Bytes (reads, writes; counted over all files the plan covers) or calls that still succeed.
    std::uint64_t after = 0;
    // errno of a refused call (a short read is no error and sets none).
    int error = EIO;
    // Failing calls before the device works again; kForever for a device that never recovers.
    std::uint64_t times = 1;
    // Only files whose path (symbolic links resolved) starts with this; empty for every file. A
    // rename is covered when either of its names is.
    std::string path;
};

// Replaces any earlier plan; its counts start at zero. Thread-safe, like the hooks.
void ArmFile(const FilePlan& plan);
void DisarmFile() noexcept;

// Since the last ArmFile: the calls the device made fail (or end early), and the use the
// covered calls of the plan's kind made of it: bytes moved for reads and writes, calls for the
// others. An unreachable `after` thus measures an operation.
[[nodiscard]] std::uint64_t FileFailures() noexcept;
[[nodiscard]] std::uint64_t FileUse() noexcept;

// Arms a plan for the lifetime of a test scope.
class ScopedFilePlan {
  public:
    explicit ScopedFilePlan(const FilePlan& plan) { ArmFile(plan); }
    ~ScopedFilePlan() { DisarmFile(); }
    ScopedFilePlan(const ScopedFilePlan&) = delete;
    ScopedFilePlan& operator=(const ScopedFilePlan&) = delete;
};

namespace detail {
extern std::atomic<bool> g_fileArmed;
ssize_t Transfer(bool write, int fd, void* buffer, std::size_t count, off_t offset) noexcept;
bool AllowCall(FileFailure failure, int fd) noexcept;
bool AllowRename(const char* from, const char* to) noexcept;
bool Covers(int fd) noexcept;
}  // namespace detail

// The file layer's reads and writes: read(2), pread(2), write(2) and pwrite(2), through the
// device while it is armed.
inline ssize_t Read(int fd, void* buffer, std::size_t count) noexcept {
    if (!detail::g_fileArmed.load(std::memory_order_relaxed)) return ::read(fd, buffer, count);
    return detail::Transfer(false, fd, buffer, count, -1);
}
inline ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) noexcept {
    if (!detail::g_fileArmed.load(std::memory_order_relaxed)) {
        return ::pread(fd, buffer, count, offset);
    }
    return detail::Transfer(false, fd, buffer, count, offset);
}
inline ssize_t Write(int fd, const void* buffer, std::size_t count) noexcept {
    if (!detail::g_fileArmed.load(std::memory_order_relaxed)) return ::write(fd, buffer, count);
    return detail::Transfer(true, fd, const_cast<void*>(buffer), count, -1);
}
inline ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) noexcept {
    if (!detail::g_fileArmed.load(std::memory_order_relaxed)) {
        return ::pwrite(fd, buffer, count, offset);
    }
    return detail::Transfer(true, fd, const_cast<void*>(buffer), count, offset);
}

// Hooks before other calls: false when the call must fail, errno is then set.
[[nodiscard]] inline bool AllowSeek(int fd) noexcept {
    return !detail::g_fileArmed.load(std::memory_order_relaxed) ||
           detail::AllowCall(FileFailure::kSeek, fd);
}
[[nodiscard]] inline bool AllowSync(int fd) noexcept {
    return !detail::g_fileArmed.load(std::memory_order_relaxed) ||
           detail::AllowCall(FileFailure::kSync, fd);
}
[[nodiscard]] inline bool AllowRename(const char* from, const char* to) noexcept {
    return !detail::g_fileArmed.load(std::memory_order_relaxed) || detail::AllowRename(from, to);
}
// True when the armed device watches the bytes that pass through fd: copies that bypass read and
// write (block cloning, in-kernel copies) must then take the plain way.
[[nodiscard]] inline bool WatchesBytes(int fd) noexcept {
    return detail::g_fileArmed.load(std::memory_order_relaxed) && detail::Covers(fd);
}

}  // namespace sc::fault
