#include "engine/wipe.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/files/wipe_internal.h"
#include "engine/fio.h"
#include "platform/errlog.h"
#include "platform/file_share.h"
#include "platform/unique_fd.h"

namespace sc::fio {
namespace {

constexpr std::uint64_t kMaxBufferSectors = 20;

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// The overwrite content only has to differ from the old data, not be unpredictable:
// xorshift64* seeded from the kernel, one refill per pass.
class FillGenerator {
  public:
    FillGenerator() {
        std::uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint64_t>(std::time(nullptr)) ^
                   reinterpret_cast<std::uintptr_t>(&seed);
        }
        state_ = seed != 0 ? seed : 0x9E3779B97F4A7C15ULL;
    }

    void Fill(std::uint8_t* out, std::size_t size) {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t v = Next();
            std::memcpy(out + i, &v, 8);
        }
        if (i < size) {
            const std::uint64_t v = Next();
            std::memcpy(out + i, &v, size - i);
        }
    }

  private:
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

    std::uint64_t state_;
};

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the existing regular file for writing only, never through a symbolic link, bypassing
// the page cache when the file system allows it. Refuses (without opening) anything else so
// that devices and pipes are never opened at all.
Status OpenForOverwrite(const char* name, File& out, struct stat& st) {
    struct stat before {};
    if (lstat(name, &before) != 0 || !S_ISREG(before.st_mode)) return DTWERR_OPEN;
    if (IsReadOnly(before)) return DTWERR_FIO_READ_ONLY;

    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = open(name, kFlags | O_DIRECT);
    if (fd < 0 && errno == EINVAL) fd = open(name, kFlags);  // no O_DIRECT here (tmpfs)
    if (fd < 0) {
        const bool readOnly = errno == EACCES && lstat(name, &before) == 0 &&
                              S_ISREG(before.st_mode) && IsReadOnly(before);
        return readOnly ? DTWERR_FIO_READ_ONLY : DTWERR_OPEN;
    }
    File file(fd);
    // The name may have been replaced between the look and the open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, before)) return DTWERR_OPEN;
    if (IsReadOnly(st)) return DTWERR_FIO_READ_ONLY;
    // Nobody else may use the file meanwhile (as far as our own openers honour it).
    if (!ShareAcquire(fd, ShareRequest{.write = true, .denyRead = true, .denyWrite = true})) {
        return DTWERR_OPEN;
    }
    out = std::move(file);
    return DTWERR_OK;
}

std::uint64_t SectorSize(int fd, const struct stat& st) {
    struct statvfs vfs {};
    if (fstatvfs(fd, &vfs) == 0 && vfs.f_bsize > 0) return vfs.f_bsize;
    return st.st_blksize > 0 ? static_cast<std::uint64_t>(st.st_blksize) : 0;
}

// 20 sectors for files of at least 20 sectors, else the size plus one sector, cut down to whole
// sectors.
std::uint64_t OverwriteBufferSize(std::uint64_t fileSize, std::uint64_t sector) {
    if (fileSize >= kMaxBufferSectors * sector) return kMaxBufferSectors * sector;
    return (fileSize / sector + 1) * sector;
}

Status OverwritePasses(File& file, std::uint64_t fileSize, std::uint64_t sector, int passes,
                       WipePassObserver observer, void* context) {
    const std::uint64_t bufferSize = OverwriteBufferSize(fileSize, sector);
    if (bufferSize > UINT32_MAX) return DTWERR_FIO_FAILED;
    void* raw = nullptr;
    if (posix_memalign(&raw, static_cast<std::size_t>(sector), bufferSize) != 0) {
        return DTWERR_FIO_FAILED;
    }
    AlignedBuffer buffer(static_cast<std::uint8_t*>(raw));
    std::memset(buffer.get(), 0, bufferSize);

    FillGenerator generator;
    const auto count = static_cast<std::uint32_t>(bufferSize);
    for (int pass = 1; pass <= passes; ++pass) {
        generator.Fill(buffer.get(), bufferSize);
        if (Status s = file.Seek(0, FIO_SEEK_BEGIN, nullptr); s != DTWERR_OK) return s;
        // Whole buffers only: the file may grow up to the next buffer boundary.
        for (std::uint64_t done = 0; done < fileSize; done += count) {
            std::uint32_t written = 0;
            if (Status s = WriteBin(file.get(), buffer.get(), count, &written); s != DTWERR_OK) {
                return s;
            }
        }
        // Without O_DIRECT the pass is still in the page cache; with it, the size change and
        // the device's own cache still need the flush.
        if (fdatasync(file.get()) != 0) {
            const int err = errno;
            ErrLogWrite(1, "SCFIO", "Wipe", 290, DTWERR_FIO_ACCESS, "no file access (%d)", err);
            return DTWERR_FIO_ACCESS;
        }
        if (observer != nullptr) observer(pass, context);
    }
    return DTWERR_OK;
}

}  // namespace

Status WipeObserved(const char* name, int passes, WipePassObserver observer, void* context) {
    if (name == nullptr || std::strlen(name) < 2 || name[0] != '/') return DTWERR_FIO_FAILED;

    File file;
    struct stat st {};
    if (Status s = OpenForOverwrite(name, file, st); s != DTWERR_OK) return s;

    const std::uint64_t sector = SectorSize(file.get(), st);
    if (sector == 0) return DTWERR_FIO_FAILED;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    if (Status s = OverwritePasses(file, fileSize, sector, passes, observer, context);
        s != DTWERR_OK) {
        return s;
    }
    if (Status s = file.Close(); s != DTWERR_OK) return s;

    Handle handle = kNoHandle;
    if (Status s = Open(name, &handle, FIO_TRUNCATE, FIO_DENY_NONE); s != DTWERR_OK) {
        ErrLogWrite(1, "SCFIO", "Wipe", 317, s, "error opening file");
        return s;
    }
    if (Status s = Close(handle); s != DTWERR_OK) return s;
    return Delete(name);
}

Status Wipe(const char* name, int passes) {
    return WipeObserved(name, passes, nullptr, nullptr);
}

}  // namespace sc::fio

namespace sc {
namespace {

// Gives the owner write permission on a regular file, never through a symbolic link.
void ClearReadOnly(const char* name) {
    UniqueFd fd(open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    bool viaPath = false;
    if (!fd.valid()) {
        // No read permission: a path descriptor still names the inode without opening it.
        fd.Reset(open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        viaPath = true;
    }
    if (!fd.valid()) return;
    struct stat st {};
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
        if (!viaPath) {
            (void)fchmod(fd.get(), mode);
        } else {
            char proc[32];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd.get());
            (void)chmod(proc, mode);
        }
    }
}

}  // namespace

Status WipeFile(const char* name, int passes, bool force) {
    if (force && name != nullptr) ClearReadOnly(name);
    const Status s = fio::Wipe(name, passes);
    return s == DTWERR_FIO_READ_ONLY ? DTWERR_SC_READ_ONLY : s;
}

}  // namespace sc
