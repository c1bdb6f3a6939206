#include "engine/archive_extract.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/archive_file.h"
#include "engine/archive_io.h"
#include "engine/block_codec.h"
#include "engine/entry_name.h"
#include "engine/extract_steps.h"
#include "engine/legacy_reader.h"
#include "engine/pipelined_extract.h"
#include "engine/worker_pool.h"
#include "platform/errlog.h"

namespace sc {

Status SCiExtractArchive(fio::File& archive, ProgressCounter& progress,
                         const CipherKeyObject* decrypt, const ExtractFolder& target,
                         const DirectoryRecord& record, int& overwriteAll,
                         QuestionCallback question) {
    // The plain path finds and reports each failure in the same step.
    FailureReport report;
    auto failed = [&report](Status s) {
        report.Emit();
        return s;
    };
    std::string targetPath;
    std::vector<std::string> components;
    if (const Status s = EntryTarget(target, record, targetPath, components, report);
        s != DTWERR_OK) {
        return failed(s);
    }
    if (!progress.Report(targetPath.c_str())) return DTWERR_SC_CANCELLED;
    if (const Status s = ReadEntryHeaderBlock(archive, record, report); s != DTWERR_OK) {
        return failed(s);
    }

    ExtractFile out;
    bool skipped = false;
    if (const Status s = OpenTarget(target, components, targetPath, record, overwriteAll, question,
                                    progress, out, skipped);
        s != DTWERR_OK || skipped) {
        return s;
    }
    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) return DTWERR_SC_NO_MEMORY;

    // Block loop: data blocks up to the next entry header, the directory or the end of the file.
    Status status = DTWERR_OK;
    std::uint64_t extracted = 0;
    for (;;) {
        DataBlockHeader header;
        bool end = false;
        if (status = ReadDataBlockHeader(archive, header, end, report); status != DTWERR_OK) {
            report.Emit();
            break;
        }
        if (end) break;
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
    return FinishTarget(out, record, targetPath, extracted, status);
}

Status SCExtractArchive(const std::string& archivePath, const char* password, ContentKeySlots& keys,
                        const std::string& targetFolder, int& overwriteAll,
                        const ArchiveEntryMap* selection, QuestionCallback question,
                        ProgressCallback progress, void* context) {
    if (!keys.AnyFilled() && !ReportProgress(progress, context, kProgressGeneratingKey, 0)) {
        return DTWERR_SC_CANCELLED;
    }
    if (TryEngineWorkBuffers() == nullptr) return DTWERR_SC_NO_MEMORY;

    OpenArchive archive;
    Status status = OpenArchiveFile(archivePath, password, keys, archive);
    if (status == DTWERR_SC_LEGACY) {
        (void)archive.file.Close();
        char message[260] = {};
        return KCExtractContainer(archivePath, password, targetFolder, overwriteAll != 0, message,
                                  sizeof message);
    }
    if (status != DTWERR_OK) return status;
    if (!ReportProgress(progress, context, kProgressProcessingArchive, 0)) {
        return DTWERR_SC_CANCELLED;
    }

    ProgressCounter counter{progress, context, 0, 0};
    if (selection != nullptr) {
        for (const auto& [name, item] : *selection) {
            if (item.status == ENTRY_SELECTED) counter.total += item.size;
        }
    } else {
        for (const auto& [name, record] : archive.directory) counter.total += record.size;
    }
    if (counter.total == 0) counter.total = 1;

    ExtractFolder folder;
    if (folder.Open(targetFolder) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, "SCiExtractArchive", 126, DTWERR_SC_OPEN,
                    "File open failed for file %s", targetFolder.c_str());
        return DTWERR_SC_OPEN;
    }
    auto selected = [selection](const std::string& name) {
        if (selection == nullptr) return true;
        const auto item = selection->find(name);
        return item != selection->end() && item->second.status == ENTRY_SELECTED;
    };
    if (const unsigned workers = EngineWorkers(); workers > 1) {
        PipelinedExtract pipeline(workers, archive.file, keys.decrypt, folder, counter,
                                  overwriteAll, question);
        for (const auto& [name, record] : archive.directory) {
            if (!selected(name)) continue;
            if (status = pipeline.Extract(record); status != DTWERR_OK) break;
        }
        if (status == DTWERR_OK) status = pipeline.Drain();
    } else {
        for (const auto& [name, record] : archive.directory) {
            if (!selected(name)) continue;
            status = SCiExtractArchive(archive.file, counter, keys.decrypt, folder, record,
                                       overwriteAll, question);
            if (status != DTWERR_OK) break;
        }
    }
    (void)archive.file.Close();
    return status;
}

}  // namespace sc
