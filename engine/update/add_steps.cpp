#include "engine/update/add_steps.h"

#include <limits>

#include "engine/archive_keys.h"
#include "engine/format/archive_io.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFnAdd[] = "SCiAddFileToArchive";
constexpr int kLineEntryTooBig = 167;  // this system's own report

}  // namespace

SourceFacts QuerySource(const char* path) {
    SourceFacts facts;
    fio::FileInfo info{};
    if (fio::GetInfo(path, &info) == DTWERR_OK) facts.size = info.size;
    if (fio::GetDateTime(path, &facts.dosDate, &facts.dosTime) != DTWERR_OK) {
        facts.dosDate = facts.dosTime = 0;
    }
    if (fio::GetAttr(path, &facts.attributes) != DTWERR_OK) facts.attributes = 0;
    return facts;
}

Status MakeEntryHeaderBlock(const std::string& name, const SourceFacts& facts, std::uint32_t size,
                            const CipherKeyObject* encrypt, EntryHeaderBlock& out) {
    out.fill(0);
    PackBlockHeader(EntryBlockHeader(),
                    std::span<std::uint8_t, kBlockHeaderSize>(out.data(), kBlockHeaderSize));
    std::span<std::uint8_t, kRecordSize> record(out.data() + kBlockHeaderSize, kRecordSize);
    PackInitialRecord({name, facts.dosDate, facts.dosTime, facts.attributes, size}, record);
    return CryptZeroIv(encrypt, std::span<std::uint8_t>(record));
}

Status WriteEntryHeaderBlock(fio::File& archive, const EntryHeaderBlock& block,
                             const std::string& display, std::uint32_t& offset) {
    if (SeekEnd(archive, offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    if (WriteAll(archive, block) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnAdd, 145, DTWERR_SC_WRITE, "Write error to file %s",
                    display.c_str());
        CutBack(archive, offset);
        return DTWERR_SC_WRITE;
    }
    return DTWERR_OK;
}

Status WriteDataBlock(fio::File& archive, const DataBlockHeader& block,
                      std::span<const std::uint8_t> payload, std::uint64_t entrySize,
                      std::uint64_t& position, const std::string& display, const char* source) {
    // Offsets and sizes in the archive are 32-bit.
    position += kDataBlockHeaderSize + payload.size();
    if (entrySize > std::numeric_limits<std::uint32_t>::max() ||
        position > std::numeric_limits<std::uint32_t>::max()) {
        ErrLogWrite(1, kModuleArchive, kFnAdd, kLineEntryTooBig, DTWERR_SC_TOO_BIG,
                    "File %s is too big for the archive", source);
        return DTWERR_SC_TOO_BIG;
    }
    std::array<std::uint8_t, kDataBlockHeaderSize> raw{};
    PackDataBlockHeader(block, raw);
    if (WriteAll(archive, raw) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnAdd, 264, DTWERR_SC_WRITE, "Write error to file %s",
                    display.c_str());
        return DTWERR_SC_WRITE;
    }
    if (WriteAll(archive, payload) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnAdd, 273, DTWERR_SC_WRITE, "Write error to file %s",
                    display.c_str());
        return DTWERR_SC_WRITE;
    }
    return DTWERR_OK;
}

Status FixEntryHeaderBlock(fio::File& archive, std::uint32_t offset, const std::string& name,
                           const SourceFacts& facts, std::uint64_t entrySize,
                           const CipherKeyObject* encrypt, const std::string& display) {
    if (entrySize == facts.size) return DTWERR_OK;
    EntryHeaderBlock block;
    std::uint32_t end = 0;
    if (MakeEntryHeaderBlock(name, facts, static_cast<std::uint32_t>(entrySize), encrypt, block) !=
            DTWERR_OK ||
        SeekTo(archive, offset) != DTWERR_OK || WriteAll(archive, block) != DTWERR_OK ||
        SeekEnd(archive, end) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnAdd, 145, DTWERR_SC_WRITE, "Write error to file %s",
                    display.c_str());
        CutBack(archive, offset);
        return DTWERR_SC_WRITE;
    }
    return DTWERR_OK;
}

DirectoryRecord EntryRecord(const std::string& name, const SourceFacts& facts,
                            std::uint64_t entrySize, std::uint32_t storedSize,
                            std::uint32_t offset) {
    DirectoryRecord record;
    record.magic = kArchiveMagic;
    record.name = name;
    record.dosDate = facts.dosDate;
    record.dosTime = facts.dosTime;
    record.attributes = facts.attributes;
    record.size = static_cast<std::uint32_t>(entrySize);
    record.storedSize = storedSize;
    record.offset = offset;
    return record;
}

void ReportEntryEncryptFailure() {
    ErrLogWrite(1, kModuleArchive, kFnAdd, 253, DTWERR_SC_CRYPT, "Error enryption data");
}

void ReportSourceOpenFailure(const char* source) {
    ErrLogWrite(1, kModuleArchive, kFnAdd, 152, DTWERR_SC_OPEN, "File open failed for file %s",
                source);
}

void ReportSourceReadFailure(Status status, const std::string& display) {
    ErrLogWrite(1, kModuleArchive, kFnAdd, 161, status, "Read error from file %s", display.c_str());
}

void CutBack(fio::File& archive, std::uint32_t offset) noexcept {
    (void)archive.SetSize(offset);
}

}  // namespace sc
