#include "history/history_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/cipher.h"
#include "engine/archive_keys.h"
#include "engine/fio.h"
#include "platform/byte_order.h"
#include "platform/errlog.h"
#include "platform/fault_injection.h"
#include "platform/secure_memory.h"

namespace sc::history {
namespace {

constexpr const char* kModule = "SCLOG";
constexpr std::uint8_t kLevel = 1;

static_assert(sizeof kSignature - 1 <= kSignatureSize);
static_assert(kAlgorithmOffset + 2 + 126 == kHeaderSize);

// A key object filled by the engine's buffer encryption; released at the end of its scope.
class KeySlot {
  public:
    KeySlot() = default;
    KeySlot(const KeySlot&) = delete;
    KeySlot& operator=(const KeySlot&) = delete;
    ~KeySlot() { ReleaseKey(key); }
    CipherKeyObject* key = nullptr;
};

struct Header {
    std::array<std::uint8_t, kReferenceSize> reference{};
    std::array<std::uint8_t, kIvSize> iv{};
    std::optional<Algorithm> algorithm = Algorithm::kAes256;
};

// A new history file is written under a temporary name (mode 0600, from mkostemp) and linked
// into place only when complete, and only if no file of that name has appeared meanwhile.
class PendingFile {
  public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        if (!name_.empty()) (void)unlink(name_.c_str());
    }

    // The descriptor of the new file, or -1 with errno set.
    int Create(std::string_view target) {
        const std::size_t slash = target.rfind('/');
        name_ = slash == std::string_view::npos ? std::string() : std::string(target, 0, slash + 1);
        name_ += ".schistory-XXXXXX";
        const int fd = mkostemp(name_.data(), O_CLOEXEC);
        if (fd < 0) name_.clear();
        return fd;
    }
    [[nodiscard]] bool active() const { return !name_.empty(); }

    // 0 when linked into place; EEXIST when another creator was first; otherwise the errno.
    int Commit(int fd, const char* target) {
        if (!fault::AllowSync(fd) || fsync(fd) != 0) return errno;
        int err = 0;
        if (!fault::AllowRename(name_.c_str(), target) || link(name_.c_str(), target) != 0) {
            err = errno;
            // File systems without hard links: an atomic rename that refuses to replace.
            if (err != EEXIST && fault::AllowRename(name_.c_str(), target) &&
                renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
                name_.clear();
                err = 0;
            } else if (err != EEXIST && errno == EEXIST) {
                err = EEXIST;
            }
        }
        if (err != 0) return err;
        if (!name_.empty()) (void)unlink(name_.c_str());
        name_.clear();
        SyncDirectory(target);
        return 0;
    }

  private:
    static void SyncDirectory(std::string_view target) {
        const std::size_t slash = target.rfind('/');
        const std::string dir = slash == std::string_view::npos ? std::string(".")
                                : slash == 0                    ? std::string("/")
                                                                : std::string(target, 0, slash);
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        (void)fsync(fd);
        (void)close(fd);
    }

    std::string name_;
};

struct OpenHistory {
    fio::File file;
    Header header;
    KeySlot encryptKey;  // from the password check or the new header; reused for the entry
    PendingFile pending;
    std::uint32_t end = 0;
};

Status OpenStatus(Status status) {
    return status == DTWERR_FIO_ACCESS ? DTWERR_FIO_ACCESS : DTWERR_OPEN;
}

Status CreateStatus(int err) {
    return (err == EACCES || err == EPERM || err == EROFS) ? DTWERR_FIO_ACCESS : DTWERR_OPEN;
}

// Reads until the span is full or the file ends.
Status ReadFully(fio::File& file, std::span<std::uint8_t> buffer, std::uint32_t& got) {
    got = 0;
    while (got < buffer.size()) {
        std::uint32_t n = 0;
        const Status status = file.Read(buffer.subspan(got), &n);
        if (status != 0) return status;
        if (n == 0) break;
        got += n;
    }
    return 0;
}

bool EqualConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// ------------------------------------------------------------------ internal operations

Status INT_ReadHeader(fio::File& file, Header& out) {
    std::array<std::uint8_t, kHeaderSize> raw{};
    std::uint32_t got = 0;
    const Status status = ReadFully(file, raw, got);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_ReadHeader", 285, status, "error reading file header");
        return kHistoryShortRead;
    }
    if (got != kHeaderSize) {
        ErrLogWrite(kLevel, kModule, "INT_ReadHeader", 293, 0,
                    "read %d instead of %d bytes for file header", static_cast<int>(got),
                    static_cast<int>(kHeaderSize));
        return kHistoryShortRead;
    }
    std::memcpy(out.reference.data(), raw.data() + kReferenceOffset, kReferenceSize);
    std::memcpy(out.iv.data(), raw.data() + kIvOffset, kIvSize);
    const std::uint16_t version = LoadLe16(raw.data() + kVersionOffset);
    const std::uint16_t algorithm = LoadLe16(raw.data() + kAlgorithmOffset);
    // An unknown number is kept as none: the first key made from it fails as the engine's
    // unknown algorithm.
    out.algorithm = version == kLegacyVersion ? Algorithm::kAes128
                    : algorithm == 0          ? Algorithm::kAes256
                                              : AlgorithmFromStored(algorithm);
    return 0;
}

Status INT_CheckPassword(const Header& header, const char* password, KeySlot& key, bool& right) {
    right = false;
    std::array<std::uint8_t, kIvSize> iv = header.iv;
    std::array<std::uint8_t, kReferenceSize> encrypted{};
    std::size_t length = encrypted.size();
    const Status status =
        EncryptArchiveData(header.algorithm, kReferenceBlock.data(), kReferenceBlock.size(),
                           password, key.key, iv.data(), encrypted.data(), length);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_CheckPassword", 94, status,
                    "archive lib refused to encrypt reference base");
        return status;
    }
    right = EqualConstantTime(encrypted, header.reference);
    return 0;
}

Status INT_WriteHeader(fio::File& file, const char* password, KeySlot& key, Header& out) {
    std::array<std::uint8_t, kHeaderSize> raw{};
    std::memcpy(raw.data(), kSignature, sizeof kSignature - 1);
    StoreLe16(raw.data() + kVersionOffset, kHeaderVersion);
    StoreLe16(raw.data() + kAlgorithmOffset,
              static_cast<std::uint16_t>(StoredValue(Algorithm::kAes256)));
    out.algorithm = Algorithm::kAes256;

    Status status = EngineRandom(out.iv);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_WriteHeader", 364, status, "unable to generate IV");
        return status;
    }
    std::memcpy(raw.data() + kIvOffset, out.iv.data(), kIvSize);

    std::array<std::uint8_t, kIvSize> iv = out.iv;
    std::size_t length = kReferenceSize;
    status =
        EncryptArchiveData(out.algorithm, kReferenceBlock.data(), kReferenceBlock.size(), password,
                           key.key, iv.data(), raw.data() + kReferenceOffset, length);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_WriteHeader", 372, status,
                    "archive lib refused to encrypt reference base");
        return status;
    }
    std::memcpy(out.reference.data(), raw.data() + kReferenceOffset, kReferenceSize);

    std::uint32_t written = 0;
    status = file.Write(raw, &written);
    if (status != 0 && status != DTWERR_FIO_DISK_FULL) {
        ErrLogWrite(kLevel, kModule, "INT_WriteHeader", 383, status, "error writing file header");
        return kHistoryWriteFailed;
    }
    if (written != kHeaderSize) {
        ErrLogWrite(kLevel, kModule, "INT_WriteHeader", 391, 0,
                    "%d instead of %d bytes written for file header", static_cast<int>(written),
                    static_cast<int>(kHeaderSize));
        return kHistoryWriteFailed;
    }
    return 0;
}

Status INT_OpenFileForAppend(const char* path, const char* password, OpenHistory& out) {
    if (fio::Exist(path)) {
        // FIO_APPEND opens only an existing file, so a file that vanished meanwhile is not
        // recreated here with the wrong permissions.
        Status status = out.file.Open(path, fio::FIO_APPEND, fio::FIO_DENY_WRITE);
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 97, status,
                        "error on opening existing file %s", path);
            return OpenStatus(status);
        }
        status = out.file.Seek(0, fio::FIO_SEEK_BEGIN, nullptr);
        if (status == 0)
            status = INT_ReadHeader(out.file, out.header);
        else
            status = kHistoryShortRead;
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 107, status,
                        "error reading header from file %s", path);
            (void)out.file.Close();
            return status;
        }
        bool right = false;
        status = INT_CheckPassword(out.header, password, out.encryptKey, right);
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 117, status,
                        "password check failed for file %s", path);
            (void)out.file.Close();
            return status;
        }
        if (!right) {
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 124, kHistoryWrongPassword,
                        "wrong password for file %s", path);
            (void)out.file.Close();
            return kHistoryWrongPassword;
        }
        status = out.file.Seek(0, fio::FIO_SEEK_END, &out.end);
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 133, status,
                        "unable to seek to end of file %s", path);
            (void)out.file.Close();
            return status;
        }
        return 0;
    }

    const int fd = out.pending.Create(path);
    if (fd < 0) {
        const Status status = CreateStatus(errno);
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 148, status,
                    "error on creating new file %s", path);
        return status;
    }
    out.file = fio::File(fd);
    const Status status = INT_WriteHeader(out.file, password, out.encryptKey, out.header);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 158, status,
                    "error writing header to file %s", path);
        return status;
    }
    out.end = kHeaderSize;
    return 0;
}

Status INT_OpenFileForRead(const char* path, const char* password, fio::File& file,
                           Header& header) {
    if (!fio::Exist(path)) {
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForRead", 250, DTWERR_NOT_FOUND,
                    "file %s does not exist", path);
        return DTWERR_NOT_FOUND;
    }
    Status status = file.Open(path, fio::FIO_READ, fio::FIO_DENY_NONE);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForRead", 210, status,
                    "error on opening existing file %s", path);
        return OpenStatus(status);
    }
    status = INT_ReadHeader(file, header);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForRead", 220, status,
                    "error reading header from file %s", path);
        (void)file.Close();
        return status;
    }
    KeySlot key;
    bool right = false;
    status = INT_CheckPassword(header, password, key, right);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_OpenFileForRead", 230, status,
                    "password check failed for file %s", path);
        (void)file.Close();
        return status;
    }
    if (!right) {
        (void)file.Close();
        return kHistoryWrongPassword;
    }
    return 0;
}

Status INT_ReadEntry(fio::File& file, const Header& header, const char* password, KeySlot& key,
                     HistoryEntry& out) {
    std::array<std::uint8_t, kEntryLengthSize> lengthBytes{};
    std::uint32_t got = 0;
    Status status = ReadFully(file, lengthBytes, got);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_ReadEntry", 447, status, "unable to read entry length");
        return status;
    }
    if (got == 0) return kHistoryEndOfFile;
    if (got != kEntryLengthSize) {
        ErrLogWrite(kLevel, kModule, "INT_ReadEntry", 447, kHistoryShortRead,
                    "unable to read entry length");
        return kHistoryShortRead;
    }
    const std::uint32_t length = LoadBe32(lengthBytes.data());
    if (length > kEntryBufferSize) {
        ErrLogWrite(kLevel, kModule, "INT_ReadEntry", 472, kHistoryBadLength,
                    "decryption of entry failed");
        return kHistoryBadLength;
    }

    std::array<std::uint8_t, kEntryBufferSize> cipher{};
    status = ReadFully(file, std::span(cipher).first(length), got);
    if (status != 0 || got != length) {
        if (status == 0) status = kHistoryShortRead;
        ErrLogWrite(kLevel, kModule, "INT_ReadEntry", 458, status,
                    "read %d instead of %d bytes for entry", static_cast<int>(got),
                    static_cast<int>(length));
        return status;
    }

    SecureBuffer plain(kEntryBufferSize);
    std::array<std::uint8_t, kIvSize> iv = header.iv;
    status = DecryptArchiveData(header.algorithm, cipher.data(), length, password, key.key,
                                iv.data(), plain.data(), length);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_ReadEntry", 472, status, "decryption of entry failed");
        return status;
    }
    out = UnpackHistoryEntry(plain.span().first<kHistoryEntrySize>());
    return 0;
}

Status INT_WriteEntry(fio::File& file, const Header& header, const char* password, KeySlot& key,
                      const HistoryEntry& entry) {
    SecureBuffer plain(kHistoryEntrySize);
    PackHistoryEntry(entry, plain.span().first<kHistoryEntrySize>());

    std::array<std::uint8_t, kEntryRecordSize> record{};
    std::array<std::uint8_t, kIvSize> iv = header.iv;
    std::size_t length = kEntryCipherSize;
    Status status =
        EncryptArchiveData(header.algorithm, plain.data(), plain.size(), password, key.key,
                           iv.data(), record.data() + kEntryLengthSize, length);
    if (status != 0) {
        ErrLogWrite(kLevel, kModule, "INT_WriteEntry", 524, status, "encryption of entry failed");
        return status;
    }
    StoreBe32(record.data(), static_cast<std::uint32_t>(length));

    std::uint32_t written = 0;
    status = file.Write(std::span(record).first(kEntryLengthSize), &written);
    if (status != 0 || written != kEntryLengthSize) {
        ErrLogWrite(kLevel, kModule, "INT_WriteEntry", 536, status,
                    "unexpected error when writing %d bytes", static_cast<int>(kEntryLengthSize));
        return kHistoryWriteFailed;
    }
    status = file.Write(std::span(record).subspan(kEntryLengthSize, length), &written);
    if (status != 0 || written != length) {
        ErrLogWrite(kLevel, kModule, "INT_WriteEntry", 545, status,
                    "unexpected error when writing %d bytes", static_cast<int>(length));
        return kHistoryWriteFailed;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ public operations

Status Read(const char* path, const char* password, std::vector<HistoryEntry>& list) {
    if (path == nullptr || *path == '\0') {
        ErrLogWrite(kLevel, kModule, "Read", 93, kHistoryNoPath, nullptr);
        return kHistoryNoPath;
    }
    if (password == nullptr) {
        ErrLogWrite(kLevel, kModule, "Read", 100, kHistoryNoPassword, nullptr);
        return kHistoryNoPassword;
    }
    fio::File file;
    Header header;
    Status status = INT_OpenFileForRead(path, password, file, header);
    if (status == kHistoryWrongPassword) {
        ErrLogWrite(kLevel, kModule, "Read", 111, status, "wrong password for file %s", path);
        return status;
    }
    if (status != 0) return status;

    // Derived at the first entry, reused for the rest.
    KeySlot key;
    for (;;) {
        HistoryEntry entry;
        status = INT_ReadEntry(file, header, password, key, entry);
        if (status == kHistoryEndOfFile) break;
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "Read", 131, status,
                        "unexpected error when reading from file %s", path);
            return status;
        }
        list.push_back(entry);
    }
    return file.Close();
}

Status CheckPassword(const char* path, const char* password, int* right) {
    if (path == nullptr || *path == '\0') {
        ErrLogWrite(kLevel, kModule, "CheckPassword", 92, kHistoryNoPath, nullptr);
        return kHistoryNoPath;
    }
    if (password == nullptr) {
        ErrLogWrite(kLevel, kModule, "CheckPassword", 99, kHistoryNoPassword, nullptr);
        return kHistoryNoPassword;
    }
    if (right == nullptr) {
        ErrLogWrite(kLevel, kModule, "CheckPassword", 106, kHistoryNoFlag, nullptr);
        return kHistoryNoFlag;
    }
    *right = 0;
    fio::File file;
    Header header;
    const Status status = INT_OpenFileForRead(path, password, file, header);
    if (status == kHistoryWrongPassword) return 0;
    if (status != 0) return status;
    *right = 1;
    return file.Close();
}

Status AddEntry(const HistoryEntry* entry, const char* path, const char* password) {
    if (path == nullptr || *path == '\0') {
        ErrLogWrite(kLevel, kModule, "AddEntry", 89, kHistoryNoPath, nullptr);
        return kHistoryNoPath;
    }
    if (entry == nullptr) {
        ErrLogWrite(kLevel, kModule, "AddEntry", 96, kHistoryNoPath, nullptr);
        return kHistoryNoPath;
    }
    if (password == nullptr) {
        ErrLogWrite(kLevel, kModule, "AddEntry", 109, kHistoryAddNoPassword, nullptr);
        return kHistoryAddNoPassword;
    }
    // A second round only when another process created the file while this one prepared its
    // own: the entry then goes into theirs, under their header.
    for (int round = 0; round < 2; ++round) {
        OpenHistory history;
        Status status = INT_OpenFileForAppend(path, password, history);
        if (status != 0) return status;

        status = INT_WriteEntry(history.file, history.header, password, history.encryptKey, *entry);
        if (status != 0) {
            ErrLogWrite(kLevel, kModule, "AddEntry", 126, status,
                        "unexpected error when writing entry to file %s", path);
            // A partial entry would shift every later one; cut it off.
            if (!history.pending.active()) (void)history.file.SetSize(history.end);
            return status;
        }
        if (!history.pending.active()) return history.file.Close();

        const int err = history.pending.Commit(history.file.get(), path);
        if (err == EEXIST) continue;
        if (err != 0) {
            status = CreateStatus(err);
            ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 148, status,
                        "error on creating new file %s", path);
            return status;
        }
        return history.file.Close();
    }
    ErrLogWrite(kLevel, kModule, "INT_OpenFileForAppend", 148, DTWERR_OPEN,
                "error on creating new file %s", path);
    return DTWERR_OPEN;
}

}  // namespace sc::history
