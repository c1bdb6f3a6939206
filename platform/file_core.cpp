#include "platform/file_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errlog.h"
#include "platform/fault_injection.h"
#include "platform/file_share.h"

namespace sc::filecore {
namespace {

constexpr std::int64_t kMaxPosition = 0xFFFFFFFF;
constexpr unsigned char kCtrlZ = 0x1A;

constexpr Outcome Fail(Status status, int line, const char* text, int err = 0) {
    return Outcome{status, line, text, err};
}

Outcome OpenRefused(int err) {
    // A full descriptor table is the one system refusal with its own status.
    if (err == EMFILE || err == ENFILE)
        return Fail(DTWERR_FIO_TOO_MANY, 518, "too many files open");
    return Fail(DTWERR_OPEN, 522, "file open error (%d)", err);
}

// Windows-style positioning for FIO_APPEND: at the end, or on a trailing Ctrl-Z so that the next
// write replaces it.
void PositionForAppend(int fd) {
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end <= 0) return;
    unsigned char last = 0;
    if (pread(fd, &last, 1, end - 1) == 1 && last == kCtrlZ) (void)lseek(fd, end - 1, SEEK_SET);
}

}  // namespace

Status Report(const char* module, const char* function, const Outcome& o) {
    if (o.status != DTWERR_OK && o.line != 0) {
        (void)ErrLogWrite(1, module, function, o.line, o.status, o.text, o.err);
    }
    return o.status;
}

bool IsReadOnlyMode(unsigned mode) noexcept {
    return (mode & S_IWUSR) == 0;
}

Outcome Open(const char* name, int* fd, std::uint16_t mode, std::uint16_t sharing) noexcept {
    *fd = -1;
    struct stat st {};
    const bool exists = stat(name, &st) == 0;

    // Access and creation rule per mode. Write-only modes ask for read access as well where the
    // permissions allow it, because only a readable descriptor can hold the sharing locks.
    int flags = 0;
    bool reads = false;
    bool writes = true;
    bool cut = false;  // truncate after the sharing check, never before
    switch (mode) {
        case kRead:
            flags = O_RDONLY;
            reads = true;
            writes = false;
            break;
        case kWriteNew:
            flags = O_WRONLY | O_CREAT | O_EXCL;
            break;
        case kReadWrite:
            flags = O_RDWR | O_CREAT;
            reads = true;
            break;
        case kAppend:
            flags = O_RDWR;
            reads = true;
            break;
        case kTruncate:
            flags = O_WRONLY;
            cut = true;
            break;
        case kReplace:
            if (exists && IsReadOnlyMode(st.st_mode)) {
                return Fail(DTWERR_FIO_ACCESS, 417, "no file access");
            }
            flags = O_RDWR | O_CREAT;
            reads = true;
            cut = true;
            break;
        case kCreateNew: {
            struct stat lst {};
            // Any object counts, a folder or a dangling symbolic link as well.
            if (lstat(name, &lst) == 0) return Fail(DTWERR_FIO_EXISTS, 433, "file exists already");
            flags = O_RDWR | O_CREAT | O_EXCL;
            reads = true;
            break;
        }
        default:
            return Fail(DTWERR_ILLEGAL_ARGUMENT, 441, "illegal argument");
    }

    ShareRequest share;
    share.read = reads;
    share.write = writes;
    switch (sharing) {
        case kDenyNone:
        case kDenyNoneAlt:
            break;
        case kDenyAll:
            share.denyRead = share.denyWrite = true;
            break;
        case kDenyWrite:
            share.denyWrite = true;
            break;
        case kDenyRead:
            share.denyRead = true;
            break;
        default:
            return Fail(DTWERR_ILLEGAL_ARGUMENT, 467, "illegal argument");
    }

    // The read-only attribute protects a file even from root, as it does on the original system.
    if (writes && exists && !S_ISDIR(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
        return OpenRefused(EACCES);
    }

    constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // never hang on a FIFO
    int h = -1;
    if ((flags & O_ACCMODE) == O_WRONLY) {
        h = open(name, (flags & ~O_ACCMODE) | O_RDWR | kCommon, 0666);
        if (h < 0 && errno == EACCES) h = open(name, flags | kCommon, 0666);
    } else {
        h = open(name, flags | kCommon, 0666);
    }
    if (h < 0) {
        // A create-new that lost a race to another creator is still "exists already".
        if (mode == kCreateNew && errno == EEXIST) {
            return Fail(DTWERR_FIO_EXISTS, 433, "file exists already");
        }
        return OpenRefused(errno);
    }

    struct stat opened {};
    int err = 0;
    if (fstat(h, &opened) != 0) {
        err = errno;
    } else if (S_ISDIR(opened.st_mode)) {
        err = EISDIR;  // folders are not files here
    } else {
        const int fl = fcntl(h, F_GETFL);
        if (fl >= 0) (void)fcntl(h, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (err != 0) {
        (void)close(h);
        return OpenRefused(err);
    }

    // Another opener's sharing refuses this access: an access refusal, like on the original
    // system. Nothing has been changed yet.
    if (!ShareAcquire(h, share)) {
        (void)close(h);
        return Fail(DTWERR_FIO_ACCESS, 522, "no file access");
    }
    if (cut && ftruncate(h, 0) != 0) {
        err = errno;
        (void)close(h);
        return OpenRefused(err);
    }
    if (mode == kAppend) PositionForAppend(h);
    *fd = h;
    return {};
}

Outcome Close(int fd) noexcept {
    // On Linux the descriptor is gone even when close reports EINTR.
    if (close(fd) != 0 && errno != EINTR) return Fail(DTWERR_FIO_CLOSE, 172, "an error occured");
    return {};
}

Outcome Read(int fd, void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
    auto* p = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    Outcome result;
    while (done < count) {
        const ssize_t n = fault::Read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = Fail(DTWERR_FIO_ACCESS, 227, "no file access", errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    *read = done;
    return result;
}

Outcome Write(int fd, const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept {
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    Outcome result;
    while (done < count) {
        const ssize_t n =
            fault::Mutation(fault::Op::kWrite) ? -1 : fault::Write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            result = Fail(DTWERR_FIO_DISK_FULL, 212, "not enough space left", n == 0 ? 0 : errno);
        } else {
            result = Fail(DTWERR_FIO_ACCESS, 219, "no file access", errno);
        }
        break;
    }
    *written = done;
    return result;
}

Outcome Seek(int fd, std::int64_t distance, int origin, std::uint32_t* position) noexcept {
    if (origin < 0 || origin > 2) return Fail(DTWERR_ILLEGAL_ARGUMENT, 211, "illegal argument");
    const Outcome refused = Fail(DTWERR_ILLEGAL_ARGUMENT, 218, " illegal argument");
    if (!fault::AllowSeek(fd)) return refused;
    std::int64_t base = 0;
    if (origin == 1) {
        base = lseek(fd, 0, SEEK_CUR);
        if (base < 0) return refused;
    } else if (origin == 2) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_CUR) < 0) return refused;
        base = st.st_size;
    }
    // Computed first so that a target out of range leaves the position where it was.
    const std::int64_t target = base + distance;
    if (target < 0 || target > kMaxPosition || lseek(fd, target, SEEK_SET) != target) {
        return refused;
    }
    if (position != nullptr) *position = static_cast<std::uint32_t>(target);
    return {};
}

}  // namespace sc::filecore
