#include "engine/archive_verify.h"

#include <algorithm>
#include <span>

#include "engine/entry_name.h"
#include "engine/extract/extract_steps.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/format/block_codec.h"
#include "engine/query_container.h"
#include "engine/update/archive_lock.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFnVerify[] = "SCVerifyArchive";
constexpr int kLineInUse = 101;
constexpr int kLineUnsafeName = 290;

std::vector<const DirectoryRecord*> RecordsInNameOrder(const OpenArchive& archive) {
    std::vector<const DirectoryRecord*> records;
    for (const auto& [name, record] : archive.directory) records.push_back(&record);
    for (const DirectoryRecord& record : archive.caseDuplicates) records.push_back(&record);
    std::stable_sort(records.begin(), records.end(),
                     [](const DirectoryRecord* a, const DirectoryRecord* b) {
                         return EntryNameLess{}(a->name, b->name);
                     });
    return records;
}

// One entry read to its end without a target. DTWERR_SC_CANCELLED, DTWERR_SC_NO_MEMORY, or the
// entry's own failure (reported to the error log as an extraction reports it).
Status VerifyOneEntry(fio::File& archive, ProgressCounter& progress, const CipherKeyObject* decrypt,
                      const DirectoryRecord& record) {
    FailureReport report;
    if (!progress.Report(record.name)) return DTWERR_SC_CANCELLED;
    if (CheckEntryName(record.name) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnVerify, kLineUnsafeName, DTWERR_SC_BAD_FILE,
                    "Unsafe entry name: %s", EntryNameToUtf8(record.name).c_str());
        return DTWERR_SC_BAD_FILE;
    }
    if (const Status s = ReadEntryHeaderBlock(archive, record, report); s != DTWERR_OK) {
        report.Emit();
        return s;
    }
    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) return DTWERR_SC_NO_MEMORY;

    std::uint64_t decoded = 0;
    std::uint64_t announced = 0;
    for (;;) {
        DataBlockHeader header;
        bool end = false;
        if (const Status s = ReadDataBlockHeader(archive, header, end, report); s != DTWERR_OK) {
            report.Emit();
            return s;
        }
        if (end) break;
        if (const Status s = CheckEntryGrowth(record, announced, header, report); s != DTWERR_OK) {
            report.Emit();
            return s;
        }
        const std::span<std::uint8_t> payload(buffers->input.data(), header.block.payloadLength);
        if (const Status s = ReadPayload(archive, payload, report); s != DTWERR_OK) {
            report.Emit();
            return s;
        }
        progress.done += header.plainLength;
        if (!progress.Report("")) return DTWERR_SC_CANCELLED;
        std::span<const std::uint8_t> plain;
        if (const Status s = DecodeBlock(header, payload, decrypt, *buffers, plain);
            s != DTWERR_OK) {
            return s;
        }
        decoded += plain.size();
    }
    if (decoded != record.size) {
        ErrLogWrite(1, kModuleArchive, kFnVerify, 350, DTWERR_SC_BAD_FILE,
                    "Entry length %llu differs from its size %u: %s",
                    static_cast<unsigned long long>(decoded), record.size,
                    EntryNameToUtf8(record.name).c_str());
        return DTWERR_SC_BAD_FILE;
    }
    return DTWERR_OK;
}

}  // namespace

Status ListArchiveRecords(const std::string& path, const char* password, ContentKeySlots& keys,
                          ContainerInfo& info, std::vector<DirectoryRecord>& records) {
    records.clear();
    // QueryArchiveInfo words the failures (in use, not found, format 1) as every caller knows
    // them; the directory is then read once more with the keys it left in the slots.
    if (const Status s = QueryArchiveInfo(path, password, keys, info); s != DTWERR_OK) return s;
    OpenArchive archive;
    const Status status = OpenArchiveFile(path, password, keys, archive, kFnVerify);
    (void)archive.file.Close();
    if (status != DTWERR_OK) return status;
    for (const DirectoryRecord* record : RecordsInNameOrder(archive)) records.push_back(*record);
    return DTWERR_OK;
}

Status VerifyArchive(const std::string& path, const char* password, ContentKeySlots& keys,
                     EngineObserver* observer, ExtractReport* report) {
    ExtractReport local;
    ExtractReport& result = report != nullptr ? *report : local;
    result = ExtractReport{};

    ArchiveLock lock;
    if (const Status s = lock.Acquire(path, false, kFnVerify, kLineInUse); s != DTWERR_OK) {
        return s == DTWERR_FIO_ACCESS ? DTWERR_SC_IN_USE : s;
    }
    if (!keys.AnyFilled() && !ReportPhase(observer, ProgressPhase::GeneratingKey)) {
        return DTWERR_SC_CANCELLED;
    }
    OpenArchive archive;
    if (const Status s = OpenArchiveFile(path, password, keys, archive, kFnVerify);
        s != DTWERR_OK) {
        (void)archive.file.Close();
        return s;
    }
    if (!ReportPhase(observer, ProgressPhase::ProcessingArchive)) {
        (void)archive.file.Close();
        return DTWERR_SC_CANCELLED;
    }
    result.directoryRebuilt = archive.scanned;
    result.duplicateNames = !archive.caseDuplicates.empty();

    const std::vector<const DirectoryRecord*> records = RecordsInNameOrder(archive);
    ProgressCounter counter{observer, 0, 0};
    for (const DirectoryRecord* record : records) counter.total += record->size;
    if (counter.total == 0) counter.total = 1;

    Status status = DTWERR_OK;
    for (const DirectoryRecord* record : records) {
        const Status s = VerifyOneEntry(archive.file, counter, keys.decrypt, *record);
        if (s == DTWERR_SC_CANCELLED || s == DTWERR_SC_NO_MEMORY) {
            status = s;
            break;
        }
        if (s != DTWERR_OK) result.problems.push_back({record->name, s});
    }
    (void)archive.file.Close();
    if (status != DTWERR_OK) return status;
    const bool sound =
        result.problems.empty() && !result.directoryRebuilt && !result.duplicateNames;
    return sound ? DTWERR_OK : DTWERR_SC_DAMAGED;
}

}  // namespace sc
