#pragma once
// Advisory lock that keeps two of our processes from updating the same archive at once, and
// readers from reading one while it is being updated. It is an flock on a descriptor of its own,
// so it does not interact with the sharing locks of the file layer, and it is released when the
// object goes away (or the process ends).
#include <functional>
#include <string>

#include "platform/status.h"

namespace sc {

class ArchiveLock {
  public:
    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock() { Release(); }

    // Takes the lock (exclusive for an updater, shared for a reader) on the file `path` names
    // without waiting. 0 when it is held (or the file cannot be opened: the caller's own open
    // then reports that); DTWERR_SC_IN_USE when another process holds a conflicting lock,
    // reported under `function` and `line`. An update renames a new file over the archive, so
    // the lock is only kept once the locked file is still the one the path names. A lock held
    // before is released first.
    [[nodiscard]] Status Acquire(const std::string& path, bool exclusive, const char* function,
                                 int line);
    void Release() noexcept;
    [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Runs `work` only while no other process can be updating or reading the file `path` names:
// under an exclusive lock this process holds already, or one taken for the call (a shared lock
// of this process is raised for it and lowered again). False, without running `work`, when
// another process holds a lock.
bool WithExclusiveAccess(const std::string& path, const std::function<void()>& work);

}  // namespace sc
