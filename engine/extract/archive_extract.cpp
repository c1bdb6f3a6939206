#include "engine/archive_extract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/entry_name.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/format/block_codec.h"
#include "engine/legacy_reader.h"
#include "engine/pipeline/pipelined_extract.h"
#include "engine/pipeline/worker_pool.h"
#include "engine/update/archive_lock.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFn[] = "SCiExtractArchive";
constexpr char kFnExtract[] = "SCExtractArchive";

// Lines of this system's own reports.
constexpr int kLineInUse = 101;
constexpr int kLineUnsafeName = 290;
constexpr int kLineSync = 390;

// The one status that sums up an extraction (see archive_extract.h).
Status Outcome(const ExtractReport& report) {
    if (report.directoryRebuilt || report.duplicateNames) return DTWERR_SC_DAMAGED;
    if (report.problems.empty()) return DTWERR_OK;
    if (report.problems.size() == 1) return report.problems.front().status;
    return report.Damaged() ? DTWERR_SC_DAMAGED : DTWERR_SC_INCOMPLETE;
}

}  // namespace

Status ExtractOneEntry(fio::File& archive, ProgressCounter& progress,
                       const CipherKeyObject* decrypt, const ExtractFolder& target,
                       const DirectoryRecord& record, int& overwriteAll, ExtractRun* run) {
    ExtractReport unused;
    ExtractRun own(unused);
    if (run == nullptr) {
        own.SetArchive(archive);
        run = &own;
    }
    // The plain path finds and reports each failure in the same step.
    FailureReport report;
    auto failed = [&](Status s) {
        report.Emit();
        if (s != DTWERR_SC_CANCELLED) run->Problem(record, s);
        return s;
    };
    std::string targetPath;
    std::vector<std::string> components;
    if (const Status s = EntryTarget(target, record, targetPath, components, report);
        s != DTWERR_OK) {
        return failed(s);
    }
    if (!progress.Report(targetPath)) return DTWERR_SC_CANCELLED;
    if (const Status s = ReadEntryHeaderBlock(archive, record, report); s != DTWERR_OK) {
        return failed(s);
    }

    ExtractFile out;
    bool skipped = false;
    if (const Status s = OpenTarget(target, components, targetPath, record, overwriteAll, progress,
                                    out, skipped, *run);
        s != DTWERR_OK) {
        return failed(s);
    }
    if (skipped) {
        run->Skipped(record);
        return DTWERR_OK;
    }
    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) return failed(DTWERR_SC_NO_MEMORY);

    // Block loop: data blocks up to the next entry header, the directory or the end of the file.
    Status status = DTWERR_OK;
    std::uint64_t extracted = 0;
    std::uint64_t announced = 0;
    for (;;) {
        DataBlockHeader header;
        bool end = false;
        if (status = ReadDataBlockHeader(archive, header, end, report); status != DTWERR_OK) {
            report.Emit();
            break;
        }
        if (end) break;
        if (status = CheckEntryGrowth(record, announced, header, report); status != DTWERR_OK) {
            report.Emit();
            break;
        }
        const std::span<std::uint8_t> payload(buffers->input.data(), header.block.payloadLength);
        if (status = ReadPayload(archive, payload, report); status != DTWERR_OK) {
            report.Emit();
            break;
        }
        progress.done += header.plainLength;
        if (!progress.Report("")) {
            status = DTWERR_SC_CANCELLED;
            break;
        }
        std::span<const std::uint8_t> plain;
        if (status = DecodeBlock(header, payload, decrypt, *buffers, plain); status != DTWERR_OK) {
            break;
        }
        if (status = WritePlain(out, plain); status != DTWERR_OK) break;
        extracted += plain.size();
    }
    status = FinishTarget(out, record, targetPath, extracted, status, *run);
    if (status != DTWERR_OK && status != DTWERR_SC_CANCELLED) run->Problem(record, status);
    return status;
}

Status ExtractArchive(const std::string& archivePath, const char* password, ContentKeySlots& keys,
                      const std::string& targetFolder, int& overwriteAll,
                      const ArchiveEntryMap* selection, EngineObserver* observer,
                      ExtractReport* report) {
    ExtractReport local;
    ExtractReport& result = report != nullptr ? *report : local;
    result = ExtractReport{};

    // Readers share the lock; an update holds it alone, and its half-written state must not be
    // mistaken for damage.
    ArchiveLock lock;
    if (const Status s = lock.Acquire(archivePath, false, kFnExtract, kLineInUse); s != DTWERR_OK) {
        return s == DTWERR_FIO_ACCESS ? DTWERR_SC_IN_USE : s;
    }
    if (!keys.AnyFilled() && !ReportPhase(observer, ProgressPhase::GeneratingKey)) {
        return DTWERR_SC_CANCELLED;
    }
    if (TryEngineWorkBuffers() == nullptr) return DTWERR_SC_NO_MEMORY;

    OpenArchive archive;
    Status status = OpenArchiveFile(archivePath, password, keys, archive);
    if (status == DTWERR_SC_LEGACY) {
        (void)archive.file.Close();
        char message[260] = {};
        return ExtractLegacyArchive(archivePath, password, targetFolder, overwriteAll != 0, message,
                                    sizeof message, &result, observer);
    }
    if (status != DTWERR_OK) return status;
    if (!ReportPhase(observer, ProgressPhase::ProcessingArchive)) {
        return DTWERR_SC_CANCELLED;
    }
    result.directoryRebuilt = archive.scanned;
    result.duplicateNames = !archive.caseDuplicates.empty();

    // The records to extract in name order; a record whose name differs only by case from one
    // in the directory follows it.
    auto selected = [selection](const std::string& name) {
        if (selection == nullptr) return true;
        const auto item = selection->find(name);
        return item != selection->end() && item->second.status == ENTRY_SELECTED;
    };
    std::vector<const DirectoryRecord*> records;
    for (const auto& [name, record] : archive.directory) {
        if (selected(name)) records.push_back(&record);
    }
    for (const DirectoryRecord& record : archive.caseDuplicates) {
        if (selected(record.name)) records.push_back(&record);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const DirectoryRecord* a, const DirectoryRecord* b) {
                         return EntryNameLess{}(a->name, b->name);
                     });

    // Every name is checked before anything is written: a hostile name means a hostile archive.
    bool unsafe = false;
    for (const DirectoryRecord* record : records) {
        if (CheckEntryName(record->name) != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFn, kLineUnsafeName, DTWERR_SC_BAD_FILE,
                        "Unsafe entry name refused: %s", EntryNameToUtf8(record->name).c_str());
            result.problems.push_back({record->name, DTWERR_SC_BAD_FILE});
            unsafe = true;
        }
    }
    if (unsafe) {
        (void)archive.file.Close();
        return Outcome(result);
    }

    ProgressCounter counter{observer, 0, 0};
    if (selection != nullptr) {
        for (const auto& [name, item] : *selection) {
            if (item.status == ENTRY_SELECTED) counter.total += item.size;
        }
    } else {
        for (const DirectoryRecord* record : records) counter.total += record->size;
    }
    if (counter.total == 0) counter.total = 1;

    ExtractFolder folder;
    if (folder.Open(targetFolder) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 126, DTWERR_SC_OPEN, "File open failed for file %s",
                    targetFolder.c_str());
        (void)archive.file.Close();
        return DTWERR_SC_OPEN;
    }
    ExtractRun run(result);
    run.SetArchive(archive.file);
    if (const unsigned workers = EngineWorkers(); workers > 1) {
        PipelinedExtract pipeline(workers, archive.file, keys.decrypt, folder, counter,
                                  overwriteAll, run);
        for (const DirectoryRecord* record : records) {
            if (status = pipeline.Extract(*record); status != DTWERR_OK) break;
        }
        if (status == DTWERR_OK) status = pipeline.Drain();
    } else {
        for (const DirectoryRecord* record : records) {
            status = ExtractOneEntry(archive.file, counter, keys.decrypt, folder, *record,
                                     overwriteAll, &run);
            if (status == DTWERR_SC_CANCELLED || status == DTWERR_SC_NO_MEMORY) break;
            status = DTWERR_OK;
        }
    }
    (void)archive.file.Close();
    // Cancelled or failed part-way: the folders made for entries that never arrived go again.
    if (status != DTWERR_OK || !result.problems.empty()) folder.RemoveEmptyFoldersMade();
    if (status != DTWERR_OK) return status;

    // Durable before the caller may act on success (for instance by wiping the archive).
    if (const Status s = folder.SyncFileSystem(); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnExtract, kLineSync, s,
                    "Cannot flush the extracted files: Errno = %d", errno);
        if (Outcome(result) == DTWERR_OK) return s;
    }
    return Outcome(result);
}

}  // namespace sc
