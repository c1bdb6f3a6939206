#pragma once
// Advisory lock that keeps two of our processes from updating the same archive at once.
// It is an flock on a descriptor of its own, so it does not interact with the sharing locks of
// the file layer, and it is released when the object goes away (or the process ends).
#include <string>

#include "platform/status.h"

namespace sc {

class ArchiveLock {
  public:
    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock() { Release(); }

    // Takes the lock on the file `path` names without waiting. 0 when it is held (or the file
    // cannot be opened: the caller's own open then reports that); DTWERR_FIO_ACCESS when another
    // holder has it, reported under `function` and `line`. A lock held before is released first.
    [[nodiscard]] Status Acquire(const std::string& path, bool exclusive, const char* function,
                                 int line);
    void Release() noexcept;
    [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace sc
