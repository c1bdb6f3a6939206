#include "engine/extract/directory_scan.h"

#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <span>

#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/format/block_codec.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc {
namespace {

// Lines of this system's own reports.
constexpr int kLineDropped = 357;
constexpr int kLineDuplicate = 276;

// How the walk of one entry's blocks ended.
enum class Walk {
    kComplete,  // every block verified and the short last block was reached
    kDamaged,   // a block is there but does not verify: the scan may go on after it
    kCut,       // the blocks stop before the last one: nothing sensible follows
};

class Scanner {
  public:
    Scanner(fio::File& file, std::uint32_t fileSize, const CipherKeyObject* decrypt,
            WorkBuffers& buffers)
        : file_(file), fileSize_(fileSize), decrypt_(decrypt), buffers_(buffers) {}

    // Reads the block header at `position`: false when fewer than 24 bytes are left or its
    // magic is wrong; a read failure goes to `status`.
    bool HeaderAt(std::uint64_t position, BlockHeader& block, Status& status) {
        status = DTWERR_OK;
        if (position + kBlockHeaderSize > fileSize_) return false;
        if (status = SeekTo(file_, static_cast<std::uint32_t>(position)); status != DTWERR_OK) {
            return false;
        }
        std::array<std::uint8_t, kBlockHeaderSize> raw;
        std::uint32_t got = 0;
        if (status = ReadFully(file_, raw, got); status != DTWERR_OK) return false;
        if (got < raw.size()) return false;
        block = UnpackBlockHeader(raw);
        return block.magic == kArchiveMagic;
    }

    // Walks the data blocks that start at `position`, decoding each. `end` is where the walk
    // stopped: after the last block for a complete or damaged entry.
    Walk Blocks(std::uint64_t position, std::uint32_t size, std::uint64_t& end, Status& status,
                Status& reason) {
        std::uint64_t total = 0;
        bool damaged = false;
        for (;;) {
            end = position;
            BlockHeader block;
            if (!HeaderAt(position, block, status) || block.type != kBlockData) {
                reason = DTWERR_SC_BAD_FILE;
                return Walk::kCut;
            }
            std::array<std::uint8_t, kDataBlockTailSize> tail;
            std::uint32_t got = 0;
            if (status = ReadFully(file_, tail, got); status != DTWERR_OK) return Walk::kCut;
            const std::uint64_t next =
                position + kDataBlockHeaderSize + static_cast<std::uint64_t>(block.payloadLength);
            if (got < tail.size() || block.length != kDataBlockHeaderSize ||
                block.payloadLength > kChunkSize || next > fileSize_) {
                reason = DTWERR_SC_BAD_FILE;
                return Walk::kCut;
            }
            const DataBlockHeader header = UnpackDataBlockHeader(block, tail);
            const std::span<std::uint8_t> payload(buffers_.input.data(), block.payloadLength);
            if (status = ReadFully(file_, payload, got); status != DTWERR_OK) return Walk::kCut;
            if (got < payload.size()) {
                reason = DTWERR_SC_BAD_FILE;
                return Walk::kCut;
            }
            std::span<const std::uint8_t> plain;
            DecodeFailure failure;
            if (const Status s =
                    DecodeBlockUnreported(header, payload, decrypt_, buffers_, plain, failure);
                s != DTWERR_OK) {
                // Its length is still trusted to find the next block.
                if (!damaged) reason = s;
                damaged = true;
            }
            total += header.plainLength;
            position = next;
            if (header.plainLength < kChunkSize) {
                end = position;
                if (!damaged && total != size) {
                    reason = DTWERR_SC_BAD_FILE;
                    damaged = true;
                }
                return damaged ? Walk::kDamaged : Walk::kComplete;
            }
            // More blocks than the entry's size calls for: a forged or foreign walk.
            if (total > size) {
                reason = DTWERR_SC_BAD_FILE;
                return Walk::kCut;
            }
        }
    }

  private:
    fio::File& file_;
    std::uint32_t fileSize_;
    const CipherKeyObject* decrypt_;
    WorkBuffers& buffers_;
};

}  // namespace

Status ScanDirectory(fio::File& file, std::uint32_t fileSize, const CipherKeyObject* decrypt,
                     OpenArchive& out, const char* function) {
    out.scanned = true;
    out.dataEnd = static_cast<std::uint32_t>(kDataStart);
    std::unique_ptr<WorkBuffers> buffers(new (std::nothrow) WorkBuffers);
    if (buffers == nullptr || buffers->input.data() == nullptr ||
        buffers->output.data() == nullptr) {
        return DTWERR_SC_NO_MEMORY;
    }
    Scanner scanner(file, fileSize, decrypt, *buffers);
    auto dropped = [&](std::uint64_t offset, Status reason) {
        ErrLogWrite(1, kModuleArchive, function, kLineDropped, reason,
                    "Incomplete or damaged entry at offset %llu dropped while rebuilding the "
                    "directory",
                    static_cast<unsigned long long>(offset));
    };

    std::uint64_t position = kDataStart;
    std::array<std::uint8_t, kRecordSize> record;
    for (;;) {
        BlockHeader block;
        Status status = DTWERR_OK;
        const bool found = scanner.HeaderAt(position, block, status);
        if (status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 329, status,
                        "Read error: GetLastError reports %d", errno);
            return status;
        }
        if (!found) {
            // Bytes that are no block: the trace of a write that never finished.
            if (position < fileSize) dropped(position, DTWERR_SC_BAD_FILE);
            break;
        }
        // A directory header here is the start of a directory that was never finished.
        if (block.type == kBlockDirectory) {
            dropped(position, DTWERR_SC_BAD_FILE);
            break;
        }
        if (block.type != kBlockEntry ||
            (block.version != kBlockVersion && block.version != kBlockVersion210)) {
            // A block outside any entry walk carries nothing to recover: step over it.
            const std::uint64_t step =
                static_cast<std::uint64_t>(block.length) + block.payloadLength;
            if (block.length < kBlockHeaderSize || position + step > fileSize) {
                dropped(position, DTWERR_SC_BAD_FILE);
                break;
            }
            position += step;
            continue;
        }
        std::uint32_t got = 0;
        if (const Status s = ReadFully(file, record, got); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 329, s, "Read error: GetLastError reports %d",
                        errno);
            return s;
        }
        if (got < record.size()) {
            // An entry header cut short: a write that never finished.
            BadFileUtil(334, got, static_cast<std::uint32_t>(kRecordSize));
            break;
        }
        if (CryptZeroIv(decrypt, record) != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 355, DTWERR_SC_CRYPT,
                        "Error decrypting file header");
            return DTWERR_SC_CRYPT;
        }
        const InitialRecord initial = UnpackInitialRecord(record);
        SecureZero(record.data(), record.size());

        std::uint64_t end = 0;
        Status reason = DTWERR_OK;
        const Walk walk =
            scanner.Blocks(position + kEntryHeaderBlockSize, initial.size, end, status, reason);
        if (status != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, function, 329, status,
                        "Read error: GetLastError reports %d", errno);
            return status;
        }
        if (walk != Walk::kComplete) {
            dropped(position, reason);
            if (walk == Walk::kCut) break;
            position = end;
            continue;
        }
        DirectoryRecord entry;
        entry.name = initial.name;
        entry.dosDate = initial.dosDate;
        entry.dosTime = initial.dosTime;
        entry.attributes = initial.attributes;
        entry.size = initial.size;
        entry.storedSize = 0;
        entry.offset = static_cast<std::uint32_t>(position);
        if (!out.directory.emplace(initial.name, entry).second) {
            ErrLogWrite(1, kModuleArchive, function, kLineDuplicate, DTWERR_SC_DAMAGED,
                        "Two entries named %s differ only by case", initial.name.c_str());
            out.caseDuplicates.push_back(std::move(entry));
        }
        position = end;
        out.dataEnd = static_cast<std::uint32_t>(end);
    }
    return DTWERR_OK;
}

bool EndsInUnfinishedDirectory(fio::File& file, std::uint32_t fileSize) {
    std::uint64_t position = kDataStart;
    std::array<std::uint8_t, kBlockHeaderSize> raw;
    while (position + kBlockHeaderSize <= fileSize) {
        std::uint32_t got = 0;
        if (SeekTo(file, static_cast<std::uint32_t>(position)) != DTWERR_OK ||
            ReadFully(file, raw, got) != DTWERR_OK || got < raw.size()) {
            return false;
        }
        const BlockHeader block = UnpackBlockHeader(raw);
        if (block.magic != kArchiveMagic || block.length < kBlockHeaderSize) return false;
        if (block.type == kBlockDirectory) {
            return position + 2 * kBlockHeaderSize + block.payloadLength > fileSize;
        }
        position += static_cast<std::uint64_t>(block.length) + block.payloadLength;
    }
    return false;
}

}  // namespace sc
