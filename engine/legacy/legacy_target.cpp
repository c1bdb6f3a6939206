#include "engine/legacy/legacy_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/dostime.h"
#include "platform/fault_injection.h"

namespace sc::legacy {
namespace {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { Reset(); }

    int get() const noexcept { return fd_; }
    // Closes now and reports the close result (a failed close can mean lost data).
    int Close() noexcept {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

  private:
    void Reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

bool IsSymlinkAt(int dirFd, const std::string& name) {
    struct stat st {};
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// How a refused creation maps onto the reader's statuses.
Status CreateError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return DTWERR_SC_PATH;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return DTWERR_SC_ACCESS;
        case EEXIST:
            return DTWERR_SC_EXISTS;
        default:
            return DTWERR_SC_CREATE;
    }
}

Status WriteError(int error) {
    return error == ENOSPC || error == EDQUOT ? DTWERR_SC_WRITE : DTWERR_SC_WRITE_FAILED;
}

Status SyncFolder(int dirFd) {
    if (fault::Mutation(fault::Op::kSync) || fsync(dirFd) != 0) return WriteError(errno);
    return DTWERR_OK;
}

// Opens the subfolder `name` of dirFd without following a symbolic link.
int OpenSubfolder(int dirFd, const std::string& name) {
    return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks (and with `create` makes) the folders of components[0..n-2]. On success `out` is the
// parent folder of the last component; the root itself is duplicated so that `out` always owns
// its descriptor. With create == false a missing folder is reported as DTWERR_SC_PATH.
Status WalkFolders(int rootFd, std::span<const std::string> components, bool create, Fd& out) {
    Fd current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) return DTWERR_SC_CREATE;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& name = components[i];
        if (create) {
            if (mkdirat(current.get(), name.c_str(), 0700) == 0) {
                // The new folder's name must last as long as the files that will be put in it.
                const Status synced = SyncFolder(current.get());
                if (synced != DTWERR_OK) return synced;
            } else if (errno != EEXIST) {
                return CreateError(errno);
            }
        }
        Fd next(OpenSubfolder(current.get(), name));
        if (next.get() < 0) {
            const int error = errno;
            if (error == ELOOP || (error == ENOTDIR && IsSymlinkAt(current.get(), name))) {
                return DTWERR_SC_LINK_REFUSED;
            }
            return CreateError(error);
        }
        current = std::move(next);
    }
    out = std::move(current);
    return DTWERR_OK;
}

Status WriteAll(int fd, const std::uint8_t* data, std::uint64_t size) {
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        if (fault::Mutation(fault::Op::kWrite)) return WriteError(errno);
        const ssize_t n = ::write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteError(errno);
        }
        if (n == 0) return DTWERR_SC_WRITE_FAILED;
        data += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return DTWERR_OK;
}

Status WriteZeros(int fd, std::uint64_t size) {
    static constexpr std::uint8_t kZeros[65536] = {};
    while (size > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(size, sizeof kZeros);
        const Status status = WriteAll(fd, kZeros, chunk);
        if (status != DTWERR_OK) return status;
        size -= chunk;
    }
    return DTWERR_OK;
}

void RemoveTemporary(int dirFd, const std::string& name) {
    (void)fault::Mutation(fault::Op::kUnlink);
    unlinkat(dirFd, name.c_str(), 0);
}

// A fresh, exclusive temporary file in dirFd; its name is not derived from the target name, so
// it fits wherever the target fits.
Status CreateTemporary(int dirFd, Fd& out, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".sc-extract-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        // The user's umask decides the final mode, as for every other extracted file.
        if (fault::Mutation(fault::Op::kWrite)) return WriteError(errno);
        Fd fd(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666));
        if (fd.get() >= 0) {
            out = std::move(fd);
            return DTWERR_OK;
        }
        if (errno != EEXIST) return CreateError(errno);
    }
    return DTWERR_SC_CREATE;
}

// Puts the finished temporary file at its place. Without overwrite an object that appeared in
// the meantime is never replaced.
Status Publish(int dirFd, const std::string& temporary, const std::string& target, bool overwrite) {
    if (fault::Mutation(fault::Op::kRename)) return DTWERR_SC_WRITE;
    int result = 0;
    if (overwrite) {
        result = renameat(dirFd, temporary.c_str(), dirFd, target.c_str());
    } else {
        result = renameat2(dirFd, temporary.c_str(), dirFd, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File system without no-replace renames: a hard link fails on an existing name.
            result = linkat(dirFd, temporary.c_str(), dirFd, target.c_str(), 0);
            if (result == 0) RemoveTemporary(dirFd, temporary);
        }
    }
    if (result == 0) return DTWERR_OK;
    return errno == ENOSPC || errno == EDQUOT ? DTWERR_SC_WRITE : CreateError(errno);
}

}  // namespace

TargetFolder::~TargetFolder() {
    if (fd_ >= 0) ::close(fd_);
}

Status TargetFolder::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
        openStatus_ = DTWERR_OK;
    } else {
        const Status status = CreateError(errno);
        openStatus_ = status == DTWERR_SC_ACCESS ? DTWERR_SC_ACCESS : DTWERR_SC_PATH;
    }
    return openStatus_;
}

Status TargetFolder::Probe(std::span<const std::string> components, bool& exists) const {
    exists = false;
    if (fd_ < 0 || components.empty()) return DTWERR_OK;
    Fd parent;
    const Status status = WalkFolders(fd_, components, false, parent);
    // A missing or unreachable folder holds no target; Write reports why it cannot be made.
    if (status == DTWERR_SC_LINK_REFUSED) return status;
    if (status != DTWERR_OK) return DTWERR_OK;
    struct stat st {};
    exists = fstatat(parent.get(), components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return exists ? Untouchable(st) : DTWERR_OK;
}

Status TargetFolder::Untouchable(const struct stat& st) const {
    const FileId id{st.st_dev, st.st_ino};
    if (protected_.second != 0 && id == protected_) return DTWERR_SC_SELF_TARGET;
    // On a file system that folds case, a second name that differs only by case finds the file
    // the first one made: replacing it would lose that entry without a word.
    if (S_ISREG(st.st_mode) && written_.contains(id)) return DTWERR_SC_CASE_CLASH;
    return DTWERR_OK;
}

Status TargetFolder::Write(std::span<const std::string> components,
                           std::span<const std::uint8_t> content, std::uint64_t zeroTail,
                           bool overwrite, std::uint32_t attributes, std::uint64_t lastWriteTime) {
    if (fd_ < 0) return openStatus_;
    if (components.empty()) return DTWERR_SC_BAD_FILE;
    Fd parent;
    Status status = WalkFolders(fd_, components, true, parent);
    if (status != DTWERR_OK) return status;

    const std::string& target = components.back();
    struct stat st {};
    if (fstatat(parent.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        status = Untouchable(st);
        if (status != DTWERR_OK) return status;
        if (!overwrite) return DTWERR_SC_EXISTS;
        // A folder is never replaced, and a read-only file is protected as the file layer does.
        if (S_ISDIR(st.st_mode)) return DTWERR_SC_ACCESS;
        if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return DTWERR_SC_ACCESS;
    }

    Fd file;
    std::string temporary;
    status = CreateTemporary(parent.get(), file, temporary);
    if (status != DTWERR_OK) return status;

    const bool readOnly = (attributes & 0x01u) != 0;
    const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(lastWriteTime)};
    status = WriteAll(file.get(), content.data(), content.size());
    if (status == DTWERR_OK) status = WriteZeros(file.get(), zeroTail);
    if (status == DTWERR_OK) {
        if (fault::Mutation(fault::Op::kSync) || fsync(file.get()) != 0) status = WriteError(errno);
    }
    if (status == DTWERR_OK && readOnly) {
        // Read-only: nobody keeps write permission.
        struct stat own {};
        if (fstat(file.get(), &own) != 0 || fchmod(file.get(), own.st_mode & 07555) != 0) {
            status = DTWERR_SC_WRITE_FAILED;
        }
    }
    if (status == DTWERR_OK && futimens(file.get(), times) != 0) status = DTWERR_SC_WRITE_FAILED;
    struct stat made {};
    if (status == DTWERR_OK && fstat(file.get(), &made) != 0) status = DTWERR_SC_WRITE_FAILED;
    if (file.Close() != 0 && status == DTWERR_OK) status = WriteError(errno);
    if (status == DTWERR_OK) status = Publish(parent.get(), temporary, target, overwrite);
    if (status != DTWERR_OK) {
        RemoveTemporary(parent.get(), temporary);
        return status;
    }
    written_.insert({made.st_dev, made.st_ino});
    // An extracted archive may be wiped next: the new name must be on disk first.
    return SyncFolder(parent.get());
}

}  // namespace sc::legacy
