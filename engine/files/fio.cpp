#include "engine/fio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/format/mem.h"
#include "platform/dostime.h"
#include "platform/errlog.h"
#include "platform/fault_injection.h"
#include "platform/file_core.h"

namespace sc::fio {
namespace {

constexpr const char* kModule = "SCFIO";

static_assert(FIO_READ == filecore::kRead && FIO_WRITE_NEW == filecore::kWriteNew &&
              FIO_READ_WRITE == filecore::kReadWrite && FIO_APPEND == filecore::kAppend &&
              FIO_TRUNCATE == filecore::kTruncate && FIO_CREATE_NEW == filecore::kCreateNew &&
              FIO_REPLACE == filecore::kReplace);
static_assert(FIO_DENY_NONE == filecore::kDenyNone && FIO_DENY_NONE_ALT == filecore::kDenyNoneAlt &&
              FIO_DENY_ALL == filecore::kDenyAll && FIO_DENY_WRITE == filecore::kDenyWrite &&
              FIO_DENY_READ == filecore::kDenyRead);

bool Empty(const char* name) {
    return name[0] == '\0';
}

// Attribute word of an object: read-only = owner may not write, hidden = dot name.
std::uint32_t AttributesOf(const char* name, const struct stat& st) {
    std::uint32_t a = 0;
    if (filecore::IsReadOnlyMode(st.st_mode)) a |= FIO_ATTR_READONLY;
    if (S_ISDIR(st.st_mode)) a |= FIO_ATTR_DIRECTORY;
    std::string_view path(name);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (base.size() > 1 && base[0] == '.' && base != "..") a |= FIO_ATTR_HIDDEN;
    return a;
}

// Removes a half-made copy when it goes out of scope without being committed.
class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) (void)close(fd_);
        if (!path_.empty()) (void)unlink(path_.c_str());
    }
    bool Create(const std::string& target) {
        path_ = target + ".XXXXXX";
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) path_.clear();
        return fd_ >= 0;
    }
    int fd() const { return fd_; }
    bool CloseFd() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 || errno == EINTR;
    }
    bool Commit(const char* target) {
        if (fault::Mutation(fault::Op::kRename) || !fault::AllowRename(path_.c_str(), target) ||
            rename(path_.c_str(), target) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

bool CopyContents(int in, int out) {
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = fault::Read(in, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t off = 0; off < n;) {
            const ssize_t w =
                fault::Mutation(fault::Op::kCopy)
                    ? -1
                    : fault::Write(out, buffer + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            off += w;
        }
    }
}

// Contents and mode bits of source into a fresh file renamed over target at the end, so that a
// failure leaves the old target (or none) rather than a half-made one.
bool CopyFile(const char* source, const char* target) {
    struct stat tst {};
    if (stat(target, &tst) == 0 &&
        (S_ISDIR(tst.st_mode) || filecore::IsReadOnlyMode(tst.st_mode))) {
        errno = EACCES;  // an existing read-only target is not overwritten
        return false;
    }
    int in = -1;
    if (filecore::Open(source, &in, FIO_READ, FIO_DENY_NONE).status != DTWERR_OK) return false;
    struct stat sst {};
    TempFile temp;
    bool ok = fstat(in, &sst) == 0 && temp.Create(target) && CopyContents(in, temp.fd()) &&
              fchmod(temp.fd(), sst.st_mode & 07777) == 0;
    (void)close(in);
    ok = ok && temp.CloseFd() && temp.Commit(target);
    return ok;
}

}  // namespace

Status Open(const char* name, Handle* handle, std::uint16_t mode, std::uint16_t sharing) {
    if (handle != nullptr) *handle = kNoHandle;
    if (name == nullptr || handle == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    return filecore::Report(kModule, "Open", filecore::Open(name, handle, mode, sharing));
}

Status Close(Handle handle) {
    return filecore::Report(kModule, "Close", filecore::Close(handle));
}

Status ReadBin(Handle handle, void* buffer, std::uint32_t count, std::uint32_t bufferSize,
               std::uint32_t* read) {
    if (read == nullptr || (buffer == nullptr && count != 0 && bufferSize != 0)) {
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    return filecore::Report(kModule, "ReadBin",
                            filecore::Read(handle, buffer, std::min(count, bufferSize), read));
}

Status WriteBin(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* written) {
    if (written == nullptr || (buffer == nullptr && count != 0)) return DTWERR_ILLEGAL_ARGUMENT;
    return filecore::Report(kModule, "WriteBin", filecore::Write(handle, buffer, count, written));
}

Status Seek(Handle handle, std::int32_t distance, int origin, std::uint32_t* newPosition) {
    return filecore::Report(kModule, "Seek", filecore::Seek(handle, distance, origin, newPosition));
}

Status Tell(Handle handle, std::uint32_t* position) {
    if (position == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    return Seek(handle, 0, FIO_SEEK_CURRENT, position);
}

Status SetSize(Handle handle, std::uint32_t position) {
    // Positions are unsigned 32-bit here, so sizes up to 4 GiB-1 can be set.
    const Status s =
        filecore::Report(kModule, "Seek", filecore::Seek(handle, position, 0, nullptr));
    if (s != DTWERR_OK) return s;
    if (fault::Mutation(fault::Op::kTruncate)) return DTWERR_FIO_FAILED;
    return ftruncate(handle, static_cast<off_t>(position)) == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
}

bool Exist(const char* name) {
    struct stat st {};
    return name != nullptr && lstat(name, &st) == 0;
}

Status GetAttr(const char* name, std::uint32_t* attributes) {
    if (name == nullptr || attributes == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    *attributes = 0;
    if (Empty(name)) return DTWERR_OK;
    struct stat st {};
    if (stat(name, &st) != 0) return DTWERR_FIO_FAILED;
    *attributes = AttributesOf(name, st);
    return DTWERR_OK;
}

namespace {

mode_t ModeWithAttributes(mode_t current, std::uint32_t attributes) {
    mode_t mode = current & 07777;
    if ((attributes & FIO_ATTR_READONLY) != 0) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return mode;
}

}  // namespace

Status SetAttr(const char* name, std::uint32_t attributes) {
    if (name == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    if (Empty(name)) return DTWERR_OK;
    struct stat st {};
    if (stat(name, &st) != 0) return DTWERR_FIO_FAILED;
    return chmod(name, ModeWithAttributes(st.st_mode, attributes)) == 0 ? DTWERR_OK
                                                                        : DTWERR_FIO_FAILED;
}

Status SetAttrOf(int fd, std::uint32_t attributes) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return DTWERR_FIO_FAILED;
    return fchmod(fd, ModeWithAttributes(st.st_mode, attributes)) == 0 ? DTWERR_OK
                                                                       : DTWERR_FIO_FAILED;
}

Status GetDateTime(const char* name, std::uint16_t* date, std::uint16_t* time) {
    if (name == nullptr || date == nullptr || time == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    *date = 0;
    *time = 0;
    if (Empty(name)) return DTWERR_OK;
    File file;
    const Status s = file.Open(name, FIO_READ, FIO_DENY_NONE);
    if (s != DTWERR_OK) return s;
    struct stat st {};
    if (fstat(file.get(), &st) != 0) return DTWERR_FIO_FAILED;
    // Straight from the UTC last-write time, no local-time conversion.
    const DosDateTime dos = DosFromUnix(st.st_mtim.tv_sec);
    *date = dos.date;
    *time = dos.time;
    return file.Close();
}

Status SetDateTime(const char* name, std::uint16_t date, std::uint16_t time) {
    if (name == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    if (Empty(name)) return DTWERR_OK;
    // Read-write access to an existing file: FIO_READ_WRITE would create a missing file only to
    // stamp it. The append positioning is harmless here.
    File file;
    const Status s = file.Open(name, FIO_APPEND, FIO_DENY_NONE);
    if (s != DTWERR_OK) return s;
    if (const Status stamped = SetDateTimeOf(file.get(), date, time); stamped != DTWERR_OK) {
        return stamped;
    }
    return file.Close();
}

Status SetDateTimeOf(int fd, std::uint16_t date, std::uint16_t time) {
    std::time_t t = 0;
    if (!UnixFromDos(date, time, &t)) return DTWERR_FIO_FAILED;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;  // last access stays
    times[1].tv_sec = t;
    return futimens(fd, times) == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
}

Status GetInfo(const char* name, FileInfo* info) {
    if (name == nullptr || info == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    if (Empty(name)) return DTWERR_OK;
    struct stat st {};
    if (stat(name, &st) != 0) return DTWERR_FIO_FAILED;

    std::string_view path(name);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name that does not fit is refused rather than cut.
    if (base.size() >= kInfoNameSize) return DTWERR_BUFFER_SIZE;
    std::memcpy(info->name, base.data(), base.size());
    mem::PathUpperUtf8(info->name);

    const std::uint32_t a = AttributesOf(name, st);
    info->attributes = a == 0 ? FIO_ATTR_NORMAL : a;
    if (S_ISDIR(st.st_mode)) return DTWERR_OK;
    info->size = static_cast<std::uint32_t>(st.st_size);
    return GetDateTime(name, &info->date, &info->time);
}

Status Delete(const char* name) {
    if (name == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    struct stat st {};
    int err = 0;
    if (lstat(name, &st) == 0 && S_ISREG(st.st_mode) && filecore::IsReadOnlyMode(st.st_mode)) {
        err = EACCES;  // read-only files are protected from deletion, even for root
    } else if (fault::Mutation(fault::Op::kUnlink) || unlink(name) != 0) {
        err = errno;
    }
    if (err == 0) return DTWERR_OK;
    (void)ErrLogWrite(1, kModule, "Delete", 215, DTWERR_FIO_DELETE, "file delete error");
    errno = err;
    return DTWERR_FIO_DELETE;
}

Status Copy(const char* source, const char* target, int flag) {
    if (source == nullptr || target == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    if (flag != FIO_COPY_KEEP_TIME && flag != FIO_COPY_ONLY) {
        (void)ErrLogWrite(1, kModule, "Copy", 159, DTWERR_ILLEGAL_ARGUMENT, "illegal argument");
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    if (flag == FIO_COPY_KEEP_TIME) {
        const Status s = GetDateTime(source, &date, &time);
        if (s != DTWERR_OK) {
            (void)ErrLogWrite(1, kModule, "Copy", 169, s, "error while getting time");
            return s;
        }
    }
    if (!CopyFile(source, target)) {
        (void)ErrLogWrite(1, kModule, "Copy", 178, DTWERR_FIO_COPY, "error while copying file");
        return DTWERR_FIO_COPY;
    }
    if (flag == FIO_COPY_KEEP_TIME) {
        const Status s = SetDateTime(target, date, time);
        if (s != DTWERR_OK) {
            (void)ErrLogWrite(1, kModule, "Copy", 187, s, "error while setting time");
            return s;
        }
    }
    return DTWERR_OK;
}

Status Sync(Handle handle) {
    if (fault::Mutation(fault::Op::kSync) || !fault::AllowSync(handle)) return DTWERR_FIO_FAILED;
    int rc;
    do {
        rc = fsync(handle);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
}

Status SyncFolderOf(const char* name) {
    if (name == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    std::string folder(name);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DTWERR_FIO_FAILED;
    const Status s = Sync(fd);
    (void)close(fd);
    return s;
}

Status Rename(const char* from, const char* to, bool replace) {
    if (from == nullptr || to == nullptr) return DTWERR_ILLEGAL_ARGUMENT;
    if (fault::Mutation(fault::Op::kRename) || !fault::AllowRename(from, to)) {
        return DTWERR_FIO_FAILED;
    }
    if (replace) return rename(from, to) == 0 ? DTWERR_OK : DTWERR_FIO_FAILED;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return DTWERR_OK;
    if (errno == EEXIST) return DTWERR_FIO_EXISTS;
    if (errno != EINVAL && errno != ENOSYS) return DTWERR_FIO_FAILED;
    // No RENAME_NOREPLACE on this file system: a hard link fails on an existing name as well.
    if (link(from, to) != 0) return errno == EEXIST ? DTWERR_FIO_EXISTS : DTWERR_FIO_FAILED;
    (void)unlink(from);
    return DTWERR_OK;
}

int NCaseCmp(const char* a, const char* b, std::size_t n) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    return 0;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open()) (void)fio::Close(handle_);
        handle_ = other.release();
    }
    return *this;
}

File::~File() {
    if (is_open()) (void)fio::Close(handle_);
}

Status File::Open(const char* name, std::uint16_t mode, std::uint16_t sharing) {
    if (is_open()) (void)fio::Close(release());
    return fio::Open(name, &handle_, mode, sharing);
}

Status File::Close() {
    if (!is_open()) return DTWERR_OK;
    return fio::Close(release());
}

Handle File::release() noexcept {
    const Handle h = handle_;
    handle_ = kNoHandle;
    return h;
}

namespace {
std::uint32_t Clamp32(std::size_t n) {
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}
}  // namespace

Status File::Read(std::span<std::uint8_t> buffer, std::uint32_t* read) {
    const std::uint32_t n = Clamp32(buffer.size());
    return ReadBin(handle_, buffer.data(), n, n, read);
}

Status File::Write(std::span<const std::uint8_t> data, std::uint32_t* written) {
    if (data.size() > 0xFFFFFFFFu) return DTWERR_BUFFER_SIZE;
    return WriteBin(handle_, data.data(), static_cast<std::uint32_t>(data.size()), written);
}

Status File::Seek(std::int32_t distance, int origin, std::uint32_t* newPosition) {
    return fio::Seek(handle_, distance, origin, newPosition);
}

Status File::Tell(std::uint32_t* position) {
    return fio::Tell(handle_, position);
}

Status File::SetSize(std::uint32_t position) {
    return fio::SetSize(handle_, position);
}

}  // namespace sc::fio
