#include "engine/update/shadow_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/archive_format.h"
#include "platform/errlog.h"
#include "platform/fault_injection.h"

namespace sc {
namespace {

// Lines of the reports made here (the function text is the caller's operation).
constexpr int kLineCreate = 180;
constexpr int kLineCopy = 182;
constexpr int kLineSync = 184;
constexpr int kLineRename = 186;
constexpr int kLineStale = 188;

constexpr std::size_t kSuffixLength = 6;

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty, or a beginning of the banner every archive starts with: one of our copies cut short.
bool LooksLikeOurs(int fd) {
    char head[kBannerText.size()] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0) return false;
    return std::memcmp(head, kBannerText.data(), static_cast<std::size_t>(n)) == 0;
}

std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kSuffixLength] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Uniqueness, not secrecy, is what matters: O_EXCL catches a clash.
        const unsigned long long seed =
            static_cast<unsigned long long>(::getpid()) * 2654435761ULL ^
            reinterpret_cast<std::uintptr_t>(&bytes);
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (seed >> (i * 8)) & 0xFF;
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

// Errors that only say this way of copying is not available here.
bool Unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL ||
           error == ENOSYS || error == EBADF;  // ENOTSUP is EOPNOTSUPP on Linux
}

enum class Copied { kDone, kUnsupported, kFailed };

// Bytes a test device watches must pass through read and write.
bool Watched(int source, int target) {
    return fault::WatchesBytes(source) || fault::WatchesBytes(target);
}

Copied Clone(int source, int target) {
    if (Watched(source, target)) return Copied::kUnsupported;
    if (fault::Mutation(fault::Op::kCopy)) return Copied::kFailed;
    if (::ioctl(target, FICLONE, source) == 0) return Copied::kDone;
    return Unsupported(errno) ? Copied::kUnsupported : Copied::kFailed;
}

Copied KernelCopy(int source, int target, off_t size) {
    if (Watched(source, target)) return Copied::kUnsupported;
    off_t in = 0;
    off_t out = 0;
    while (in < size) {
        if (fault::Mutation(fault::Op::kCopy)) return Copied::kFailed;
        const ssize_t n =
            ::copy_file_range(source, &in, target, &out, static_cast<std::size_t>(size - in), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Nothing copied yet: another way may still work.
            return in == 0 && Unsupported(errno) ? Copied::kUnsupported : Copied::kFailed;
        }
        if (n == 0) break;  // the source got shorter meanwhile
    }
    return Copied::kDone;
}

Copied PlainCopy(int source, int target) {
    std::vector<unsigned char> buffer(1 << 20);
    off_t position = 0;
    for (;;) {
        const ssize_t n = fault::Pread(source, buffer.data(), buffer.size(), position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Copied::kFailed;
        if (n == 0) return Copied::kDone;
        for (ssize_t done = 0; done < n;) {
            if (fault::Mutation(fault::Op::kCopy)) return Copied::kFailed;
            const ssize_t w = fault::Pwrite(target, buffer.data() + done,
                                            static_cast<std::size_t>(n - done), position + done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return Copied::kFailed;
            if (w == 0) {
                errno = ENOSPC;
                return Copied::kFailed;
            }
            done += w;
        }
        position += n;
    }
}

}  // namespace

std::string ResolveArchivePath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;  // a dangling link: the caller's open reports it
    std::string resolved(real);
    std::free(real);
    return resolved;
}

Status ShadowFile::Create(const std::string& target, fio::File& out, const char* function) {
    Discard();
    function_ = function;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = folder + "." + base + "." + RandomSuffix();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            // Held on a descriptor of its own, which lives as long as this object, whatever
            // the update does with `out`.
            lockFd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
            if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) ReleaseLock();
            out = fio::File(fd);
            path_ = std::move(name);
            target_ = target;
            return DTWERR_OK;
        }
        if (errno != EEXIST) break;
    }
    ErrLogWrite(1, kModuleArchive, function_, kLineCreate, DTWERR_SC_OPEN,
                "File open failed for file %s: errno %d", (folder + "." + base).c_str(), errno);
    return DTWERR_SC_OPEN;
}

Status ShadowFile::CopyFrom(int source, fio::File& out) {
    struct stat st {};
    if (::fstat(source, &st) != 0) {
        ErrLogWrite(1, kModuleArchive, function_, kLineCopy, DTWERR_SC_ACCESS,
                    "Cannot read %s: errno %d", target_.c_str(), errno);
        return DTWERR_SC_ACCESS;
    }
    Copied result = Clone(source, out.get());
    if (result == Copied::kUnsupported) result = KernelCopy(source, out.get(), st.st_size);
    if (result == Copied::kUnsupported) result = PlainCopy(source, out.get());
    if (result == Copied::kDone) return DTWERR_OK;
    const int error = errno;
    const Status s = error == ENOSPC || error == EDQUOT || error == EFBIG ? DTWERR_FIO_DISK_FULL
                                                                          : DTWERR_SC_WRITE;
    ErrLogWrite(1, kModuleArchive, function_, kLineCopy, s, "Cannot copy archive %s: errno %d",
                target_.c_str(), error);
    return s;
}

void ShadowFile::TakeModeOf(fio::File& out, const struct stat& like) {
    // Owner first: changing it may clear set-id bits, which the mode then puts back.
    // Failures are fine: the caller's own ownership is what a new file would have.
    if (::fchown(out.get(), like.st_uid, like.st_gid) != 0 &&
        ::fchown(out.get(), static_cast<uid_t>(-1), like.st_gid) != 0) {
    }
    (void)::fchmod(out.get(), like.st_mode & 07777);
}

Status ShadowFile::Commit(fio::File& out, bool replace) {
    if (path_.empty()) return DTWERR_ILLEGAL_ARGUMENT;
    if (Status s = out.Sync(); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineSync, DTWERR_SC_WRITE,
                    "Cannot sync %s: errno %d", path_.c_str(), errno);
        return DTWERR_SC_WRITE;
    }
    if (out.Close() != DTWERR_OK) return DTWERR_SC_WRITE;
    const Status s = fio::Rename(path_.c_str(), target_.c_str(), replace);
    if (s == DTWERR_FIO_EXISTS) return s;
    if (s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineRename, DTWERR_SC_ACCESS,
                    "Cannot rename %s to %s: errno %d", path_.c_str(), target_.c_str(), errno);
        return DTWERR_SC_ACCESS;
    }
    path_.clear();
    ReleaseLock();
    // The new name is in place; losing it in a power cut would only bring the old file back.
    (void)fio::SyncFolderOf(target_.c_str());
    return DTWERR_OK;
}

void ShadowFile::Discard() noexcept {
    if (!path_.empty()) {
        (void)fio::Delete(path_.c_str());
        path_.clear();
    }
    ReleaseLock();
}

void ShadowFile::ReleaseLock() noexcept {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

std::vector<std::string> ShadowCandidates(const std::string& archive) {
    std::string folder;
    std::string base;
    SplitPath(archive, folder, base);
    const std::string prefix = "." + base + ".";
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) continue;
        const std::string_view suffix = name.substr(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        found.push_back(folder + std::string(name));
    }
    ::closedir(dir);
    return found;
}

void RemoveStaleShadows(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        struct stat now {};
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           LooksLikeOurs(fd) && ::lstat(path.c_str(), &now) == 0 &&
                           now.st_dev == st.st_dev && now.st_ino == st.st_ino;
        if (stale && !fault::Mutation(fault::Op::kUnlink) && ::unlink(path.c_str()) == 0) {
            ErrLogWrite(1, kModuleArchive, "UpdateJournal", kLineStale, DTWERR_OK,
                        "Removed %s, left by an interrupted run", path.c_str());
        }
        ::close(fd);
    }
}

}  // namespace sc
