#pragma once
// A file made beside an archive under a hidden temporary name and renamed over the archive only
// once it is complete and on disk, so that the archive path always names a whole archive: the
// old one until the rename, the new one after it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// The file an archive path stands for: a symbolic link is followed, so that a rename replaces
// the real file and the link stays a link. A path that names nothing is returned as given.
[[nodiscard]] std::string ResolveArchivePath(const std::string& path);

// Temporary files of the form ShadowFile makes beside `archive` (resolved): what killed runs may
// have left there, or what a running one is making.
[[nodiscard]] std::vector<std::string> ShadowCandidates(const std::string& archive);

// Removes those of `candidates` that no ShadowFile holds any more and that are a beginning of an
// archive (or empty): leftovers of runs killed before they could clean up. Call while holding
// the archive's exclusive lock.
void RemoveStaleShadows(const std::vector<std::string>& candidates);

class ShadowFile {
  public:
    ShadowFile() = default;
    ShadowFile(const ShadowFile&) = delete;
    ShadowFile& operator=(const ShadowFile&) = delete;
    ~ShadowFile() { Discard(); }

    // Creates `.<name>.XXXXXX` (never an existing file) in the folder of `target`, which should
    // be resolved already, and opens it for reading and writing into `out`. Its mode is that of
    // a new file (0666 less the umask). DTWERR_SC_OPEN, reported, when it cannot be made.
    // Reports of this object name `function`, the operation it serves.
    [[nodiscard]] Status Create(const std::string& target, fio::File& out,
                                const char* function = "SCUtility");

    // Fills the new file (`out`, from Create) with everything `source` holds: a shared-block
    // clone where the file system can, else an in-kernel copy, else reads and writes. The
    // write's status (reported) on failure; positions of both descriptors are left undefined.
    [[nodiscard]] Status CopyFrom(int source, fio::File& out);

    // Gives the new file the permission bits of `like`, and its owner when allowed.
    void TakeModeOf(fio::File& out, const struct stat& like);

    // Makes the new file durable, closes `out` and renames it over the target; with `replace`
    // false an existing target is never touched (DTWERR_FIO_EXISTS, not reported). Then the
    // folder is synced. On failure the temporary file stays for Discard.
    [[nodiscard]] Status Commit(fio::File& out, bool replace);

    // Removes the temporary file unless it was committed.
    void Discard() noexcept;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& target() const noexcept { return target_; }

  private:
    void ReleaseLock() noexcept;

    std::string path_;
    std::string target_;
    int lockFd_ = -1;  // an flock on the temporary file says it is still being made
    const char* function_ = "SCUtility";
};

}  // namespace sc
