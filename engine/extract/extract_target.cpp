#include "engine/extract/extract_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fault_injection.h"

namespace sc {
namespace {

int OpenFolderAt(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int Duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Whether a failed OpenFolderAt met a symbolic link; errno stays that of the failure.
bool MetSymlink(int parent, const std::string& name) {
    const int error = errno;
    struct stat st {};
    const bool link =
        error == ELOOP ||
        (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    errno = error;
    return link;
}

// Makes the missing folders of `path`; `made` receives those this call made.
void MakeFolders(const std::string& path, std::vector<std::string>& made) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string folder = path.substr(0, i);
        if (::mkdir(folder.c_str(), 0777) == 0) made.push_back(std::move(folder));
    }
}

bool SyncFd(int fd) {
    if (fault::Mutation(fault::Op::kSync)) return false;
    return ::fsync(fd) == 0;
}

std::atomic<unsigned> tempCounter{0};

bool NoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Renames without replacing: an object that appeared at `to` is kept and the rename fails
// with EEXIST.
int RenameNoReplace(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without no-replace renames: a hard link fails on an existing name.
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return -1;
    if (!fault::Mutation(fault::Op::kUnlink)) (void)::unlinkat(dirFd, from.c_str(), 0);
    return 0;
}

}  // namespace

void ExtractFolder::Forget() const noexcept {
    lastFolderFd_.Reset();
    lastFolder_.clear();
}

Status ExtractFolder::Open(const std::string& path, Options options) {
    Forget();
    fd_.Reset();
    path_ = path;
    options_ = options;
    openMade_.clear();
    made_.clear();
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.valid() && errno == ENOENT && options.createMissing) {
        MakeFolders(path, openMade_);
        fd_.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd_.valid() ? DTWERR_OK : DTWERR_SC_OPEN;
}

Status ExtractFolder::OpenParent(std::span<const std::string> components, bool create,
                                 UniqueFd& parent, bool& missing, bool* remembered) const {
    parent.Reset();
    missing = false;
    if (remembered != nullptr) *remembered = false;
    if (!fd_.valid() || components.empty()) {
        errno = EBADF;
        return DTWERR_SC_OPEN;
    }
    const auto folder = components.first(components.size() - 1);
    std::size_t depth = 0;
    if (lastFolderFd_.valid() &&
        std::equal(folder.begin(), folder.end(), lastFolder_.begin(), lastFolder_.end())) {
        parent.Reset(Duplicate(lastFolderFd_.get()));
        if (parent.valid()) {
            if (remembered != nullptr) *remembered = true;
            return DTWERR_OK;
        }
    }
    UniqueFd current(Duplicate(fd_.get()));
    if (!current.valid()) return DTWERR_SC_OPEN;
    for (const std::string& name : folder) {
        ++depth;
        int next = OpenFolderAt(current.get(), name);
        if (next < 0 && errno == ENOENT) {
            if (!create) {
                missing = true;
                return DTWERR_OK;
            }
            if (::mkdirat(current.get(), name.c_str(), 0777) == 0) {
                try {
                    made_.emplace_back(folder.begin(), folder.begin() + depth);
                } catch (...) {
                    // Only the tidying up after an early end needs it.
                }
                // The new folder's name must last as long as the files that will be put in it.
                if (options_.syncEachEntry && !SyncFd(current.get())) return DTWERR_FIO_FAILED;
            } else if (errno != EEXIST) {
                return NoRoom(errno) ? DTWERR_FIO_DISK_FULL : DTWERR_SC_OPEN;
            }
            next = OpenFolderAt(current.get(), name);
        }
        if (next < 0) {
            return MetSymlink(current.get(), name) ? DTWERR_SC_LINK_REFUSED : DTWERR_SC_OPEN;
        }
        current.Reset(next);
    }
    Forget();
    UniqueFd kept(Duplicate(current.get()));
    if (kept.valid()) {
        try {
            lastFolder_.assign(folder.begin(), folder.end());
            lastFolderFd_ = std::move(kept);
        } catch (...) {
            lastFolder_.clear();
        }
    }
    parent = std::move(current);
    return DTWERR_OK;
}

Status ExtractFolder::Probe(std::span<const std::string> components, bool& exists, FileId* id,
                            mode_t* mode) const {
    exists = false;
    if (id != nullptr) *id = FileId{};
    if (mode != nullptr) *mode = 0;
    UniqueFd parent;
    bool missing = false;
    const Status s = OpenParent(components, false, parent, missing);
    // A file standing where a folder should be is no link: creating the target reports it.
    if (s == DTWERR_SC_OPEN) return DTWERR_OK;
    if (s != DTWERR_OK || missing) return s;
    struct stat st {};
    exists = ::fstatat(parent.get(), components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && id != nullptr) *id = FileId{st.st_dev, st.st_ino};
    if (exists && mode != nullptr) *mode = st.st_mode;
    return DTWERR_OK;
}

Status ExtractFolder::SyncFileSystem() const {
    if (!fd_.valid()) return DTWERR_FIO_FAILED;
    if (fault::Mutation(fault::Op::kSync)) return DTWERR_FIO_FAILED;
    int rc;
    do {
        rc = ::syncfs(fd_.get());
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
}

void ExtractFolder::RemoveEmptyFoldersMade() const noexcept {
    // Removing a folder changes what the remembered one is.
    Forget();
    for (auto it = made_.rbegin(); it != made_.rend() && fd_.valid(); ++it) {
        // Walked down without following links, as when it was made.
        UniqueFd current(Duplicate(fd_.get()));
        for (std::size_t i = 0; current.valid() && i + 1 < it->size(); ++i) {
            current.Reset(OpenFolderAt(current.get(), (*it)[i]));
        }
        if (current.valid()) (void)::unlinkat(current.get(), it->back().c_str(), AT_REMOVEDIR);
    }
    made_.clear();
    for (auto it = openMade_.rbegin(); it != openMade_.rend(); ++it) (void)::rmdir(it->c_str());
    openMade_.clear();
}

Status ExtractFolder::CreateTarget(std::span<const std::string> components,
                                   ExtractFile& out) const {
    bool stale = false;
    const Status s = CreateTargetIn(components, out, stale);
    if (!stale) return s;
    // The remembered folder was removed meanwhile: walk down again, making it anew.
    Forget();
    return CreateTargetIn(components, out, stale);
}

Status ExtractFolder::CreateTargetIn(std::span<const std::string> components, ExtractFile& out,
                                     bool& stale) const {
    out.Discard();
    stale = false;
    UniqueFd parent;
    bool missing = false;
    bool remembered = false;
    if (const Status s = OpenParent(components, true, parent, missing, &remembered);
        s != DTWERR_OK) {
        return s;
    }
    const std::string& name = components.back();
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return DTWERR_SC_OPEN;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Not derived from the target's name, so it fits wherever the target fits.
        std::string temp = ".sc-extract-" + std::to_string(::getpid()) + "-" +
                           std::to_string(tempCounter.fetch_add(1)) + ".tmp";
        const int fd = ::openat(parent.get(), temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            stale = remembered && errno == ENOENT;
            return NoRoom(errno) ? DTWERR_FIO_DISK_FULL : DTWERR_SC_OPEN;
        }
        struct stat made {};
        out.id_ = ::fstat(fd, &made) == 0 ? FileId{made.st_dev, made.st_ino} : FileId{};
        out.file_ = fio::File(fd);
        out.dir_ = std::move(parent);
        out.tempName_ = std::move(temp);
        out.targetName_ = name;
        out.syncEachEntry_ = options_.syncEachEntry;
        out.placed_ = false;
        return DTWERR_OK;
    }
    errno = EEXIST;
    return DTWERR_SC_OPEN;
}

Status ExtractFile::Write(std::span<const std::uint8_t> data) {
    if (data.empty()) return DTWERR_OK;
    std::uint32_t written = 0;
    const Status s = file_.Write(data, &written);
    if (s != DTWERR_OK) return s;
    return written == data.size() ? DTWERR_OK : DTWERR_FIO_DISK_FULL;
}

void ExtractFile::Stamp(std::uint16_t dosDate, std::uint16_t dosTime, std::uint32_t attributes,
                        Status& timeStatus, Status& attributeStatus) noexcept {
    if (!file_.is_open()) {
        timeStatus = attributeStatus = DTWERR_FIO_FAILED;
        return;
    }
    timeStatus = fio::SetDateTimeOf(file_.get(), dosDate, dosTime);
    attributeStatus = fio::SetAttrOf(file_.get(), attributes);
}

Status ExtractFile::Commit(Replace replace) {
    placed_ = false;
    if (!dir_.valid()) return DTWERR_SC_OPEN;
    auto fail = [this](Status s) {
        const int error = errno;
        Discard();
        errno = error;
        return s;
    };
    if (syncEachEntry_ && file_.is_open() && !SyncFd(file_.get())) {
        return fail(DTWERR_FIO_FAILED);
    }
    if (const Status s = file_.Close(); s != DTWERR_OK) return fail(s);
    if (fault::Mutation(fault::Op::kRename)) return fail(DTWERR_SC_OPEN);
    const int renamed =
        replace == Replace::kAlways
            ? ::renameat(dir_.get(), tempName_.c_str(), dir_.get(), targetName_.c_str())
            : RenameNoReplace(dir_.get(), tempName_, targetName_);
    if (renamed != 0) return fail(DTWERR_SC_OPEN);
    placed_ = true;
    tempName_.clear();
    // An extracted archive may be wiped next: the new name must be on disk first.
    const Status synced = syncEachEntry_ && !SyncFd(dir_.get()) ? DTWERR_FIO_FAILED : DTWERR_OK;
    const int error = errno;
    dir_.Reset();
    errno = error;
    return synced;
}

void ExtractFile::Discard() noexcept {
    if (file_.is_open()) (void)file_.Close();
    if (dir_.valid()) {
        if (!tempName_.empty() && !fault::Mutation(fault::Op::kUnlink)) {
            (void)::unlinkat(dir_.get(), tempName_.c_str(), 0);
        }
        dir_.Reset();
    }
    tempName_.clear();
}

}  // namespace sc
