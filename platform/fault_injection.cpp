#include "platform/fault_injection.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace sc::fault {
namespace {

std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_nth{0};
std::atomic<Kind> g_kind{Kind::kNone};

// Only operations that need new space can run out of it on a real full file system (our
// truncations only ever shorten).
bool CanRunOutOfSpace(Op op) noexcept {
    return op == Op::kWrite || op == Op::kCopy;
}

}  // namespace

void Arm(std::uint64_t nth, Kind kind) noexcept {
    g_count.store(0);
    g_nth.store(nth);
    g_kind.store(kind);
}

std::uint64_t MutationCount() noexcept {
    return g_count.load();
}

bool Mutation(Op op) noexcept {
    const std::uint64_t n = g_count.fetch_add(1) + 1;
    const Kind kind = g_kind.load(std::memory_order_relaxed);
    if (kind == Kind::kNone) return false;
    const std::uint64_t nth = g_nth.load();
    if (kind == Kind::kKill && n == nth) {
        (void)::kill(::getpid(), SIGKILL);
        for (;;) ::pause();
    }
    if (kind == Kind::kNoSpace && n >= nth && CanRunOutOfSpace(op)) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

}  // namespace sc::fault

// ------------------------------------------------------------------ the failing-file device

namespace sc::fault {
namespace detail {
std::atomic<bool> g_fileArmed{false};
}  // namespace detail

namespace {

struct Device {
    std::mutex mutex;
    FilePlan plan;
    std::uint64_t used = 0;      // bytes or calls of the plan's kind seen so far
    std::uint64_t failures = 0;  // calls made to fail
};

Device& TheDevice() {
    static Device device;
    return device;
}

// The path as the kernel knows it, so that a plan's path and an open file compare alike.
std::string Resolved(const std::string& path) {
    if (path.empty()) return path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        if (path.back() == '/' && out.back() != '/') out += '/';
        return out;
    }
    // Not there yet: its folder is.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    return Resolved(path.substr(0, slash + 1)) + path.substr(slash + 1);
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool CoversPath(const FilePlan& plan, const std::string& path) {
    return plan.path.empty() || path.starts_with(plan.path);
}

bool IsTransfer(FileFailure f) {
    return f == FileFailure::kWrite || f == FileFailure::kReadError || f == FileFailure::kShortRead;
}

// The device has made `times` calls fail: it works again.
bool Recovered(const Device& d) {
    return d.failures >= d.plan.times;
}

}  // namespace

void ArmFile(const FilePlan& plan) {
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    d.plan = plan;
    d.plan.path = Resolved(plan.path);
    d.used = 0;
    d.failures = 0;
    detail::g_fileArmed.store(true);
}

void DisarmFile() noexcept {
    detail::g_fileArmed.store(false);
}

std::uint64_t FileFailures() noexcept {
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    return d.failures;
}

std::uint64_t FileUse() noexcept {
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    return d.used;
}

namespace detail {

ssize_t Transfer(bool write, int fd, void* buffer, std::size_t count, off_t offset) noexcept {
    const int saved = errno;
    const std::string path = PathOf(fd);
    Device& d = TheDevice();
    std::size_t allowed = count;
    bool covered = false;
    {
        std::lock_guard lock(d.mutex);
        const FileFailure f = d.plan.failure;
        const bool kindMatches =
            write ? f == FileFailure::kWrite
                  : (f == FileFailure::kReadError || f == FileFailure::kShortRead);
        covered = g_fileArmed.load() && kindMatches && CoversPath(d.plan, path);
        if (covered) {
            const std::uint64_t room = d.used >= d.plan.after ? 0 : d.plan.after - d.used;
            if (room == 0 && count > 0 && !Recovered(d)) {
                ++d.failures;
                if (f == FileFailure::kShortRead) {
                    errno = saved;
                    return 0;
                }
                errno = d.plan.error;
                return -1;
            }
            if (!Recovered(d) && room < count) allowed = static_cast<std::size_t>(room);
            // Reserved now, so that other threads see the limit; what is not moved returns.
            d.used += allowed;
        }
    }
    errno = saved;
    ssize_t n;
    if (write) {
        n = offset < 0 ? ::write(fd, buffer, allowed) : ::pwrite(fd, buffer, allowed, offset);
    } else {
        n = offset < 0 ? ::read(fd, buffer, allowed) : ::pread(fd, buffer, allowed, offset);
    }
    if (covered && static_cast<std::size_t>(n < 0 ? 0 : n) < allowed) {
        const int err = errno;
        std::lock_guard lock(d.mutex);
        d.used -= allowed - static_cast<std::size_t>(n < 0 ? 0 : n);
        errno = err;
    }
    return n;
}

bool AllowCall(FileFailure failure, int fd) noexcept {
    const int saved = errno;
    const std::string path = PathOf(fd);
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    if (!g_fileArmed.load() || d.plan.failure != failure || !CoversPath(d.plan, path)) {
        errno = saved;
        return true;
    }
    if (d.used++ < d.plan.after || Recovered(d)) {
        errno = saved;
        return true;
    }
    ++d.failures;
    errno = d.plan.error;
    return false;
}

bool AllowRename(const char* from, const char* to) noexcept {
    const int saved = errno;
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    if (!g_fileArmed.load() || d.plan.failure != FileFailure::kRename ||
        !(CoversPath(d.plan, Resolved(from)) || CoversPath(d.plan, Resolved(to)))) {
        errno = saved;
        return true;
    }
    if (d.used++ < d.plan.after || Recovered(d)) {
        errno = saved;
        return true;
    }
    ++d.failures;
    errno = d.plan.error;
    return false;
}

bool Covers(int fd) noexcept {
    const std::string path = PathOf(fd);
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    return g_fileArmed.load() && IsTransfer(d.plan.failure) && CoversPath(d.plan, path);
}

}  // namespace detail
}  // namespace sc::fault
