#pragma once
// Writing extracted entries strictly below one target folder, for every archive format.
//
// Paths are walked component by component from a descriptor of the folder with O_NOFOLLOW, so
// a symbolic link on the way is detected (and refused) rather than followed, and missing
// subfolders are made one at a time with mkdirat. Each target is written to a fresh temporary
// file beside it and renamed into place when complete: a failure leaves no half-made file, and
// a symbolic link standing at the target's place is replaced by the file, never followed.
// Nothing is reported as written before it is on disk: either each entry is synced as it is put
// in place, or the caller syncs the folder's file system once at the end (SyncFileSystem).
// New folders and files get the modes the user's umask leaves of 0777 and 0666.
//
// Failures carry the status of the current format; errno is kept for callers that word them
// by their own statuses.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/fio.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace sc {

class ExtractFile;

// Which file an object on disk is, whatever name it is reached by.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

class ExtractFolder {
  public:
    struct Options {
        // A missing folder is made (with its missing parents) instead of refused.
        bool createMissing = true;
        // Every new folder name and every file is synced as it is made, instead of leaving it
        // to SyncFileSystem.
        bool syncEachEntry = false;
    };

    ExtractFolder() = default;
    ExtractFolder(const ExtractFolder&) = delete;
    ExtractFolder& operator=(const ExtractFolder&) = delete;

    // Opens the folder (its own path is the caller's choice and may pass through symbolic
    // links), making it first when missing and asked to. 0 or DTWERR_SC_OPEN (errno kept).
    [[nodiscard]] Status Open(const std::string& path, Options options);
    [[nodiscard]] Status Open(const std::string& path) { return Open(path, Options{}); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // Whether any object (even a dangling symbolic link) is at the relative path, creating
    // nothing; `id` and `mode` (when given) receive the object's identity and st_mode. 0, or
    // DTWERR_SC_LINK_REFUSED when a folder on the way is a symbolic link.
    [[nodiscard]] Status Probe(std::span<const std::string> components, bool& exists,
                               FileId* id = nullptr, mode_t* mode = nullptr) const;

    // Writes everything of the folder's file system to the device (syncfs). 0 or
    // DTWERR_FIO_FAILED (errno kept).
    [[nodiscard]] Status SyncFileSystem() const;

    // Removes the folders this object made (Open's missing folders, CreateTarget's subfolders)
    // that are empty, deepest first, so that an extraction that ends early leaves no empty
    // folder behind it. Folders holding anything stay, as does everything else.
    void RemoveEmptyFoldersMade() const noexcept;

    // Makes the missing subfolders and a temporary file in the last one. 0;
    // DTWERR_SC_LINK_REFUSED when a folder on the way is a symbolic link; DTWERR_FIO_DISK_FULL
    // when the file system has no room for a folder or the file; DTWERR_SC_OPEN when a folder
    // cannot be made or opened, a folder stands at the target's place (errno EISDIR), or the
    // temporary file cannot be created; DTWERR_FIO_FAILED when a new folder cannot be synced.
    [[nodiscard]] Status CreateTarget(std::span<const std::string> components,
                                      ExtractFile& out) const;

  private:
    // Opens the folder that holds the last component; creates missing ones when asked.
    // `missing` is set when a folder is absent and `create` is false. `remembered` tells that
    // the folder came from the last walk instead of a new one.
    [[nodiscard]] Status OpenParent(std::span<const std::string> components, bool create,
                                    UniqueFd& parent, bool& missing,
                                    bool* remembered = nullptr) const;
    void Forget() const noexcept;
    // CreateTarget once; `stale` when the remembered folder no longer exists.
    [[nodiscard]] Status CreateTargetIn(std::span<const std::string> components, ExtractFile& out,
                                        bool& stale) const;

    UniqueFd fd_;
    std::string path_;
    Options options_;
    // The folder of the last walk and its descriptor. Entries of one folder follow each other,
    // and walking down again for each costs a dozen system calls; the remembered descriptor is
    // the folder that walk checked, whatever is renamed or linked on the way afterwards.
    mutable std::vector<std::string> lastFolder_;
    mutable UniqueFd lastFolderFd_;
    // Folders made: by Open as paths, by CreateTarget as components below the folder, each in
    // the order made (a parent before its children).
    mutable std::vector<std::string> openMade_;
    mutable std::vector<std::vector<std::string>> made_;
};

// A target being written: a temporary file that becomes the target on Commit and is removed
// otherwise.
class ExtractFile {
  public:
    // What Commit does to an object that stands at the target's place by then.
    enum class Replace { kAlways, kNever };

    ExtractFile() = default;
    ExtractFile(const ExtractFile&) = delete;
    ExtractFile& operator=(const ExtractFile&) = delete;
    ~ExtractFile() { Discard(); }

    // The file layer's write status; DTWERR_FIO_DISK_FULL for a short write.
    [[nodiscard]] Status Write(std::span<const std::uint8_t> data);
    // Gives the written file its last-write time and attributes (the file layer's statuses),
    // on the open file before Commit, so that no path is looked up again afterwards.
    void Stamp(std::uint16_t dosDate, std::uint16_t dosTime, std::uint32_t attributes,
               Status& timeStatus, Status& attributeStatus) noexcept;
    // The open temporary file, for a format that writes and stamps it by itself.
    [[nodiscard]] int fd() const noexcept { return file_.get(); }
    // Closes the file and renames it over the target (with kNever an object that appeared at
    // the target's place meanwhile is kept, and the rename refused). 0; the close status, or
    // DTWERR_FIO_FAILED when the file cannot be synced; DTWERR_SC_OPEN when the rename is
    // refused: the temporary file is then removed. With per-entry syncing, DTWERR_FIO_FAILED
    // also when the folder cannot be synced after the rename: placed() then tells that the file
    // is at its place all the same. errno is kept.
    [[nodiscard]] Status Commit(Replace replace = Replace::kAlways);
    // Closes and removes the temporary file; nothing happens after Commit.
    void Discard() noexcept;
    // The file being written (it keeps its identity through Commit).
    [[nodiscard]] const FileId& id() const noexcept { return id_; }
    // Whether Commit put the file at the target's place.
    [[nodiscard]] bool placed() const noexcept { return placed_; }

  private:
    friend class ExtractFolder;
    fio::File file_;
    UniqueFd dir_;
    std::string tempName_;
    std::string targetName_;
    FileId id_;
    bool syncEachEntry_ = false;
    bool placed_ = false;
};

}  // namespace sc
