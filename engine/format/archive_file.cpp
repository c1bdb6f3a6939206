#include "engine/format/archive_file.h"

#include <cerrno>
#include <cstring>

#include "engine/extract/directory_scan.h"
#include "engine/update/update_journal.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

constexpr char kFnUtility[] = "SCUtility";
constexpr char kFnCrypt[] = "SCiCrypt functions";

// Iteration factors above this are refused before any password work: the AES-128 derivation
// runs 10 x factor double SHA-1 rounds, and a forged header must not stall the reader.
constexpr std::uint32_t kMaxIterationFactor = 20000;

// Directory records are read and written in groups of this many.
constexpr std::size_t kRecordsPerIo = 512;

Status SeekTo(fio::File& file, std::uint32_t position) {
    if (position > 0x7FFFFFFFu) {
        // Beyond what one signed seek reaches: go there in two steps.
        std::uint32_t ignored = 0;
        if (file.Seek(0x7FFFFFFF, fio::FIO_SEEK_BEGIN, &ignored) != DTWERR_OK) {
            return DTWERR_SC_SEEK;
        }
        return file.Seek(static_cast<std::int32_t>(position - 0x7FFFFFFFu), fio::FIO_SEEK_CURRENT,
                         &ignored) == DTWERR_OK
                   ? DTWERR_OK
                   : DTWERR_SC_SEEK;
    }
    std::uint32_t ignored = 0;
    return file.Seek(static_cast<std::int32_t>(position), fio::FIO_SEEK_BEGIN, &ignored) ==
                   DTWERR_OK
               ? DTWERR_OK
               : DTWERR_SC_SEEK;
}

Status WriteAll(fio::File& file, std::span<const std::uint8_t> data) {
    std::uint32_t written = 0;
    const Status status = file.Write(data, &written);
    if (status != DTWERR_OK) return status;
    return written == data.size() ? DTWERR_OK : DTWERR_FIO_DISK_FULL;
}

// Reads the directory whose trailing header `trailer` ends at `end`.
Status ReadDirectory(fio::File& file, const BlockHeader& trailer, std::uint32_t end,
                     const CipherKeyObject* decrypt, OpenArchive& out, const char* function) {
    const std::uint32_t payload = trailer.payloadLength;
    // The records and both headers must fit between the data start and the end.
    const std::uint64_t room =
        end >= kDataStart + 2 * kBlockHeaderSize ? end - kDataStart - 2 * kBlockHeaderSize : 0;
    if (payload % kRecordSize != 0 || payload > room) {
        BadFileUtil(222, payload, static_cast<std::uint32_t>(room));
        return DTWERR_SC_BAD_FILE;
    }
    const std::uint32_t recordsStart = end - static_cast<std::uint32_t>(kBlockHeaderSize) - payload;
    if (const Status status = SeekTo(file, recordsStart); status != DTWERR_OK) return status;

    std::size_t remaining = payload / kRecordSize;
    SecureBuffer buffer(std::min(remaining, kRecordsPerIo) * kRecordSize);
    while (remaining > 0) {
        const std::size_t count = std::min(remaining, kRecordsPerIo);
        const auto bytes = buffer.span().first(count * kRecordSize);
        std::uint32_t got = 0;
        if (const Status status = ReadFully(file, bytes, got); status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 250, status,
                        "Read error: GetLastError reports %d", errno);
            return status;
        }
        if (got != bytes.size()) {
            BadFileUtil(250, got, static_cast<std::uint32_t>(bytes.size()));
            return DTWERR_SC_BAD_FILE;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const auto record = bytes.subspan(i * kRecordSize).first<kRecordSize>();
            if (const Status status = CryptZeroIv(decrypt, record); status != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, function, 268, status, "encrypt error");
                return status;
            }
            DirectoryRecord entry = UnpackDirectoryRecord(record);
            if (entry.magic != kArchiveMagic) {
                BadFileUtil(274, entry.magic, kArchiveMagic);
                return DTWERR_SC_BAD_FILE;
            }
            std::string name = entry.name;
            if (const auto [at, added] = out.directory.emplace(std::move(name), entry); !added) {
                ErrLogWrite(1, kModuleArchive, function, 276, DTWERR_SC_DAMAGED,
                            "Two entries named %s differ only by case", entry.name.c_str());
                out.caseDuplicates.push_back(std::move(entry));
            }
        }
        remaining -= count;
    }
    out.dataEnd = recordsStart - static_cast<std::uint32_t>(kBlockHeaderSize);
    return DTWERR_OK;
}

// Finds the directory from the end of the file: the trailing directory header, or a walk back
// over blocks that end the file, or the scan when there is no directory at all.
Status LocateDirectory(fio::File& file, std::uint32_t fileSize, const CipherKeyObject* decrypt,
                       OpenArchive& out, const char* function) {
    std::uint32_t end = fileSize;
    std::array<std::uint8_t, kBlockHeaderSize> raw;
    for (;;) {
        if (const Status status = SeekTo(file, end - static_cast<std::uint32_t>(kBlockHeaderSize));
            status != DTWERR_OK) {
            return status;
        }
        std::uint32_t got = 0;
        if (const Status status = ReadFully(file, raw, got); status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 211, status,
                        "Read error: GetLastError reports %d", errno);
            return status;
        }
        if (got < raw.size()) {
            BadFileUtil(216, got, static_cast<std::uint32_t>(kBlockHeaderSize));
            return DTWERR_SC_BAD_FILE;
        }
        const BlockHeader block = UnpackBlockHeader(raw);
        if (block.magic != kArchiveMagic)
            return ScanDirectory(file, fileSize, decrypt, out, function);
        if (block.type == kBlockDirectory &&
            (block.version == kBlockVersion || block.version == kBlockVersion210)) {
            const Status status = ReadDirectory(file, block, end, decrypt, out, function);
            if (status != DTWERR_SC_BAD_FILE) return status;
            // A directory whose writing never finished leaves its leading header (and maybe
            // some records) at the end, after intact blocks: what they hold is recovered.
            OpenArchive scanned;
            if (!EndsInUnfinishedDirectory(file, fileSize) ||
                ScanDirectory(file, fileSize, decrypt, scanned, function) != DTWERR_OK) {
                return status;
            }
            out.directory = std::move(scanned.directory);
            out.caseDuplicates = std::move(scanned.caseDuplicates);
            out.dataEnd = scanned.dataEnd;
            out.scanned = true;
            return DTWERR_OK;
        }
        // Not a directory header: step back over this block and test again. Each step must move
        // back by at least a header and stay behind the data start, or the walk ends here.
        const std::uint64_t step = static_cast<std::uint64_t>(block.length) + block.payloadLength;
        if (block.length < kBlockHeaderSize || step + kDataStart + kBlockHeaderSize > end) {
            BadFileUtil(224, static_cast<std::uint32_t>(step > 0xFFFFFFFFu ? 0xFFFFFFFFu : step),
                        end);
            return DTWERR_SC_BAD_FILE;
        }
        end -= static_cast<std::uint32_t>(step);
    }
}

}  // namespace

Status ReadFully(fio::File& file, std::span<std::uint8_t> buffer, std::uint32_t& got) {
    got = 0;
    while (got < buffer.size()) {
        std::uint32_t n = 0;
        if (const Status status = file.Read(buffer.subspan(got), &n); status != DTWERR_OK) {
            return status;
        }
        if (n == 0) break;
        got += n;
    }
    return DTWERR_OK;
}

Status OpenArchiveFile(const std::string& path, const char* password, ContentKeySlots& keys,
                       OpenArchive& out, const char* function) {
    out = OpenArchive{};
    if (function == nullptr) function = kFnUtility;
    RecoverInterruptedUpdate(path);

    // A read/write open would create a missing file; a missing archive must stay missing.
    if (!fio::Exist(path.c_str()) ||
        (out.file.Open(path.c_str(), fio::FIO_READ_WRITE, fio::FIO_DENY_NONE) != DTWERR_OK &&
         out.file.Open(path.c_str(), fio::FIO_READ, fio::FIO_DENY_NONE) != DTWERR_OK)) {
        ErrLogWrite(1, kModuleArchive, function, 541, DTWERR_SC_OPEN,
                    "File open failed for file %s", path.c_str());
        return DTWERR_SC_OPEN;
    }

    std::array<std::uint8_t, kBannerSize> banner;
    std::uint32_t got = 0;
    if (const Status status = ReadFully(out.file, banner, got); status != DTWERR_OK) return status;
    if (got < banner.size()) {
        BadFileUtil(554, got, static_cast<std::uint32_t>(kBannerSize));
        return DTWERR_SC_BAD_FILE;
    }
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    if (const Status status = ReadFully(out.file, raw, got); status != DTWERR_OK) return status;
    if (got < raw.size()) {
        BadFileUtil(563, got, static_cast<std::uint32_t>(kArchiveHeaderSize));
        return DTWERR_SC_BAD_FILE;
    }
    out.header = UnpackArchiveHeader(raw);
    out.headerRead = true;
    const ArchiveHeader& header = out.header;

    if (header.type == kHeaderType && header.formatVersion < kLegacyVersionLimit) {
        (void)out.file.Close();
        return DTWERR_SC_LEGACY;
    }
    if (header.type != kHeaderType || header.magic != kArchiveMagic) {
        BadFileUtil(578, header.type, kHeaderType, header.magic, kArchiveMagic,
                    header.writerVersion, kFormatVersion);
        return DTWERR_SC_BAD_FILE;
    }
    if (header.writerVersion > kFormatVersion) return DTWERR_SC_VERSION;
    if (!HeaderChecksumMatches(header)) return DTWERR_SC_HEADER_CHECKSUM;
    if (AlgorithmFromStored(header.algorithm) == Algorithm::kAes128 &&
        header.iterationFactor > kMaxIterationFactor) {
        BadFileUtil(590, header.iterationFactor, kIterationFactor);
        return DTWERR_SC_BAD_FILE;
    }

    // Keys: the caller's cached pair, or derived from the password.
    bool derived = false;
    if (!keys.Filled()) {
        const Status status = LoadContentKeys(header, password, keys);
        if (status != DTWERR_OK) {
            if (status == DTWERR_SC_CRYPT) {
                ErrLogWrite(1, kModuleArchive, kFnCrypt, 252, status, "Error enryption data");
            }
            ErrLogWrite(1, kModuleArchive, function, 604, status, "Error creating a key value");
            return status;
        }
        derived = true;
    }
    std::array<std::uint8_t, kCheckValueSize> check;
    if (ComputeCheckValue(keys.encrypt, check) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnCrypt, 97, DTWERR_SC_CRYPT, "Crypt operation failed");
        if (derived) ReleaseKeySlots(keys);
        return DTWERR_SC_CRYPT;
    }
    if (check != header.checkValue) {
        // Keys made from a wrong password must not stay cached in the slots.
        if (derived) ReleaseKeySlots(keys);
        return DTWERR_SC_PASSWORD;
    }

    std::uint32_t size = 0;
    if (out.file.Seek(0, fio::FIO_SEEK_END, &size) != DTWERR_OK) return DTWERR_SC_SEEK;
    out.fileSize = size;
    return LocateDirectory(out.file, size, keys.decrypt, out, function);
}

Status CreateArchiveFile(const std::string& path, const char* password, ArchiveHeader& header,
                         ContentKeySlots& keys, fio::File& out, fio::File* opened) {
    if (keys.AnyFilled()) return DTWERR_SC_NOT_FOUND;
    const std::optional<Algorithm> algorithm = AlgorithmFromStored(header.algorithm);

    ArchiveHeader h;
    h.algorithm = header.algorithm;
    h.compression = header.compression;
    h.option = header.option;
    h.writerVersion = algorithm == Algorithm::kAes128 ? kFormatVersionAes128 : kFormatVersion;
    struct Secret {
        std::array<std::uint8_t, kDataKeySize> bytes{};
        ~Secret() { SecureZero(bytes.data(), bytes.size()); }
    } dataKey, unwrapped;
    if (const Status status = NewArchiveIdentifier(h.identifier); status != DTWERR_OK) {
        return status;
    }
    if (const Status status = EngineRandom(h.keyWrapIv); status != DTWERR_OK) return status;
    if (const Status status = EngineRandom(dataKey.bytes); status != DTWERR_OK) return status;

    fio::File file;
    if (opened != nullptr && opened->is_open()) {
        file = std::move(*opened);
    } else if (fio::Exist(path.c_str()) ||
               file.Open(path.c_str(), fio::FIO_CREATE_NEW, fio::FIO_DENY_NONE) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnUtility, 656, DTWERR_SC_OPEN,
                    "File open failed for file %s", path.c_str());
        return DTWERR_SC_OPEN;
    }
    // Every failure from here on closes the file before its report; the caller deletes it.
    auto fail = [&](int line, Status status, const char* format) {
        (void)file.Close();
        ReleaseKeySlots(keys);
        ErrLogWrite(1, kModuleArchive, kFnUtility, line, status, format, path.c_str());
        return status;
    };

    KeyPair passwordKeys;
    if (const Status status = algorithm ? MakePasswordKeys(*algorithm, password, h.keyWrapIv,
                                                           h.iterationFactor, passwordKeys)
                                        : DTWERR_SC_BAD_ALGORITHM;
        status != DTWERR_OK) {
        return fail(668, status, "Error creating a key value");
    }
    if (WrapDataKey(passwordKeys, h.keyWrapIv, dataKey.bytes, h.wrappedKey) != DTWERR_OK) {
        return fail(685, DTWERR_SC_CRYPT, "Error encrypting data");
    }
    if (UnwrapDataKey(passwordKeys, h.keyWrapIv, h.wrappedKey, unwrapped.bytes) != DTWERR_OK) {
        return fail(699, DTWERR_SC_CRYPT, "Error creating a key value");
    }
    if (const Status status = MakeContentKeys(*algorithm, unwrapped.bytes, keys);
        status != DTWERR_OK) {
        return fail(699, status, "Error creating a key value");
    }
    if (ComputeCheckValue(keys.encrypt, h.checkValue) != DTWERR_OK) {
        return fail(709, DTWERR_SC_CRYPT, "Error creating a key value");
    }

    const auto banner = MakeBanner();
    if (const Status status = WriteAll(file, banner); status != DTWERR_OK) {
        return fail(721, status, "Write error for new file %s");
    }
    SetHeaderChecksum(h);
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    PackArchiveHeader(h, raw);
    if (const Status status = WriteAll(file, raw); status != DTWERR_OK) {
        return status == DTWERR_FIO_DISK_FULL
                   ? fail(743, status, "Cannot write enough Data to file %s")
                   : fail(737, status, "Write error for new file %s");
    }
    header = h;
    out = std::move(file);
    return DTWERR_OK;
}

Status WriteDirectory(fio::File& file, const Directory& directory, const CipherKeyObject* encrypt,
                      int storedAlgorithm) {
    const std::optional<Algorithm> algorithm = storedAlgorithm != 0
                                                   ? AlgorithmFromStored(storedAlgorithm)
                                               : encrypt != nullptr ? KeyAlgorithm(*encrypt)
                                                                    : std::nullopt;
    std::uint32_t start = 0;
    if (file.Seek(0, fio::FIO_SEEK_END, &start) != DTWERR_OK) return DTWERR_SC_SEEK;
    if (directory.size() > 0xFFFFFFFFu / kRecordSize) return DTWERR_SC_WRITE;

    // After a failed write the file ends where the directory was to begin.
    auto cutBack = [&](int line, Status status, const char* text) {
        ErrLogWrite(1, kModuleArchive, kFnUtility, line, status, "%s", text);
        (void)file.SetSize(start);
        return DTWERR_SC_WRITE;
    };

    std::array<std::uint8_t, kBlockHeaderSize> raw;
    PackBlockHeader(DirectoryBlockHeader(algorithm, static_cast<std::uint32_t>(directory.size())),
                    raw);
    if (const Status status = WriteAll(file, raw); status != DTWERR_OK) {
        return status == DTWERR_FIO_DISK_FULL
                   ? cutBack(450, status, "Write error on directory header 1.2")
                   : cutBack(445, status, "Write error on directory header 1.1");
    }

    SecureBuffer buffer(std::min(directory.size(), kRecordsPerIo) * kRecordSize);
    auto it = directory.begin();
    while (it != directory.end()) {
        std::size_t count = 0;
        for (; it != directory.end() && count < kRecordsPerIo; ++it, ++count) {
            const auto record = buffer.span().subspan(count * kRecordSize).first<kRecordSize>();
            PackDirectoryRecord(it->second, record);
            if (const Status status = CryptZeroIv(encrypt, record); status != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnUtility, 471, status, "encrypt error");
                (void)file.SetSize(start);
                return status;
            }
        }
        if (const Status status = WriteAll(file, buffer.span().first(count * kRecordSize));
            status != DTWERR_OK) {
            return status == DTWERR_FIO_DISK_FULL
                       ? cutBack(484, status, "Write error on directory")
                       : cutBack(479, status, "Write error on directory");
        }
    }

    if (const Status status = WriteAll(file, raw); status != DTWERR_OK) {
        return status == DTWERR_FIO_DISK_FULL
                   ? cutBack(498, status, "Write error on directory header 2.2")
                   : cutBack(493, status, "Write error on directory header 2.1");
    }
    return DTWERR_OK;
}

Status WriteArchiveHeader(fio::File& file, ArchiveHeader& header) {
    SetHeaderChecksum(header);
    std::array<std::uint8_t, kArchiveHeaderSize> raw;
    PackArchiveHeader(header, raw);
    if (SeekTo(file, kHeaderOffset) != DTWERR_OK) return DTWERR_SC_SEEK;
    return WriteAll(file, raw);
}

}  // namespace sc
