#include "engine/legacy_reader.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "crypto/hash.h"
#include "engine/entry_name.h"
#include "engine/fio.h"
#include "engine/legacy_format.h"
#include "engine/legacy_keys.h"
#include "engine/legacy_target.h"
#include "engine/mem.h"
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

// Decompresses into `out`, which ends up holding just the bytes the stream produced (at most
// originalSize); the caller treats the rest of the original size as zero bytes.
Status Decompress(std::span<const std::uint8_t> data, std::uint32_t originalSize,
                  std::vector<std::uint8_t>& out) {
    SecureZero(out.data(), out.size());
    out.clear();
    if (originalSize == 0) return DTWERR_OK;  // an empty buffer is full from the start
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
            if (buffer.size() == originalSize) break;  // buffer full: accepted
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

// Called right after the container header, whose end lies well inside the signed seek range.
Status FileSize(fio::File& file, std::uint32_t& size) {
    std::uint32_t position = 0;
    if (file.Tell(&position) != DTWERR_OK || position > 0x7FFFFFFFu ||
        file.Seek(0, fio::FIO_SEEK_END, &size) != DTWERR_OK ||
        file.Seek(static_cast<std::int32_t>(position), fio::FIO_SEEK_BEGIN, nullptr) != DTWERR_OK) {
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

// Entry by entry; the archive is positioned at the first entry header.
class Extraction {
  public:
    Extraction(fio::File& file, std::uint32_t fileSize, const ContainerHeader& header,
               const CipherKeyObject& key, std::span<const std::uint8_t, legacy::kIvSize> iv,
               const std::string& targetFolder, bool overwrite, char* message,
               std::size_t messageSize)
        : file_(file),
          fileSize_(fileSize),
          header_(header),
          key_(key),
          iv_(iv),
          targetFolder_(targetFolder),
          overwrite_(overwrite),
          message_(message),
          messageSize_(messageSize) {}

    Status ExtractEntry();

  private:
    Status ReadEntry(EntryHeader& entry, SecureBuffer& stored);
    Status Decrypt(SecureBuffer& stored);

    fio::File& file_;
    std::uint32_t fileSize_;
    const ContainerHeader& header_;
    const CipherKeyObject& key_;
    std::span<const std::uint8_t, legacy::kIvSize> iv_;
    const std::string& targetFolder_;
    bool overwrite_;
    char* message_;
    std::size_t messageSize_;
    legacy::TargetFolder target_;
    bool targetOpened_ = false;
};

Status Extraction::ReadEntry(EntryHeader& entry, SecureBuffer& stored) {
    std::uint8_t raw[legacy::kEntryHeaderSize];
    std::uint32_t got = 0;
    if (file_.Read(raw, &got) != DTWERR_OK) return DTWERR_SC_READ;
    if (got != sizeof raw) return DTWERR_SC_NOT_FOUND;
    entry = legacy::UnpackEntryHeader(raw);
    if (entry.recordType != legacy::kEntryRecordType) return DTWERR_SC_BAD_FILE;
    if (entry.headerLength < legacy::kEntryHeaderSize) return DTWERR_SC_BAD_FILE;
    const std::int32_t extra =
        static_cast<std::int32_t>(entry.headerLength - legacy::kEntryHeaderSize);
    if (extra > 0 && file_.Seek(extra, fio::FIO_SEEK_CURRENT, nullptr) != DTWERR_OK) {
        return DTWERR_SC_SEEK;
    }
    // The stored size must fit what is left of the file before anything is allocated for it.
    std::uint32_t position = 0;
    if (file_.Tell(&position) != DTWERR_OK) return DTWERR_SC_SEEK;
    if (position > fileSize_ || entry.storedSize > fileSize_ - position) return DTWERR_SC_BAD_FILE;
    try {
        stored = SecureBuffer(entry.storedSize);
    } catch (const std::bad_alloc&) {
        return DTWERR_SC_NO_MEMORY;
    }
    return ReadExact(file_, stored.span()) ? DTWERR_OK : DTWERR_SC_BAD_FILE;
}

Status Extraction::Decrypt(SecureBuffer& stored) {
    const CipherAdapter* cipher = legacy::LegacyCipher(header_.algorithm);
    if (cipher == nullptr) return DTWERR_SC_BAD_ALGORITHM;
    std::uint8_t iv[legacy::kIvSize];
    std::memcpy(iv, iv_.data(), sizeof iv);
    const Status result = cipher->CipherCrypt(&key_, stored.data(), stored.data(), stored.size(),
                                              CIPHER_MODE_CBC, iv);
    SecureZero(iv, sizeof iv);
    return result == 0 ? DTWERR_OK : DTWERR_SC_CRYPT;
}

Status Extraction::ExtractEntry() {
    EntryHeader entry;
    SecureBuffer stored;
    Status status = ReadEntry(entry, stored);
    if (status != DTWERR_OK) return status;

    const std::string_view name(entry.name, strnlen(entry.name, legacy::kNameFieldSize));
    std::string relative;
    const Status nameStatus = EntryNameToPath(name, relative);
    SetMessage(
        message_, messageSize_,
        JoinTarget(targetFolder_, nameStatus == DTWERR_OK ? relative : EntryNameToUtf8(name)));

    if (entry.minReaderVersion > legacy::kReaderVersion) return DTWERR_SC_VERSION;
    if (nameStatus != DTWERR_OK) return nameStatus;
    std::vector<std::string> components;
    status = SplitPath(relative, components);
    if (status != DTWERR_OK) return status;

    if (!targetOpened_) {
        target_.Open(targetFolder_);
        targetOpened_ = true;
    }
    bool exists = false;
    status = target_.Probe(components, exists);
    if (status != DTWERR_OK) return status;
    if (exists && !overwrite_) return DTWERR_SC_EXISTS;

    status = Decrypt(stored);
    if (status != DTWERR_OK) return status;

    std::vector<std::uint8_t> expanded;
    VectorWiper wipeExpanded(expanded);
    std::span<const std::uint8_t> content;
    std::uint64_t zeroTail = 0;
    if (entry.compressed != 0) {
        if (entry.originalSize > kMaxOriginalSize) return DTWERR_SC_BAD_FILE;
        status = Decompress(stored.span(), entry.originalSize, expanded);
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

    return target_.Write(components, content, zeroTail, overwrite_, entry.attributes,
                         entry.lastWriteTime);
}

}  // namespace

Status KCQueryContainerInfo(const std::string& path, LegacyInfo& out) {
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
    return DTWERR_OK;
}

Status KCExtractContainer(const std::string& path, const char* password,
                          const std::string& targetFolder, bool overwrite, char* message,
                          std::size_t messageSize, ExtractReport* report) {
    (void)report;
    fio::File file;
    ContainerHeader header;
    Status status = ReadContainerHeader(file, path, header);
    if (status != DTWERR_OK) return status;
    const bool stretched = header.version >= legacy::kStretchedVersion;
    if (stretched && header.minReaderVersion > legacy::kReaderVersion) return DTWERR_SC_VERSION;
    if (stretched && header.iterationFactor > legacy::kMaxIterationFactor) {
        return DTWERR_SC_BAD_FILE;
    }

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

    std::uint32_t fileSize = 0;
    if (header.entryCount > 0) {
        status = FileSize(file, fileSize);
        if (status != DTWERR_OK) return status;
    }
    Extraction extraction(file, fileSize, header, *decrypt, iv.span().first<legacy::kIvSize>(),
                          targetFolder, overwrite, message, messageSize);
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        status = extraction.ExtractEntry();
        if (status != DTWERR_OK) return status;
    }
    return DTWERR_OK;
}

Status KCCompress(std::span<const std::uint8_t> data, std::uint32_t originalSize,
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
