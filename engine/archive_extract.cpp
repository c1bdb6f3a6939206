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
#include "engine/legacy_reader.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFn[] = "SCiExtractArchive";

// Lines of this system's own reports.
constexpr int kLineUnsafeName = 290;
constexpr int kLineLinkOnTheWay = 291;
constexpr int kLineLength = 350;

std::vector<std::string> SplitPath(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        parts.push_back(relative.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string JoinTarget(const std::string& folder, const std::string& relative) {
    if (folder.empty() || folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

}  // namespace

Status SCiExtractArchive(fio::File& archive, ProgressCounter& progress,
                         const CipherKeyObject* decrypt, const ExtractFolder& target,
                         const DirectoryRecord& record, int& overwriteAll,
                         QuestionCallback question) {
    std::string relative;
    if (EntryNameToPath(record.name, relative) != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, kLineUnsafeName, DTWERR_SC_BAD_FILE,
                    "Unsafe entry name refused: %s", EntryNameToUtf8(record.name).c_str());
        return DTWERR_SC_BAD_FILE;
    }
    const std::string targetPath = JoinTarget(target.path(), relative);
    const std::vector<std::string> components = SplitPath(relative);
    if (!progress.Report(targetPath.c_str())) return DTWERR_SC_CANCELLED;

    if (SeekTo(archive, record.offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    std::array<std::uint8_t, kEntryHeaderBlockSize> entryBlock{};
    std::uint32_t got = 0;
    if (const Status s = ReadFully(archive, entryBlock, got); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 271, s, "Read error: GetLastError reports %d", errno);
        return s;
    }
    const std::uint32_t magic = LoadLe32(entryBlock.data() + 12);
    if (got != entryBlock.size() || magic != kArchiveMagic) {
        BadFile(278, got, static_cast<std::uint32_t>(kEntryHeaderBlockSize), magic, kArchiveMagic);
        return DTWERR_SC_BAD_FILE;
    }

    // Prepare the target.
    auto refuseLink = [&]() {
        ErrLogWrite(1, kModuleArchive, kFn, kLineLinkOnTheWay, DTWERR_SC_BAD_FILE,
                    "Entry path passes through a symbolic link: %s", targetPath.c_str());
        return DTWERR_SC_BAD_FILE;
    };
    auto cannotCreate = [&](Status s) {
        ErrLogWrite(1, kModuleArchive, kFn, 295, s, "Read error: Cannot create target file %s",
                    targetPath.c_str());
        return s;
    };
    bool exists = false;
    if (target.Probe(components, exists) != DTWERR_OK) return refuseLink();
    if (question != nullptr && exists && overwriteAll == 0) {
        const int answer = question(kQuestionExists, progress.context, targetPath.c_str());
        if (answer == kAnswerNo) {
            progress.done += record.size;
            return DTWERR_OK;
        }
        if (answer == kAnswerYesToAll) {
            overwriteAll = 1;
        } else if (answer != kAnswerYes) {
            return cannotCreate(DTWERR_SC_CANCELLED);
        }
    }
    ExtractFile out;
    if (const Status s = target.CreateTarget(components, out); s != DTWERR_OK) {
        if (s == DTWERR_SC_BAD_FILE) return refuseLink();
        ErrLogWrite(1, kModuleArchive, kFn, 126, DTWERR_SC_OPEN, "File open failed for file %s",
                    targetPath.c_str());
        return cannotCreate(DTWERR_SC_OPEN);
    }

    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) return DTWERR_SC_NO_MEMORY;

    // Block loop: data blocks up to the next entry header, the directory or the end of the file.
    Status status = DTWERR_OK;
    std::uint64_t extracted = 0;
    for (;;) {
        std::array<std::uint8_t, kBlockHeaderSize> raw{};
        if (const Status s = ReadFully(archive, raw, got); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFn, 306, s, "Read error: GetLastError reports %d",
                        errno);
            status = s;
            break;
        }
        if (got == 0) break;  // end of a file without directory
        if (got != raw.size()) {
            // A header cut short by the end of the file: the entry is incomplete.
            ErrLogWrite(1, kModuleArchive, kFn, 306, DTWERR_SC_BAD_FILE,
                        "Read error: GetLastError reports %d", 0);
            status = DTWERR_SC_BAD_FILE;
            break;
        }
        const BlockHeader block = UnpackBlockHeader(raw);
        if (block.magic != kArchiveMagic) {
            ErrLogWrite(1, kModuleArchive, kFn, 312, DTWERR_SC_BAD_FILE, "Bad archive");
            BadFile(313, block.magic, kArchiveMagic);
            status = DTWERR_SC_BAD_FILE;
            break;
        }
        if (block.type != kBlockData) break;

        std::array<std::uint8_t, kDataBlockTailSize> tail{};
        if (const Status s = ReadFully(archive, tail, got); s != DTWERR_OK || got != tail.size()) {
            status = s != DTWERR_OK ? s : DTWERR_SC_BAD_FILE;
            ErrLogWrite(1, kModuleArchive, kFn, 331, status, "Read error: GetLastError reports %d",
                        s != DTWERR_OK ? errno : 0);
            break;
        }
        const DataBlockHeader header = UnpackDataBlockHeader(block, tail);
        if (block.payloadLength > kChunkSize) {
            ErrLogWrite(1, kModuleArchive, kFn, 342, DTWERR_SC_BAD_FILE,
                        "Payload of %u bytes is too long", block.payloadLength);
            status = DTWERR_SC_BAD_FILE;
            break;
        }
        const std::span<std::uint8_t> payload(buffers->input.data(), block.payloadLength);
        if (const Status s = ReadFully(archive, payload, got);
            s != DTWERR_OK || got != payload.size()) {
            status = s != DTWERR_OK ? s : DTWERR_SC_BAD_FILE;
            ErrLogWrite(1, kModuleArchive, kFn, 342, status, "Read error: GetLastError reports %d",
                        s != DTWERR_OK ? errno : 0);
            break;
        }

        progress.done += header.plainLength;
        if (!progress.Report("")) {
            status = DTWERR_SC_CANCELLED;
            break;
        }
        std::span<const std::uint8_t> plain;
        if (const Status s = DecodeBlock(header, payload, decrypt, *buffers, plain);
            s != DTWERR_OK) {
            status = s;
            break;
        }
        if (const Status s = out.Write(plain); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFn, 206, s, "Write error to target file");
            status = s;
            break;
        }
        extracted += plain.size();
    }
    if (status == DTWERR_OK && extracted != record.size) {
        ErrLogWrite(1, kModuleArchive, kFn, kLineLength, DTWERR_SC_BAD_FILE,
                    "Entry %s holds %llu bytes instead of %u", targetPath.c_str(),
                    static_cast<unsigned long long>(extracted), record.size);
        status = DTWERR_SC_BAD_FILE;
    }
    if (status != DTWERR_OK) {
        out.Discard();
        return status;
    }
    if (const Status s = out.Commit(); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 126, s, "File open failed for file %s",
                    targetPath.c_str());
        return s;
    }

    if (const Status s = fio::SetDateTime(targetPath.c_str(), record.dosDate, record.dosTime);
        s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 377, s, "Cannot set file date and time: %d", s);
    }
    const Status attributes = fio::SetAttr(targetPath.c_str(), record.attributes);
    if (attributes != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 383, attributes, "Cannot set file attributes: %d",
                    attributes);
    }
    return attributes;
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
        ErrLogWrite(1, kModuleArchive, kFn, 126, DTWERR_SC_OPEN, "File open failed for file %s",
                    targetFolder.c_str());
        return DTWERR_SC_OPEN;
    }
    for (const auto& [name, record] : archive.directory) {
        if (selection != nullptr) {
            const auto item = selection->find(name);
            if (item == selection->end() || item->second.status != ENTRY_SELECTED) continue;
        }
        status = SCiExtractArchive(archive.file, counter, keys.decrypt, folder, record,
                                   overwriteAll, question);
        if (status != DTWERR_OK) break;
    }
    (void)archive.file.Close();
    return status;
}

}  // namespace sc
