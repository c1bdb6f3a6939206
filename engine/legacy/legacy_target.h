#pragma once
// Writing extracted files strictly below one target folder. Every path is walked component by
// component from the folder's descriptor without following symbolic links, so no name can
// reach outside it; each file is written to a temporary file beside the target and renamed
// into place, so a failure leaves no half-made file. File contents and new names are synced to
// disk before Write returns: the caller may wipe the archive once the extraction is complete.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "platform/status.h"

namespace sc::legacy {

class TargetFolder {
  public:
    TargetFolder() = default;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;
    ~TargetFolder();

    // Opens the folder (a symbolic link naming the folder itself is followed: it is the
    // caller's choice): 0, DTWERR_SC_PATH (missing) or DTWERR_SC_ACCESS (refused). A folder that
    // cannot be opened is remembered: Probe then finds nothing and Write returns that status.
    [[nodiscard]] Status Open(const std::string& path);

    // The file being read (its device and inode): an entry that would replace it is refused
    // with DTWERR_SC_SELF_TARGET, whatever its name or the links leading to it.
    void ProtectFile(dev_t device, ino_t inode) noexcept { protected_ = {device, inode}; }

    // Whether any object (even a dangling symbolic link) is at the relative path. 0, or
    // DTWERR_SC_LINK_REFUSED when a folder on the way is a symbolic link, or the refusals of
    // Write for an object that may not be replaced (DTWERR_SC_SELF_TARGET,
    // DTWERR_SC_CASE_CLASH).
    [[nodiscard]] Status Probe(std::span<const std::string> components, bool& exists) const;

    // Writes content followed by zeroTail zero bytes as a regular file at the relative path,
    // creating missing subfolders. Without `overwrite` an existing object gives
    // DTWERR_SC_EXISTS; with it an existing file or symbolic link is replaced, while a folder or
    // a read-only file gives DTWERR_SC_ACCESS. The file is owner-only (0600), without owner
    // write when `attributes` has the read-only bit, and gets the FILETIME `lastWriteTime`.
    // The protected file at the path gives DTWERR_SC_SELF_TARGET, and a file this object wrote
    // before DTWERR_SC_CASE_CLASH (two names the file system takes for one), both before the
    // overwrite rule is looked at.
    // Failures: DTWERR_SC_LINK_REFUSED (symbolic link on the way), DTWERR_SC_PATH (a folder is
    // missing or a file is in the way), DTWERR_SC_ACCESS, DTWERR_SC_CREATE (also a name the
    // file system cannot take), DTWERR_SC_WRITE (disk full), DTWERR_SC_WRITE_FAILED.
    [[nodiscard]] Status Write(std::span<const std::string> components,
                               std::span<const std::uint8_t> content, std::uint64_t zeroTail,
                               bool overwrite, std::uint32_t attributes,
                               std::uint64_t lastWriteTime);

  private:
    using FileId = std::pair<dev_t, ino_t>;

    [[nodiscard]] Status Untouchable(const struct stat& st) const;

    int fd_ = -1;
    Status openStatus_ = DTWERR_SC_PATH;
    FileId protected_{0, 0};
    std::set<FileId> written_;  // files this object made
};

}  // namespace sc::legacy
