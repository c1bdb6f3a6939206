#include "engine/update_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "engine/archive_file.h"
#include "engine/archive_format.h"
#include "engine/archive_io.h"
#include "engine/archive_lock.h"
#include "engine/shadow_file.h"
#include "platform/errlog.h"

namespace sc {
namespace {

// Reports of the recovery at open; an update's own reports name the update.
constexpr char kFn[] = "UpdateJournal";
constexpr int kLineRead = 190;
constexpr int kLineCreate = 192;
constexpr int kLineWrite = 194;
constexpr int kLineSync = 196;
constexpr int kLineRemove = 198;
constexpr int kLineRestore = 200;
constexpr int kLineRolledBack = 202;
constexpr std::array<std::uint8_t, 8> kMagic = {'S', 'C', 'U', 'N', 'D', 'O', '1', '\n'};
constexpr std::size_t kFixedPart = 20 + kArchiveHeaderSize;
constexpr std::size_t kChecksumSize = 8;
// The directory of a 4 GiB archive stays far below this; anything larger is not ours.
constexpr std::uint64_t kMaxJournal = 1ULL << 30;

std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void Put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
    return v;
}

// A journal read back and checked.
struct Parsed {
    std::uint32_t dataEnd = 0;
    std::uint32_t fileSize = 0;
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> directory;
};

bool Parse(std::span<const std::uint8_t> image, Parsed& out) {
    if (image.size() < kFixedPart + kChecksumSize) return false;
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin())) return false;
    if (Get32(&image[8]) != image.size()) return false;
    out.dataEnd = Get32(&image[12]);
    out.fileSize = Get32(&image[16]);
    if (out.fileSize < out.dataEnd || out.dataEnd < kDataStart ||
        image.size() != kFixedPart + (out.fileSize - out.dataEnd) + kChecksumSize) {
        return false;
    }
    const std::size_t body = image.size() - kChecksumSize;
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < kChecksumSize; ++i) {
        stored |= std::uint64_t{image[body + i]} << (8 * i);
    }
    if (stored != Fnv1a(image.first(body))) return false;
    out.header = image.subspan(20, kArchiveHeaderSize);
    out.directory = image.subspan(kFixedPart, out.fileSize - out.dataEnd);
    return true;
}

Status ReadAt(fio::File& file, std::uint32_t offset, std::span<std::uint8_t> bytes) {
    if (SeekTo(file, offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    std::uint32_t got = 0;
    if (Status s = ReadFully(file, bytes, got); s != DTWERR_OK) return s;
    return got == bytes.size() ? DTWERR_OK : DTWERR_SC_BAD_FILE;
}

Status WriteAt(fio::File& file, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    if (SeekTo(file, offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    return WriteAll(file, bytes);
}

// Writes the old header and directory back over whatever the update left.
Status Restore(fio::File& archive, const Parsed& journal) {
    if (Status s = archive.SetSize(journal.dataEnd); s != DTWERR_OK) return s;
    if (Status s = WriteAt(archive, journal.dataEnd, journal.directory); s != DTWERR_OK) return s;
    if (Status s = WriteAt(archive, kHeaderOffset, journal.header); s != DTWERR_OK) return s;
    return archive.Sync();
}

bool ReadJournal(const std::string& path, std::vector<std::uint8_t>& image) {
    fio::File file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    file = fio::File(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxJournal) {
        return false;
    }
    image.resize(static_cast<std::size_t>(st.st_size));
    std::uint32_t got = 0;
    return ReadFully(file, image, got) == DTWERR_OK && got == image.size();
}

void RemoveJournal(const std::string& path) {
    if (fio::Delete(path.c_str()) == DTWERR_OK) (void)fio::SyncFolderOf(path.c_str());
}

}  // namespace

std::string UndoJournalPath(const std::string& archivePath) {
    const std::size_t slash = archivePath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : archivePath.substr(0, slash + 1);
    const std::string base =
        slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
    return folder + "." + base + ".sc-undo";
}

Status UpdateJournal::Begin(const std::string& archivePath, fio::File& archive,
                            std::uint32_t dataEnd, std::uint32_t fileSize, const char* function) {
    path_.clear();
    function_ = function;
    if (fileSize < dataEnd || dataEnd < kDataStart) return DTWERR_SC_BAD_FILE;
    image_.assign(kFixedPart + (fileSize - dataEnd) + kChecksumSize, 0);
    std::copy(kMagic.begin(), kMagic.end(), image_.begin());
    Put32(&image_[8], static_cast<std::uint32_t>(image_.size()));
    Put32(&image_[12], dataEnd);
    Put32(&image_[16], fileSize);
    const std::span<std::uint8_t> image(image_);
    Status s = ReadAt(archive, kHeaderOffset, image.subspan(20, kArchiveHeaderSize));
    if (s == DTWERR_OK) s = ReadAt(archive, dataEnd, image.subspan(kFixedPart, fileSize - dataEnd));
    if (s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineRead, s, "Cannot read archive %s",
                    archivePath.c_str());
        return s;
    }
    const std::size_t body = image_.size() - kChecksumSize;
    const std::uint64_t sum = Fnv1a(image.first(body));
    for (std::size_t i = 0; i < kChecksumSize; ++i) {
        image_[body + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }

    const std::string path = UndoJournalPath(archivePath);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        ErrLogWrite(1, kModuleArchive, function_, kLineCreate, DTWERR_SC_WRITE,
                    "Cannot create undo journal %s: errno %d", path.c_str(), errno);
        return DTWERR_SC_WRITE;
    }
    fio::File journal(fd);
    s = WriteAll(journal, image_);
    if (s == DTWERR_OK && journal.Sync() != DTWERR_OK) s = DTWERR_SC_WRITE;
    if (s == DTWERR_OK && fio::SyncFolderOf(path.c_str()) != DTWERR_OK) s = DTWERR_SC_WRITE;
    (void)journal.Close();
    if (s != DTWERR_OK) {
        const Status reported = s == DTWERR_FIO_DISK_FULL ? s : DTWERR_SC_WRITE;
        ErrLogWrite(1, kModuleArchive, function_, kLineWrite, reported,
                    "Cannot write undo journal %s: errno %d", path.c_str(), errno);
        (void)fio::Delete(path.c_str());
        return reported;
    }
    path_ = path;
    archivePath_ = archivePath;
    return DTWERR_OK;
}

Status UpdateJournal::Commit(fio::File& archive) {
    if (!active()) return DTWERR_OK;
    if (archive.Sync() != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineSync, DTWERR_SC_WRITE,
                    "Cannot sync archive %s: errno %d", archivePath_.c_str(), errno);
        return DTWERR_SC_WRITE;
    }
    if (fio::Delete(path_.c_str()) != DTWERR_OK) {
        // The journal would undo this finished update at the next open.
        ErrLogWrite(1, kModuleArchive, function_, kLineRemove, DTWERR_SC_ACCESS,
                    "Cannot remove undo journal %s: errno %d", path_.c_str(), errno);
        return DTWERR_SC_ACCESS;
    }
    (void)fio::SyncFolderOf(path_.c_str());
    path_.clear();
    image_.clear();
    return DTWERR_OK;
}

Status UpdateJournal::RollBack(fio::File& archive) {
    if (!active()) return DTWERR_OK;
    Parsed journal;
    if (!Parse(image_, journal)) return DTWERR_SC_BAD_FILE;
    if (Status s = Restore(archive, journal); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineRestore, s,
                    "Cannot restore archive %s; %s keeps the old state", archivePath_.c_str(),
                    path_.c_str());
        return s;
    }
    RemoveJournal(path_);
    path_.clear();
    image_.clear();
    return DTWERR_OK;
}

void RecoverInterruptedUpdate(const std::string& archivePath) {
    const std::string archive = ResolveArchivePath(archivePath);
    const std::string path = UndoJournalPath(archive);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;

    (void)WithExclusiveAccess(archive, [&] {
        std::vector<std::uint8_t> image;
        Parsed journal;
        if (!ReadJournal(path, image) || !Parse(image, journal)) {
            // Cut short while it was written: the archive had not been touched yet.
            RemoveJournal(path);
            return;
        }
        const int fd = ::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        fio::File file(fd);
        struct stat ast {};
        if (::fstat(fd, &ast) != 0 || (ast.st_mode & S_IWUSR) == 0) return;  // read-only: leave

        std::array<std::uint8_t, kArchiveHeaderSize> raw{};
        const ArchiveHeader old = UnpackArchiveHeader(journal.header.first<kArchiveHeaderSize>());
        const bool same = ReadAt(file, kHeaderOffset, raw) == DTWERR_OK &&
                          UnpackArchiveHeader(raw).identifier == old.identifier &&
                          static_cast<std::uint64_t>(ast.st_size) >= journal.dataEnd;
        if (!same) {
            // Another archive now has this name, or the update finished but for the removal.
            RemoveJournal(path);
            return;
        }
        if (Status s = Restore(file, journal); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFn, kLineRestore, s,
                        "Cannot restore archive %s; %s keeps the old state", archive.c_str(),
                        path.c_str());
            return;
        }
        RemoveJournal(path);
        ErrLogWrite(1, kModuleArchive, kFn, kLineRolledBack, DTWERR_OK,
                    "Interrupted update of %s rolled back", archive.c_str());
    });
}

}  // namespace sc
