#include "engine/update/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "engine/archive_format.h"
#include "platform/errlog.h"
#include "platform/unique_fd.h"

namespace sc {
namespace {

// A rename that replaces the file between our open and our lock is retried this often.
constexpr int kLockAttempts = 5;

// The locks this process holds, so that the recovery of an interrupted update can tell whether
// the archive is already ours (a second flock of our own would be refused).
struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;
    bool exclusive;
    pid_t owner;  // a child made by fork() does not own its parent's locks
};

std::mutex g_mutex;
std::vector<HeldLock> g_held;

int Flock(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool SameFile(int fd, const std::string& path, struct stat& locked) {
    struct stat named {};
    return ::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

void Register(int fd, const struct stat& st, bool exclusive) {
    std::lock_guard guard(g_mutex);
    g_held.push_back(HeldLock{st.st_dev, st.st_ino, fd, exclusive, ::getpid()});
}

void Unregister(int fd) {
    std::lock_guard guard(g_mutex);
    std::erase_if(g_held, [&](const HeldLock& h) { return h.fd == fd && h.owner == ::getpid(); });
}

}  // namespace

Status ArchiveLock::Acquire(const std::string& path, bool exclusive, const char* function,
                            int line) {
    Release();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return DTWERR_OK;
        if (Flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) break;
            // No lock support on this file system: go on unguarded, as without the lock.
            return DTWERR_OK;
        }
        struct stat st {};
        if (SameFile(fd, path, st)) {
            fd_ = fd;
            Register(fd, st, exclusive);
            return DTWERR_OK;
        }
        // An update renamed its new archive over the one we locked: lock the new one.
        ::close(fd);
    }
    ErrLogWrite(1, kModuleArchive, function, line, DTWERR_SC_IN_USE,
                "Archive %s is in use by another process", path.c_str());
    return DTWERR_SC_IN_USE;
}

void ArchiveLock::Release() noexcept {
    if (fd_ >= 0) {
        Unregister(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

bool WithExclusiveAccess(const std::string& path, const std::function<void()>& work) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    int ownFd = -1;
    bool ownExclusive = false;
    {
        std::lock_guard guard(g_mutex);
        for (const HeldLock& h : g_held) {
            if (h.owner == ::getpid() && h.device == st.st_dev && h.inode == st.st_ino) {
                ownFd = h.fd;
                ownExclusive = ownExclusive || h.exclusive;
            }
        }
    }
    if (ownExclusive) {
        work();
        return true;
    }
    if (ownFd >= 0) {
        if (Flock(ownFd, LOCK_EX | LOCK_NB) != 0) {
            // The raise may have dropped the shared lock: take it back as far as possible.
            (void)Flock(ownFd, LOCK_SH | LOCK_NB);
            return false;
        }
        work();
        (void)Flock(ownFd, LOCK_SH);
        return true;
    }
    // Held through `work`, which may throw.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return false;
    struct stat locked {};
    // Without lock support on this file system updates run unguarded; so does this.
    const bool free = Flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    const bool ours = free && SameFile(fd.get(), path, locked);
    if (ours) work();
    return ours;
}

}  // namespace sc
