#include "engine/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/archive_format.h"
#include "platform/errlog.h"

namespace sc {

Status ArchiveLock::Acquire(const std::string& path, bool exclusive, const char* function,
                            int line) {
    Release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DTWERR_OK;
    int rc;
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            ErrLogWrite(1, kModuleArchive, function, line, DTWERR_FIO_ACCESS,
                        "Archive %s is in use by another process", path.c_str());
            return DTWERR_FIO_ACCESS;
        }
        // No lock support on this file system: go on unguarded, as without the lock.
        return DTWERR_OK;
    }
    fd_ = fd;
    return DTWERR_OK;
}

void ArchiveLock::Release() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace sc
