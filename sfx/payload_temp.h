#pragma once
// The private copy of a self-extractor's payload that the engine reads.
//
// The archive is copied out of the running executable into a fresh folder made with mode 0700
// under $TMPDIR (else /tmp), as a file created with mode 0600, so no other user can read or
// swap it while the stub works on it. Both are removed when the object goes.
#include <string>

#include "platform/status.h"

namespace sc::sfx {

class PayloadTemp {
  public:
    PayloadTemp() = default;
    PayloadTemp(const PayloadTemp&) = delete;
    PayloadTemp& operator=(const PayloadTemp&) = delete;
    ~PayloadTemp() { Remove(); }

    // Checks the stub at `exePath` (normally /proc/self/exe) and copies its payload.
    // 0, or DTWERR_NOT_INITIALISED for every failure of reading, checking or writing, and for
    // a stub that carries only its placeholder (nothing is left behind then).
    [[nodiscard]] Status Create(const std::string& exePath);

    // Deletes the file and the folder; safe to call again.
    void Remove() noexcept;

    [[nodiscard]] const std::string& archive() const noexcept { return archive_; }
    [[nodiscard]] const std::string& folder() const noexcept { return folder_; }

  private:
    std::string folder_;
    std::string archive_;
};

}  // namespace sc::sfx
