#include "engine/legacy_reader.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "crypto/hash.h"
#include "engine/entry_name.h"
#include "engine/extract/extract_steps.h"
#include "engine/extract/extract_target.h"
#include "engine/fio.h"
#include "engine/format/mem.h"
#include "engine/legacy/legacy_format.h"
#include "engine/legacy/legacy_keys.h"
#include "platform/dostime.h"
#include "platform/fault_injection.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

using legacy::ContainerHeader;
using legacy::EntryHeader;

// Compressed entries larger than the engine's 2 GiB content limit are refused as damaged.
constexpr std::uint32_t kMaxOriginalSize = 0x80000000u;
// A stream may end before the original size; the rest counts as zero bytes. A writer never
// produces a gap this large, and hashing gigabytes of made-up zeros would let a few damaged
// bytes stall the reader.
constexpr std::uint64_t kMaxZeroTail = 16u * 1024 * 1024;
// First output buffer of a decompression; it grows with the stream, up to the original size,
// so a damaged size field costs no memory the stream does not fill.
constexpr std::size_t kFirstOutputSize = 64 * 1024;

// bzip2's work memory holds plaintext: it is wiped before it is released.
void* BzAlloc(void*, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
    auto* block = static_cast<std::size_t*>(std::calloc(1, bytes + sizeof(std::max_align_t)));
    if (block == nullptr) return nullptr;
    *block = bytes;
    return reinterpret_cast<std::uint8_t*>(block) + sizeof(std::max_align_t);
}

void BzFree(void*, void* address) {
    if (address == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<std::uint8_t*>(address) -
                                                 sizeof(std::max_align_t));
    SecureZero(address, *block);
    std::free(block);
}

class BzDecompressor {
  public:
    BzDecompressor() {
        stream_.bzalloc = BzAlloc;
        stream_.bzfree = BzFree;
        ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    }
    BzDecompressor(const BzDecompressor&) = delete;
    BzDecompressor& operator=(const BzDecompressor&) = delete;
    ~BzDecompressor() {
        if (ready_) BZ2_bzDecompressEnd(&stream_);
    }
    bool ready() const noexcept { return ready_; }
    bz_stream& stream() noexcept { return stream_; }

  private:
    bz_stream stream_{};
    bool ready_ = false;
};

// Replaces `buffer` by a zero-filled one of `size` bytes holding its first `keep` bytes; the old
// storage is wiped. False when memory runs out (buffer unchanged).
bool Regrow(std::vector<std::uint8_t>& buffer, std::size_t size, std::size_t keep) {
    try {
        std::vector<std::uint8_t> bigger(size, 0);
        const std::size_t copy = std::min({keep, size, buffer.size()});
        if (copy > 0) std::memcpy(bigger.data(), buffer.data(), copy);
        SecureZero(buffer.data(), buffer.size());
        buffer.swap(bigger);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Whether the stream, its buffer full, would still produce output: the entry is larger than
// its header says. Trouble after that point is left to the content hash, as before.
bool StreamGoesOn(bz_stream& stream) {
    for (;;) {
        char spare = 0;
        stream.next_out = &spare;
        stream.avail_out = 1;
        const unsigned inBefore = stream.avail_in;
        const int result = BZ2_bzDecompress(&stream);
        if (stream.avail_out == 0) return true;
        if (result != BZ_OK || stream.avail_in == 0 || stream.avail_in == inBefore) return false;
    }
}

// Decompresses into `out`, which ends up holding just the bytes the stream produced (at most
// originalSize); the caller treats the rest of the original size as zero bytes. With
// `refuseOverrun` a stream that holds more than originalSize bytes gives DTWERR_SC_DAMAGED.
Status Decompress(std::span<const std::uint8_t> data, std::uint32_t originalSize,
                  std::vector<std::uint8_t>& out, bool refuseOverrun = false) {
    SecureZero(out.data(), out.size());
    out.clear();
    if (originalSize == 0 && !refuseOverrun) return DTWERR_OK;  // full from the start
    if (data.size() > UINT32_MAX) return DTWERR_SC_COMPRESSION;

    BzDecompressor bz;
    if (!bz.ready()) return DTWERR_SC_COMPRESSION;
    bz_stream& stream = bz.stream();
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    stream.avail_in = static_cast<unsigned>(data.size());

    std::vector<std::uint8_t> buffer;
    if (!Regrow(buffer, std::min<std::size_t>(originalSize, kFirstOutputSize), 0)) {
        return DTWERR_SC_NO_MEMORY;
    }
    std::size_t produced = 0;
    Status status = DTWERR_OK;
    for (;;) {
        if (produced == buffer.size()) {
            if (buffer.size() == originalSize) {  // buffer full: accepted unless it overflows
                if (refuseOverrun && StreamGoesOn(stream)) status = DTWERR_SC_DAMAGED;
                break;
            }
            const std::size_t grown = std::min<std::size_t>(originalSize, buffer.size() * 2);
            if (!Regrow(buffer, grown, produced)) {
                status = DTWERR_SC_NO_MEMORY;
                break;
            }
        }
        const std::size_t room = buffer.size() - produced;
        stream.next_out = reinterpret_cast<char*>(buffer.data() + produced);
        stream.avail_out = static_cast<unsigned>(room);
        const unsigned inBefore = stream.avail_in;
        const int result = BZ2_bzDecompress(&stream);
        produced += room - stream.avail_out;
        if (result == BZ_STREAM_END) break;
        const bool progress = stream.avail_in != inBefore || stream.avail_out != room;
        // Anything else, including input that ends before the stream does, is a failure.
        if (result != BZ_OK || (stream.avail_out > 0 && (stream.avail_in == 0 || !progress))) {
            status = DTWERR_SC_COMPRESSION;
            break;
        }
    }
    if (status != DTWERR_OK) {
        SecureZero(buffer.data(), buffer.size());
        return status;
    }
    buffer.resize(produced);  // never reallocates when shrinking
    out.swap(buffer);
    return DTWERR_OK;
}

// Wipes a plaintext vector on every way out.
class VectorWiper {
  public:
    explicit VectorWiper(std::vector<std::uint8_t>& v) noexcept : v_(v) {}
    VectorWiper(const VectorWiper&) = delete;
    VectorWiper& operator=(const VectorWiper&) = delete;
    ~VectorWiper() { SecureZero(v_.data(), v_.size()); }

  private:
    std::vector<std::uint8_t>& v_;
};

bool ReadExact(fio::File& file, std::span<std::uint8_t> buffer) {
    std::uint32_t got = 0;
    return file.Read(buffer, &got) == DTWERR_OK && got == buffer.size();
}

// Reads exactly buffer.size() bytes at `offset`: 0, DTWERR_SC_READ on an error, or
// DTWERR_SC_BAD_FILE when the file ends first.
Status ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return DTWERR_SC_READ;
        }
        if (n == 0) return DTWERR_SC_BAD_FILE;
        done += static_cast<std::size_t>(n);
    }
    return DTWERR_OK;
}

// Opens the archive and reads banner and container header; the file is left positioned at
// the first entry.
Status ReadContainerHeader(fio::File& file, const std::string& path, ContainerHeader& out) {
    if (file.Open(path.c_str(), fio::FIO_READ, fio::FIO_DENY_NONE) != DTWERR_OK) {
        return DTWERR_SC_BAD_FILE;
    }
    std::uint8_t banner[legacy::kBannerSize];
    std::uint8_t header[legacy::kContainerHeaderSize];
    if (!ReadExact(file, banner) || !ReadExact(file, header)) return DTWERR_SC_BAD_FILE;
    out = legacy::UnpackContainerHeader(header);
    if (out.recordType != legacy::kContainerRecordType) return DTWERR_SC_BAD_FILE;
    // A length below the fixed part would make the header overlap itself.
    if (out.headerLength < legacy::kContainerHeaderSize) return DTWERR_SC_BAD_FILE;
    const std::int32_t extra =
        static_cast<std::int32_t>(out.headerLength - legacy::kContainerHeaderSize);
    if (extra > 0 && file.Seek(extra, fio::FIO_SEEK_CURRENT, nullptr) != DTWERR_OK) {
        return DTWERR_SC_SEEK;
    }
    return DTWERR_OK;
}

// Splits a relative Linux path into components, refusing anything that could climb out.
Status SplitPath(const std::string& relative, std::vector<std::string>& components) {
    components.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        std::string part =
            relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return DTWERR_SC_BAD_FILE;
        components.push_back(std::move(part));
        if (end == std::string::npos) return DTWERR_OK;
        start = end + 1;
    }
}

std::string JoinTarget(const std::string& folder, const std::string& relative) {
    if (folder.empty() || folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

void SetMessage(char* message, std::size_t messageSize, const std::string& text) {
    if (message != nullptr && messageSize > 0) mem::StrCopy(message, messageSize, text.c_str());
}

// One entry as found by walking the headers, before anything is decrypted.
struct EntryPlan {
    EntryHeader header;
    std::uint64_t dataOffset = 0;
    std::string name;  // as stored
    // The Linux path below the target folder and its components, when nameStatus is 0.
    std::string relative;
    std::vector<std::string> components;
    Status nameStatus = DTWERR_OK;
};

// Walks the entry headers from `offset` (the end of the container header). Entries follow
// each other without a directory, so the walk ends at the first header that cannot be read or
// makes no sense: broken() then holds why (it stays 0 while entries are found) and
// brokenName() the name of that entry when its header was readable.
class EntryWalk {
  public:
    EntryWalk(int fd, std::uint64_t offset, std::uint64_t fileSize)
        : fd_(fd), offset_(offset), fileSize_(fileSize) {}

    // The next entry, or false when the walk ended (see broken()).
    bool Next(EntryPlan& plan) {
        if (broken_ != DTWERR_OK) return false;
        std::uint8_t raw[legacy::kEntryHeaderSize];
        Status status = ReadAt(fd_, offset_, raw);
        if (status != DTWERR_OK) return Break(status, "");
        const EntryHeader entry = legacy::UnpackEntryHeader(raw);
        const std::string name(entry.name, strnlen(entry.name, legacy::kNameFieldSize));
        if (entry.recordType != legacy::kEntryRecordType) return Break(DTWERR_SC_BAD_FILE, "");
        if (entry.headerLength < legacy::kEntryHeaderSize) return Break(DTWERR_SC_BAD_FILE, "");
        const std::uint64_t data = offset_ + entry.headerLength;
        // The stored data must lie within the file before anything is allocated for it.
        if (data > fileSize_ || entry.storedSize > fileSize_ - data) {
            return Break(DTWERR_SC_BAD_FILE, name);
        }
        plan.header = entry;
        plan.dataOffset = data;
        plan.name = name;
        plan.nameStatus = EntryNameToPath(name, plan.relative);
        if (plan.nameStatus == DTWERR_OK)
            plan.nameStatus = SplitPath(plan.relative, plan.components);
        offset_ = data + entry.storedSize;
        return true;
    }
    Status broken() const noexcept { return broken_; }
    const std::string& brokenName() const noexcept { return brokenName_; }

  private:
    bool Break(Status status, const std::string& name) {
        broken_ = status;
        brokenName_ = name;
        return false;
    }

    int fd_;
    std::uint64_t offset_;
    std::uint64_t fileSize_;
    Status broken_ = DTWERR_OK;
    std::string brokenName_;
};

// How a refused creation maps onto this reader's statuses.
Status CreateError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return DTWERR_SC_PATH;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return DTWERR_SC_ACCESS;
        case EEXIST:
            return DTWERR_SC_EXISTS;
        default:
            return DTWERR_SC_CREATE;
    }
}

Status WriteError(int error) {
    return error == ENOSPC || error == EDQUOT ? DTWERR_SC_WRITE : DTWERR_SC_WRITE_FAILED;
}

// The target folder's failures in this reader's statuses (errno is that of the failure).
Status TargetError(Status status) {
    switch (status) {
        case DTWERR_SC_LINK_REFUSED:
            return status;
        case DTWERR_FIO_DISK_FULL:
            return DTWERR_SC_WRITE;
        case DTWERR_SC_OPEN:  // a folder, the temporary file or the rename refused
            return errno == ENOSPC || errno == EDQUOT ? DTWERR_SC_WRITE : CreateError(errno);
        default:  // a close or a sync
            return WriteError(errno);
    }
}

Status WriteAll(int fd, const std::uint8_t* data, std::uint64_t size) {
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        if (fault::Mutation(fault::Op::kWrite)) return WriteError(errno);
        const ssize_t n = ::write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteError(errno);
        }
        if (n == 0) return DTWERR_SC_WRITE_FAILED;
        data += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return DTWERR_OK;
}

Status WriteZeros(int fd, std::uint64_t size) {
    static constexpr std::uint8_t kZeros[65536] = {};
    while (size > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(size, sizeof kZeros);
        const Status status = WriteAll(fd, kZeros, chunk);
        if (status != DTWERR_OK) return status;
        size -= chunk;
    }
    return DTWERR_OK;
}

bool IsDamage(Status status) {
    return status == DTWERR_SC_BAD_FILE || status == DTWERR_SC_CHECKSUM ||
           status == DTWERR_SC_COMPRESSION || status == DTWERR_SC_DAMAGED ||
           status == DTWERR_SC_HEADER_CHECKSUM;
}

// Entry by entry, each on its own: a failure is recorded and the next entry is tried.
class Extraction {
  public:
    Extraction(int fd, const ContainerHeader& header, const CipherKeyObject& key,
               std::span<const std::uint8_t, legacy::kIvSize> iv, const std::string& targetFolder,
               bool overwrite, char* message, std::size_t messageSize)
        : fd_(fd),
          header_(header),
          key_(key),
          iv_(iv),
          targetFolder_(targetFolder),
          overwrite_(overwrite),
          message_(message),
          messageSize_(messageSize) {}

    // The target folder, and the archive as a file no entry may replace. The folder must be
    // there already: 0, DTWERR_SC_PATH or DTWERR_SC_ACCESS.
    Status Prepare() {
        struct stat st {};
        if (fstat(fd_, &st) == 0) run_.SetArchive(FileId{st.st_dev, st.st_ino});
        // Every file is synced as it is put in place: this reader has no end-of-run sync.
        if (target_.Open(targetFolder_, {.createMissing = false, .syncEachEntry = true}) ==
            DTWERR_OK) {
            return DTWERR_OK;
        }
        return CreateError(errno) == DTWERR_SC_ACCESS ? DTWERR_SC_ACCESS : DTWERR_SC_PATH;
    }
    std::string TargetText(const EntryPlan& plan) const {
        return JoinTarget(targetFolder_, plan.nameStatus == DTWERR_OK ? plan.relative
                                                                      : EntryNameToUtf8(plan.name));
    }
    void ShowEntry(const EntryPlan& plan) { SetMessage(message_, messageSize_, TargetText(plan)); }
    Status ExtractEntry(const EntryPlan& plan);

  private:
    Status Decrypt(SecureBuffer& stored);
    // Whether the entry may be written over what is at its place: 0, DTWERR_SC_LINK_REFUSED,
    // DTWERR_SC_SELF_TARGET (the archive itself), DTWERR_SC_CASE_CLASH (a file an earlier entry
    // made, under a name the file system folds onto this one) or, without overwrite,
    // DTWERR_SC_EXISTS. Just before writing (`writing`) a folder or a read-only file gives
    // DTWERR_SC_ACCESS as well: neither is ever replaced.
    Status CheckTarget(const EntryPlan& plan, bool writing) const;
    Status Write(const EntryPlan& plan, std::span<const std::uint8_t> content,
                 std::uint64_t zeroTail);

    int fd_;
    const ContainerHeader& header_;
    const CipherKeyObject& key_;
    std::span<const std::uint8_t, legacy::kIvSize> iv_;
    const std::string& targetFolder_;
    bool overwrite_;
    char* message_;
    std::size_t messageSize_;
    ExtractFolder target_;
    // Guards the targets only: this reader gathers its problems itself.
    ExtractReport unusedReport_;
    ExtractRun run_{unusedReport_};
};

Status Extraction::CheckTarget(const EntryPlan& plan, bool writing) const {
    bool exists = false;
    FileId id;
    mode_t mode = 0;
    const Status status = target_.Probe(plan.components, exists, &id, &mode);
    if (status != DTWERR_OK || !exists) return status;
    if (run_.IsArchive(id)) return DTWERR_SC_SELF_TARGET;
    if (S_ISREG(mode) && run_.WasMade(id)) return DTWERR_SC_CASE_CLASH;
    if (!overwrite_) return DTWERR_SC_EXISTS;
    if (writing && S_ISDIR(mode)) return DTWERR_SC_ACCESS;
    // Protected as the file layer protects a read-only file.
    if (writing && S_ISREG(mode) && (mode & S_IWUSR) == 0) return DTWERR_SC_ACCESS;
    return DTWERR_OK;
}

Status Extraction::Write(const EntryPlan& plan, std::span<const std::uint8_t> content,
                         std::uint64_t zeroTail) {
    Status status = CheckTarget(plan, true);
    if (status != DTWERR_OK) return status;
    ExtractFile out;
    status = target_.CreateTarget(plan.components, out);
    if (status != DTWERR_OK) return TargetError(status);

    status = WriteAll(out.fd(), content.data(), content.size());
    if (status == DTWERR_OK) status = WriteZeros(out.fd(), zeroTail);
    if (status == DTWERR_OK && (plan.header.attributes & 0x01u) != 0) {
        // Read-only: nobody keeps write permission.
        struct stat own {};
        if (fstat(out.fd(), &own) != 0 || fchmod(out.fd(), own.st_mode & 07555) != 0) {
            status = DTWERR_SC_WRITE_FAILED;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(plan.header.lastWriteTime)};
    if (status == DTWERR_OK && futimens(out.fd(), times) != 0) status = DTWERR_SC_WRITE_FAILED;
    if (status != DTWERR_OK) return status;  // the temporary file goes with `out`
    // Without overwrite an object that appeared in the meantime is never replaced.
    status = out.Commit(overwrite_ ? ExtractFile::Replace::kAlways : ExtractFile::Replace::kNever);
    if (out.placed()) run_.Made(out.id());
    return status == DTWERR_OK ? DTWERR_OK : TargetError(status);
}

Status Extraction::Decrypt(SecureBuffer& stored) {
    const CipherAdapter* cipher = legacy::LegacyCipher(header_.algorithm);
    if (cipher == nullptr) return DTWERR_SC_BAD_FILE;
    std::uint8_t iv[legacy::kIvSize];
    std::memcpy(iv, iv_.data(), sizeof iv);
    const Status result = cipher->CipherCrypt(&key_, stored.data(), stored.data(), stored.size(),
                                              CIPHER_MODE_CBC, iv);
    SecureZero(iv, sizeof iv);
    return result == 0 ? DTWERR_OK : DTWERR_SC_CRYPT;
}

Status Extraction::ExtractEntry(const EntryPlan& plan) {
    ShowEntry(plan);
    const EntryHeader& entry = plan.header;
    if (entry.minReaderVersion > legacy::kReaderVersion) return DTWERR_SC_VERSION;
    // Known refusals cost no decryption.
    Status status = CheckTarget(plan, false);
    if (status != DTWERR_OK) return status;

    // CBC data comes in whole blocks: anything else was cut or has a damaged size.
    if (entry.storedSize % legacy::kIvSize != 0) return DTWERR_SC_BAD_FILE;
    SecureBuffer stored;
    try {
        stored = SecureBuffer(entry.storedSize);
    } catch (const std::bad_alloc&) {
        return DTWERR_SC_NO_MEMORY;
    }
    status = ReadAt(fd_, plan.dataOffset, stored.span());
    if (status != DTWERR_OK) return status;
    status = Decrypt(stored);
    if (status != DTWERR_OK) return status;

    std::vector<std::uint8_t> expanded;
    VectorWiper wipeExpanded(expanded);
    std::span<const std::uint8_t> content;
    std::uint64_t zeroTail = 0;
    if (entry.compressed != 0) {
        if (entry.originalSize > kMaxOriginalSize) return DTWERR_SC_BAD_FILE;
        status = Decompress(stored.span(), entry.originalSize, expanded, true);
        if (status != DTWERR_OK) return status;
        content = expanded;
        zeroTail = entry.originalSize - expanded.size();
        if (zeroTail > kMaxZeroTail) return DTWERR_SC_COMPRESSION;
    } else {
        // Stored content cannot be longer than the data that holds it.
        if (entry.originalSize > stored.size()) return DTWERR_SC_BAD_FILE;
        content = stored.span().first(entry.originalSize);
    }

    std::uint8_t digest[MD5_DIGEST_SIZE];
    {
        Md5Context md5;
        md5.Update(content);
        static constexpr std::uint8_t kZeros[4096] = {};
        for (std::uint64_t left = zeroTail; left > 0;) {
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros));
            md5.Update(kZeros, chunk);
            left -= chunk;
        }
        md5.Final(digest);
    }
    if (std::memcmp(digest, entry.contentHash, sizeof digest) != 0)
        return DTWERR_SC_HEADER_CHECKSUM;

    return Write(plan, content, zeroTail);
}

// The outcome of a whole extraction from what went wrong, entry by entry.
Status Outcome(const std::vector<ExtractProblem>& problems) {
    if (problems.empty()) return DTWERR_OK;
    if (problems.size() == 1) return problems.front().status;
    for (const ExtractProblem& p : problems) {
        if (IsDamage(p.status)) return DTWERR_SC_DAMAGED;
    }
    return DTWERR_SC_INCOMPLETE;
}

Status Finish(std::vector<ExtractProblem>& problems, ExtractReport* report, Status status) {
    if (report != nullptr) {
        for (ExtractProblem& p : problems) report->problems.push_back(std::move(p));
    }
    return status;
}

}  // namespace

Status QueryLegacyArchiveInfo(const std::string& path, LegacyInfo& out) {
    fio::File file;
    ContainerHeader header;
    const Status status = ReadContainerHeader(file, path, header);
    if (status != DTWERR_OK) return status;
    out.version = header.version;
    out.algorithm = header.algorithm;
    out.entryCount = header.entryCount;
    std::memset(out.identifier, 0, sizeof out.identifier);
    std::memcpy(out.identifier, header.identifier,
                strnlen(header.identifier, legacy::kIdentifierFieldSize));

    // The newest reader any part of the archive asks for; the headers are not encrypted.
    out.readerVersion = header.version >= legacy::kStretchedVersion ? header.minReaderVersion : 0;
    std::uint32_t position = 0;
    struct stat st {};
    if (header.entryCount > 0 && file.Tell(&position) == DTWERR_OK && fstat(file.get(), &st) == 0) {
        EntryWalk walk(file.get(), position, static_cast<std::uint64_t>(st.st_size));
        EntryPlan plan;
        for (std::uint32_t i = 0; i < header.entryCount && walk.Next(plan); ++i) {
            out.readerVersion = std::max(out.readerVersion, plan.header.minReaderVersion);
        }
    }
    return DTWERR_OK;
}

Status ExtractLegacyArchive(const std::string& path, const char* password,
                            const std::string& targetFolder, bool overwrite, char* message,
                            std::size_t messageSize, ExtractReport* report,
                            EngineObserver* observer) {
    fio::File file;
    ContainerHeader header;
    Status status = ReadContainerHeader(file, path, header);
    if (status != DTWERR_OK) return status;
    const bool stretched = header.version >= legacy::kStretchedVersion;
    if (stretched && header.minReaderVersion > legacy::kReaderVersion) return DTWERR_SC_VERSION;
    if (stretched && header.iterationFactor > legacy::kMaxIterationFactor) {
        return DTWERR_SC_BAD_FILE;
    }
    // This reader decrypts one algorithm only; another identifier means damage or a file that
    // merely looks like a format-1 archive.
    if (legacy::LegacyCipher(header.algorithm) == nullptr) return DTWERR_SC_BAD_FILE;

    const std::string_view secret = password != nullptr ? std::string_view(password) : "";
    SecureBuffer key(legacy::kKeySize);
    SecureBuffer iv(legacy::kIvSize);
    status = legacy::Md5StretchKey(secret, header.version, header.iterationFactor,
                                   key.span().first<legacy::kKeySize>());
    if (status != DTWERR_OK) return status;
    status = legacy::CheckLegacyPassword(key.span().first<legacy::kKeySize>(), header);
    if (status != DTWERR_OK) return status;
    status = legacy::Md5StretchIv(secret, header.version, header.iterationFactor,
                                  iv.span().first<legacy::kIvSize>());
    if (status != DTWERR_OK) return status;
    // Every entry uses the same key and IV: one key object serves them all.
    CipherKeyPtr decrypt;
    status = legacy::MakeLegacyKey(header.algorithm, key.span(), false, decrypt);
    if (status != DTWERR_OK) return status;
    key.Wipe();

    // Every header is read, and every name checked, before anything is written.
    std::vector<EntryPlan> plans;
    std::uint32_t position = 0;
    struct stat st {};
    if (header.entryCount > 0) {
        if (file.Tell(&position) != DTWERR_OK || fstat(file.get(), &st) != 0) {
            return DTWERR_SC_SEEK;
        }
    }
    EntryWalk walk(file.get(), position, static_cast<std::uint64_t>(st.st_size));
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        EntryPlan plan;
        if (!walk.Next(plan)) break;
        plans.push_back(std::move(plan));
    }

    Extraction extraction(file.get(), header, *decrypt, iv.span().first<legacy::kIvSize>(),
                          targetFolder, overwrite, message, messageSize);
    std::vector<ExtractProblem> problems;
    for (const EntryPlan& plan : plans) {
        if (plan.nameStatus == DTWERR_OK) continue;
        if (problems.empty()) extraction.ShowEntry(plan);
        problems.push_back({plan.name, plan.nameStatus});
    }
    if (!problems.empty()) {
        if (walk.broken() != DTWERR_OK) problems.push_back({walk.brokenName(), walk.broken()});
        return Finish(problems, report, DTWERR_SC_BAD_FILE);
    }

    // A folder that is not there fails every entry alike: one status says it.
    if (!plans.empty()) {
        status = extraction.Prepare();
        if (status != DTWERR_OK) return status;
    }
    ProgressCounter counter{observer, 0, 0};
    for (const EntryPlan& plan : plans) counter.total += plan.header.storedSize;
    for (const EntryPlan& plan : plans) {
        // Between entries only: every file is then either complete or not there at all.
        if (!counter.Report(extraction.TargetText(plan))) {
            return Finish(problems, report, DTWERR_SC_CANCELLED);
        }
        status = extraction.ExtractEntry(plan);
        if (status != DTWERR_OK) problems.push_back({plan.name, status});
        counter.done += plan.header.storedSize;
    }
    // What comes after a broken header cannot be found: the rest of the archive is lost.
    if (walk.broken() != DTWERR_OK) problems.push_back({walk.brokenName(), walk.broken()});
    return Finish(problems, report, Outcome(problems));
}

Status DecompressLegacyStream(std::span<const std::uint8_t> data, std::uint32_t originalSize,
                              std::vector<std::uint8_t>& out) {
    const Status status = Decompress(data, originalSize, out);
    if (status != DTWERR_OK) return status;
    // The caller gets the whole zero-filled buffer of the original size.
    if (out.capacity() >= originalSize) {
        out.resize(originalSize, 0);
        return DTWERR_OK;
    }
    return Regrow(out, originalSize, out.size()) ? DTWERR_OK : DTWERR_SC_NO_MEMORY;
}

}  // namespace sc
