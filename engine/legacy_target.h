#pragma once
// Writing extracted files strictly below one target folder. Every path is walked component by
// component from the folder's descriptor without following symbolic links, so no name can
// reach outside it; each file is written to a temporary file beside the target and renamed
// into place, so a failure leaves no half-made file.
#include <cstdint>
#include <span>
#include <string>

#include "platform/status.h"

namespace sc::legacy {

class TargetFolder {
  public:
    TargetFolder() = default;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;
    ~TargetFolder();

    // Opens the folder (a symbolic link naming the folder itself is followed: it is the
    // caller's choice). A folder that cannot be opened is remembered: Probe then finds nothing
    // and Write returns DTWERR_SC_PATH (missing) or DTWERR_SC_ACCESS (refused).
    void Open(const std::string& path);

    // Whether any object (even a dangling symbolic link) is at the relative path. 0, or
    // DTWERR_SC_BAD_FILE when a folder on the way is a symbolic link.
    [[nodiscard]] Status Probe(std::span<const std::string> components, bool& exists) const;

    // Writes content followed by zeroTail zero bytes as a regular file at the relative path,
    // creating missing subfolders. Without `overwrite` an existing object gives
    // DTWERR_SC_EXISTS; with it an existing file or symbolic link is replaced, while a folder or
    // a read-only file gives DTWERR_SC_ACCESS. The file is owner-only (0600), without owner
    // write when `attributes` has the read-only bit, and gets the FILETIME `lastWriteTime`.
    // Failures: DTWERR_SC_BAD_FILE (symbolic link on the way), DTWERR_SC_PATH (a folder is
    // missing or a file is in the way), DTWERR_SC_ACCESS, DTWERR_SC_CREATE, DTWERR_SC_WRITE
    // (disk full), DTWERR_SC_WRITE_FAILED.
    [[nodiscard]] Status Write(std::span<const std::string> components,
                               std::span<const std::uint8_t> content, std::uint64_t zeroTail,
                               bool overwrite, std::uint32_t attributes,
                               std::uint64_t lastWriteTime) const;

  private:
    int fd_ = -1;
    Status openStatus_ = DTWERR_SC_PATH;
};

}  // namespace sc::legacy
