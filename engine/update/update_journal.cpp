#include "engine/update/update_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "engine/archive_format.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/update/archive_lock.h"
#include "engine/update/shadow_file.h"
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
// Saved bytes move through a buffer of this size, never held whole.
constexpr std::size_t kPiece = 1 << 20;

struct Fnv1a {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    void Add(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            hash ^= b;
            hash *= 0x100000001b3ULL;
        }
    }
};

void Put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
    return v;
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

// Copies `length` bytes from `from` at `fromOffset` to `to` at `toOffset`, hashing them.
Status CopyRange(fio::File& from, std::uint32_t fromOffset, fio::File& to, std::uint32_t toOffset,
                 std::uint32_t length, Fnv1a* hash) {
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(kPiece, length));
    for (std::uint32_t done = 0; done < length;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kPiece, length - done));
        const std::span<std::uint8_t> piece(buffer.data(), n);
        if (Status s = ReadAt(from, fromOffset + done, piece); s != DTWERR_OK) return s;
        if (hash != nullptr) hash->Add(piece);
        if (Status s = WriteAt(to, toOffset + done, piece); s != DTWERR_OK) return s;
        done += n;
    }
    return DTWERR_OK;
}

// A journal file opened and checked from end to end.
struct Journal {
    fio::File file;
    std::uint32_t from = 0;      // where the saved bytes begin in the archive
    std::uint32_t fileSize = 0;  // the archive's old size
    std::array<std::uint8_t, kArchiveHeaderSize> header{};
};

bool OpenJournal(const std::string& path, Journal& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    out.file = fio::File(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::array<std::uint8_t, kFixedPart> fixed{};
    if (ReadAt(out.file, 0, fixed) != DTWERR_OK) return false;
    if (!std::equal(kMagic.begin(), kMagic.end(), fixed.begin())) return false;
    out.from = Get32(&fixed[12]);
    out.fileSize = Get32(&fixed[16]);
    const std::uint64_t length = Get32(&fixed[8]);
    if (length != static_cast<std::uint64_t>(st.st_size) || out.fileSize < out.from ||
        out.from < kDataStart ||
        length != kFixedPart + std::uint64_t{out.fileSize - out.from} + kChecksumSize) {
        return false;
    }
    std::copy(fixed.begin() + 20, fixed.end(), out.header.begin());
    Fnv1a hash;
    hash.Add(fixed);
    std::vector<std::uint8_t> buffer(kPiece);
    for (std::uint32_t done = 0, total = out.fileSize - out.from; done < total;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kPiece, total - done));
        const std::span<std::uint8_t> piece(buffer.data(), n);
        if (ReadAt(out.file, static_cast<std::uint32_t>(kFixedPart) + done, piece) != DTWERR_OK) {
            return false;
        }
        hash.Add(piece);
        done += n;
    }
    std::array<std::uint8_t, kChecksumSize> stored{};
    if (ReadAt(out.file, static_cast<std::uint32_t>(length - kChecksumSize), stored) != DTWERR_OK) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kChecksumSize; ++i) value |= std::uint64_t{stored[i]} << (8 * i);
    return value == hash.hash;
}

// Writes the saved bytes and the old header back over whatever the update left.
Status Restore(fio::File& archive, Journal& journal) {
    if (Status s = archive.SetSize(journal.from); s != DTWERR_OK) return s;
    if (Status s = CopyRange(journal.file, static_cast<std::uint32_t>(kFixedPart), archive,
                             journal.from, journal.fileSize - journal.from, nullptr);
        s != DTWERR_OK) {
        return s;
    }
    if (Status s = WriteAt(archive, kHeaderOffset, journal.header); s != DTWERR_OK) return s;
    return archive.Sync();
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

Status UpdateJournal::Begin(const std::string& archivePath, fio::File& archive, std::uint32_t from,
                            std::uint32_t fileSize, const char* function) {
    path_.clear();
    function_ = function;
    if (fileSize < from || from < kDataStart) return DTWERR_SC_BAD_FILE;
    const std::string path = UndoJournalPath(archivePath);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        ErrLogWrite(1, kModuleArchive, function_, kLineCreate, DTWERR_SC_WRITE,
                    "Cannot create undo journal %s: errno %d", path.c_str(), errno);
        return DTWERR_SC_WRITE;
    }
    fio::File journal(fd);
    const std::uint64_t length = kFixedPart + std::uint64_t{fileSize - from} + kChecksumSize;
    std::array<std::uint8_t, kFixedPart> fixed{};
    std::copy(kMagic.begin(), kMagic.end(), fixed.begin());
    Put32(&fixed[8], static_cast<std::uint32_t>(length));
    Put32(&fixed[12], from);
    Put32(&fixed[16], fileSize);
    Status s = ReadAt(archive, kHeaderOffset, std::span(fixed).subspan(20));
    const bool readFailure = s != DTWERR_OK;
    Fnv1a hash;
    hash.Add(fixed);
    if (s == DTWERR_OK) s = WriteAll(journal, fixed);
    if (s == DTWERR_OK) {
        s = CopyRange(archive, from, journal, static_cast<std::uint32_t>(kFixedPart),
                      fileSize - from, &hash);
    }
    if (s == DTWERR_OK) {
        std::array<std::uint8_t, kChecksumSize> sum{};
        for (std::size_t i = 0; i < kChecksumSize; ++i) {
            sum[i] = static_cast<std::uint8_t>(hash.hash >> (8 * i));
        }
        s = WriteAt(journal, static_cast<std::uint32_t>(length - kChecksumSize), sum);
    }
    if (s == DTWERR_OK && journal.Sync() != DTWERR_OK) s = DTWERR_SC_WRITE;
    if (s == DTWERR_OK && fio::SyncFolderOf(path.c_str()) != DTWERR_OK) s = DTWERR_SC_WRITE;
    (void)journal.Close();
    if (s != DTWERR_OK) {
        if (readFailure) {
            ErrLogWrite(1, kModuleArchive, function_, kLineRead, s, "Cannot read archive %s",
                        archivePath.c_str());
        } else {
            s = s == DTWERR_FIO_DISK_FULL ? s : DTWERR_SC_WRITE;
            ErrLogWrite(1, kModuleArchive, function_, kLineWrite, s,
                        "Cannot write undo journal %s: errno %d", path.c_str(), errno);
        }
        (void)fio::Delete(path.c_str());
        return s;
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
    return DTWERR_OK;
}

Status UpdateJournal::RollBack(fio::File& archive) {
    if (!active()) return DTWERR_OK;
    Journal journal;
    Status s = OpenJournal(path_, journal) ? Restore(archive, journal) : DTWERR_SC_BAD_FILE;
    if (s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, function_, kLineRestore, s,
                    "Cannot restore archive %s; %s keeps the old state", archivePath_.c_str(),
                    path_.c_str());
        return s;
    }
    (void)journal.file.Close();
    RemoveJournal(path_);
    path_.clear();
    return DTWERR_OK;
}

void RecoverInterruptedUpdate(const std::string& archivePath) {
    const std::string archive = ResolveArchivePath(archivePath);
    const std::string path = UndoJournalPath(archive);
    struct stat st {};
    const bool haveJournal = ::lstat(path.c_str(), &st) == 0;
    const std::vector<std::string> shadows = ShadowCandidates(archive);
    if (!haveJournal && shadows.empty()) return;

    (void)WithExclusiveAccess(archive, [&] {
        RemoveStaleShadows(shadows);
        if (!haveJournal) return;
        Journal journal;
        if (!OpenJournal(path, journal)) {
            // Cut short while it was written: the archive had not been touched yet.
            (void)journal.file.Close();
            RemoveJournal(path);
            return;
        }
        const int fd = ::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        fio::File file(fd);
        struct stat ast {};
        if (::fstat(fd, &ast) != 0 || (ast.st_mode & S_IWUSR) == 0) return;  // read-only: leave

        std::array<std::uint8_t, kArchiveHeaderSize> raw{};
        const bool same =
            ReadAt(file, kHeaderOffset, raw) == DTWERR_OK &&
            UnpackArchiveHeader(raw).identifier == UnpackArchiveHeader(journal.header).identifier &&
            static_cast<std::uint64_t>(ast.st_size) >= journal.from;
        if (!same) {
            // Another archive now has this name, or the update finished but for the removal.
            (void)journal.file.Close();
            RemoveJournal(path);
            return;
        }
        if (Status s = Restore(file, journal); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFn, kLineRestore, s,
                        "Cannot restore archive %s; %s keeps the old state", archive.c_str(),
                        path.c_str());
            return;
        }
        (void)journal.file.Close();
        RemoveJournal(path);
        ErrLogWrite(1, kModuleArchive, kFn, kLineRolledBack, DTWERR_OK,
                    "Interrupted update of %s rolled back", archive.c_str());
    });
}

}  // namespace sc
