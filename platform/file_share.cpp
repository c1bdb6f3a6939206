#include "platform/file_share.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace sc {
namespace {

// Marker bytes at the top of the offset range, where no file of ours ever has data.
constexpr off_t kMarkerBase = INT64_MAX - 16;
constexpr off_t kReadAccess = kMarkerBase + 0;
constexpr off_t kWriteAccess = kMarkerBase + 1;
constexpr off_t kDenyRead = kMarkerBase + 2;
constexpr off_t kDenyWrite = kMarkerBase + 3;

struct flock MarkerLock(short type, off_t marker) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = marker;
    fl.l_len = 1;
    fl.l_pid = 0;  // required for open file description locks
    return fl;
}

// False only when locks are not supported at all (the caller then grants everything).
bool Hold(int fd, off_t marker, bool& supported) {
    struct flock fl = MarkerLock(F_RDLCK, marker);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) supported = false;
    // EBADF: descriptor without read access, cannot hold; it still checks others.
    return false;
}

// True when another open file description holds any lock on the marker.
bool HeldByOther(int fd, off_t marker, bool& supported) {
    struct flock fl = MarkerLock(F_WRLCK, marker);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        supported = false;
        return false;
    }
    return fl.l_type != F_UNLCK;
}

}  // namespace

bool ShareAcquire(int fd, const ShareRequest& r) noexcept {
    bool supported = true;
    if (r.read) (void)Hold(fd, kReadAccess, supported);
    if (r.write) (void)Hold(fd, kWriteAccess, supported);
    if (r.denyRead) (void)Hold(fd, kDenyRead, supported);
    if (r.denyWrite) (void)Hold(fd, kDenyWrite, supported);
    if (!supported) return true;

    bool conflict = false;
    if (r.read) conflict = conflict || HeldByOther(fd, kDenyRead, supported);
    if (r.write) conflict = conflict || HeldByOther(fd, kDenyWrite, supported);
    if (r.denyRead) conflict = conflict || HeldByOther(fd, kReadAccess, supported);
    if (r.denyWrite) conflict = conflict || HeldByOther(fd, kWriteAccess, supported);
    if (!supported) return true;
    if (conflict) {
        // Give the markers back so that a refused opener never blocks anybody.
        struct flock fl = MarkerLock(F_UNLCK, kMarkerBase);
        fl.l_len = 4;
        (void)fcntl(fd, F_OFD_SETLK, &fl);
    }
    return !conflict;
}

}  // namespace sc
