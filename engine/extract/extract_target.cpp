#include "engine/extract/extract_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fault_injection.h"

namespace sc {
namespace {

// Descriptor owner for the walk.
class Fd {
  public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(-1); }
    void Reset(int fd) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

int OpenFolderAt(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsSymlinkAt(int parent, const std::string& name) {
    struct stat st {};
    return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void MakeFolders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        (void)::mkdir(path.substr(0, i).c_str(), 0777);
    }
}

std::atomic<unsigned> tempCounter{0};

bool NoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

}  // namespace

ExtractFolder::~ExtractFolder() {
    Forget();
    if (fd_ >= 0) ::close(fd_);
}

void ExtractFolder::Forget() const noexcept {
    if (lastFolderFd_ >= 0) ::close(lastFolderFd_);
    lastFolderFd_ = -1;
    lastFolder_.clear();
}

Status ExtractFolder::Open(const std::string& path) {
    Forget();
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        MakeFolders(path);
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd_ >= 0 ? DTWERR_OK : DTWERR_SC_OPEN;
}

Status ExtractFolder::OpenParent(std::span<const std::string> components, bool create, int& fd,
                                 bool& missing, bool* remembered) const {
    fd = -1;
    missing = false;
    if (remembered != nullptr) *remembered = false;
    if (fd_ < 0 || components.empty()) return DTWERR_SC_OPEN;
    const auto folder = components.first(components.size() - 1);
    if (lastFolderFd_ >= 0 &&
        std::equal(folder.begin(), folder.end(), lastFolder_.begin(), lastFolder_.end())) {
        fd = ::dup(lastFolderFd_);
        if (fd >= 0) {
            if (remembered != nullptr) *remembered = true;
            return DTWERR_OK;
        }
    }
    Fd current(::dup(fd_));
    if (current.get() < 0) return DTWERR_SC_OPEN;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& name = components[i];
        int next = OpenFolderAt(current.get(), name);
        if (next < 0 && errno == ENOENT) {
            if (!create) {
                missing = true;
                return DTWERR_OK;
            }
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                return NoRoom(errno) ? DTWERR_FIO_DISK_FULL : DTWERR_SC_OPEN;
            }
            next = OpenFolderAt(current.get(), name);
        }
        if (next < 0) {
            return IsSymlinkAt(current.get(), name) ? DTWERR_SC_LINK_REFUSED : DTWERR_SC_OPEN;
        }
        current.Reset(next);
    }
    Forget();
    const int kept = ::dup(current.get());
    if (kept >= 0) {
        try {
            lastFolder_.assign(folder.begin(), folder.end());
            lastFolderFd_ = kept;
        } catch (...) {
            ::close(kept);
            lastFolder_.clear();
        }
    }
    fd = current.release();
    return DTWERR_OK;
}

Status ExtractFolder::Probe(std::span<const std::string> components, bool& exists,
                            FileId* id) const {
    exists = false;
    if (id != nullptr) *id = FileId{};
    int parent = -1;
    bool missing = false;
    const Status s = OpenParent(components, false, parent, missing);
    // A file standing where a folder should be is no link: creating the target reports it.
    if (s == DTWERR_SC_OPEN) return DTWERR_OK;
    if (s != DTWERR_OK || missing) return s;
    Fd holder(parent);
    struct stat st {};
    exists = ::fstatat(parent, components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && id != nullptr) *id = FileId{st.st_dev, st.st_ino};
    return DTWERR_OK;
}

Status ExtractFolder::SyncFileSystem() const {
    if (fd_ < 0) return DTWERR_FIO_FAILED;
    if (fault::Mutation(fault::Op::kSync)) return DTWERR_FIO_FAILED;
    int rc;
    do {
        rc = ::syncfs(fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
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
    int parent = -1;
    bool missing = false;
    bool remembered = false;
    if (const Status s = OpenParent(components, true, parent, missing, &remembered);
        s != DTWERR_OK) {
        return s;
    }
    Fd holder(parent);
    const std::string& name = components.back();
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        return DTWERR_SC_OPEN;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = ".sc" + std::to_string(::getpid()) + "-" +
                           std::to_string(tempCounter.fetch_add(1)) + ".part";
        const int fd = ::openat(parent, temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            stale = remembered && errno == ENOENT;
            return NoRoom(errno) ? DTWERR_FIO_DISK_FULL : DTWERR_SC_OPEN;
        }
        struct stat made {};
        out.id_ = ::fstat(fd, &made) == 0 ? FileId{made.st_dev, made.st_ino} : FileId{};
        out.file_ = fio::File(fd);
        out.dirFd_ = holder.release();
        out.tempName_ = std::move(temp);
        out.targetName_ = name;
        return DTWERR_OK;
    }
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

Status ExtractFile::Commit() {
    if (dirFd_ < 0) return DTWERR_SC_OPEN;
    if (const Status s = file_.Close(); s != DTWERR_OK) {
        Discard();
        return s;
    }
    if (fault::Mutation(fault::Op::kRename) ||
        ::renameat(dirFd_, tempName_.c_str(), dirFd_, targetName_.c_str()) != 0) {
        Discard();
        return DTWERR_SC_OPEN;
    }
    ::close(dirFd_);
    dirFd_ = -1;
    tempName_.clear();
    return DTWERR_OK;
}

void ExtractFile::Discard() noexcept {
    if (file_.is_open()) (void)file_.Close();
    if (dirFd_ >= 0) {
        if (!tempName_.empty() && !fault::Mutation(fault::Op::kUnlink)) {
            (void)::unlinkat(dirFd_, tempName_.c_str(), 0);
        }
        ::close(dirFd_);
        dirFd_ = -1;
    }
    tempName_.clear();
}

}  // namespace sc
