#include "engine/archive_update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "engine/entry_name.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "engine/format/block_codec.h"
#include "engine/pipeline/pipelined_add.h"
#include "engine/pipeline/worker_pool.h"
#include "engine/update/add_steps.h"
#include "engine/update/archive_lock.h"
#include "engine/update/shadow_file.h"
#include "engine/update/update_journal.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFnUtility[] = "SCUtility";
constexpr char kFnRemove[] = "SCiRemoveFileFromArchive";

// Lines of this system's own reports (the others are fixed by the log format's users).
constexpr int kLineTooBig = 160;
constexpr int kLineBadName = 162;
constexpr int kLineKeysForNew = 164;
constexpr int kLineAttributes = 166;
constexpr int kLineLock = 170;
constexpr int kLineExists = 172;
constexpr int kLineSync = 174;
constexpr int kLineDuplicates = 204;

std::string Display(const std::string& name) {
    return EntryNameToUtf8(name);
}

std::filesystem::path Normalised(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    return p.lexically_normal();
}

// Missing folders on the way to the archive; failures are left to the create step.
void CreateParentFolders(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        (void)::mkdir(prefix.c_str(), 0777);
    }
}

bool IsStoredKind(int status) {
    return status == ENTRY_STORED || status == ENTRY_NEW || status == ENTRY_REPLACE;
}

std::uint64_t ProgressTotal(const ArchiveEntryMap& operations, const std::string& archivePath) {
    std::uint64_t sum = 0;
    for (const auto& [name, item] : operations) {
        if (IsArchiveItself(item.source, archivePath)) continue;
        if (item.status == ENTRY_NEW || item.status == ENTRY_REMOVED) sum += item.size;
        if (item.status == ENTRY_REPLACE) sum += item.size + item.oldSize;
    }
    return sum == 0 ? 1 : sum;
}

// Names the update would store must survive extraction unchanged.
Status CheckNamesToAdd(const ArchiveEntryMap& operations, const std::string& archivePath) {
    for (const auto& [name, item] : operations) {
        if (item.status != ENTRY_NEW && item.status != ENTRY_REPLACE) continue;
        if (IsArchiveItself(item.source, archivePath)) continue;
        if (CheckEntryName(name) != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineBadName, DTWERR_ILLEGAL_ARGUMENT,
                        "Entry name cannot be stored: %s", Display(name).c_str());
            return DTWERR_ILLEGAL_ARGUMENT;
        }
    }
    return DTWERR_OK;
}

// Where the update's writes go, and how they become the archive.
enum class Target {
    kNew,      // a new file beside the target, renamed over it at the end
    kJournal,  // the archive itself, guarded by the undo journal
    kShadow,   // a copy beside the archive, renamed over it at the end
    kPrivate,  // the caller's private copy, changed directly
};

// The state one update carries through its passes.
struct Update {
    Update(const std::string& archivePath, const std::string& work, const ArchiveEntryMap& list,
           ProgressCounter counter)
        : path(archivePath), workPath(work), operations(list), progress(counter) {}

    const std::string& path;      // the archive: reports, and items naming it
    const std::string& workPath;  // the file opened for an existing archive
    const ArchiveEntryMap& operations;
    ProgressCounter progress;  // its observer is also asked the questions

    fio::File file;
    ArchiveHeader header;
    Directory directory;
    const CipherKeyObject* encrypt = nullptr;

    bool existing = false;
    Target target = Target::kNew;
    ShadowFile shadow;
    UpdateJournal journal;
    bool replaceTarget = false;  // a new archive replaces an existing file
    int overwrite = kOverwriteNo;
    std::function<Status(fio::File&)> beforeCommit;
    bool headerChanged = false;
    ArchiveHeader oldHeader;
    Directory keptDirectory;
    std::uint32_t oldDataEnd = 0;

    bool modified = false;   // an entry has been removed or replaced
    bool cancelled = false;  // a cancellation has been accepted
    Status status = DTWERR_OK;
    std::set<std::string, EntryNameLess> met;  // items that met an existing entry

    // With more than one worker, files are added through the block pipeline.
    const unsigned workers = EngineWorkers();
    std::unique_ptr<PipelinedAdd> pipeline;

    PipelinedAdd& Pipeline() {
        if (!pipeline) {
            pipeline = std::make_unique<PipelinedAdd>(workers, file, header, encrypt, progress);
        }
        return *pipeline;
    }

    // Adds one file completely before returning, as AddFileToArchive does.
    Status AddFile(const std::string& name, const ArchiveEntry& item, DirectoryRecord& record) {
        if (workers <= 1) {
            return AddFileToArchive(name, item, progress, file, header, encrypt, record, modified);
        }
        PipelinedAdd& add = Pipeline();
        Status result = add.Add(name, item, modified);
        if (result == DTWERR_OK || result == DTWERR_SC_CANCELLED) {
            if (const Status drained = add.Drain(); drained != DTWERR_OK) result = drained;
        }
        for (auto& [entryName, entryRecord] : add.TakeCompleted()) record = entryRecord;
        return result;
    }

    void EnterCompleted() {
        for (auto& [name, record] : pipeline->TakeCompleted()) {
            directory.insert_or_assign(name, record);
        }
    }

    Status Result() const {
        if (status != DTWERR_OK) return status;
        return cancelled ? DTWERR_SC_CANCELLED : DTWERR_OK;
    }

    bool Ignored(const ArchiveEntry& item) const { return IsArchiveItself(item.source, path); }

    // Cuts one entry out and moves the records behind it. Returns false when the pass ends.
    bool Remove(const std::string& name, Status& removeStatus) {
        const DirectoryRecord record = directory.find(name)->second;
        std::uint32_t removed = 0;
        removeStatus = RemoveFileFromArchive(file, progress, record, removed);
        if (removeStatus != DTWERR_OK && removeStatus != DTWERR_SC_CANCELLED) {
            status = DTWERR_SC_REMOVE;
            return false;
        }
        ShiftOffsetsAfterRemoval(directory, record.offset, removed);
        if (removeStatus == DTWERR_SC_CANCELLED) cancelled = true;
        return true;
    }

    void FirstPass() {
        bool asking = true;
        std::vector<std::string> names;
        names.reserve(directory.size());
        for (const auto& entry : directory) names.push_back(entry.first);

        for (const std::string& name : names) {
            const auto op = operations.find(name);
            if (op == operations.end() || Ignored(op->second)) continue;
            const std::string& itemName = op->first;
            const ArchiveEntry& item = op->second;
            const std::string display = Display(name);

            if (item.status == ENTRY_NEW || item.status == ENTRY_REPLACE) {
                met.insert(itemName);
                if (item.status == ENTRY_NEW && progress.observer != nullptr && asking) {
                    const OverwriteAnswer answer = AskOverwrite(progress.observer, display);
                    if (answer == OverwriteAnswer::No) continue;
                    if (answer == OverwriteAnswer::YesToAll) {
                        asking = false;
                    } else if (answer != OverwriteAnswer::Yes) {
                        // Stop (or an answer we do not know): a cancellation by the user.
                        cancelled = true;
                        return;
                    }
                }
                if (item.status == ENTRY_REPLACE) asking = false;
                modified = true;
                if (!progress.Report(display)) {
                    cancelled = true;
                    return;
                }
                Status removeStatus = DTWERR_OK;
                if (!Remove(name, removeStatus)) return;
                if (removeStatus == DTWERR_SC_CANCELLED) continue;

                DirectoryRecord record;
                const Status add = AddFile(itemName, item, record);
                if (add == DTWERR_OK || add == DTWERR_SC_CANCELLED) {
                    directory.erase(name);
                    directory.emplace(itemName, record);
                    if (add == DTWERR_SC_CANCELLED) cancelled = true;
                } else {
                    ErrLogWrite(1, kModuleArchive, kFnUtility, 340, add,
                                "Error adding file %s to archive %s", item.source.c_str(),
                                path.c_str());
                    status = add;
                    return;
                }
            } else if (item.status == ENTRY_REMOVED) {
                modified = true;
                if (!progress.Report(display)) {
                    cancelled = true;
                    return;
                }
                Status removeStatus = DTWERR_OK;
                if (!Remove(name, removeStatus)) return;
                if (removeStatus == DTWERR_SC_CANCELLED) return;
            }
        }
    }

    void DropRemoved() {
        std::erase_if(directory, [](const auto& entry) { return entry.second.offset == 0; });
    }

    void SecondPass() {
        if (workers > 1) {
            SecondPassPipelined();
            return;
        }
        for (const auto& [name, item] : operations) {
            if (item.status != ENTRY_NEW || met.contains(name) || Ignored(item)) continue;
            if (!progress.Report(item.source)) {
                cancelled = true;
                return;
            }
            DirectoryRecord record;
            const Status add =
                AddFileToArchive(name, item, progress, file, header, encrypt, record, modified);
            if (add == DTWERR_OK) {
                directory.insert_or_assign(name, record);
                continue;
            }
            ErrLogWrite(1, kModuleArchive, kFnUtility, 465, add,
                        "Error adding file %s to archive %s", item.source.c_str(), path.c_str());
            if (add == DTWERR_SC_CANCELLED) {
                cancelled = true;
                if (modified) directory.insert_or_assign(name, record);
            } else {
                status = add;
            }
            return;
        }
    }

    // The second pass with the files following one another through the pipeline. A file counts
    // as added once its last block is written, so every way out retires what is queued first;
    // the first failing add is the one reported, as in the plain pass.
    void SecondPassPipelined() {
        PipelinedAdd& add = Pipeline();
        const ArchiveEntry* cancelledItem = nullptr;  // finished after a cancellation (M set)
        Status failure = DTWERR_OK;
        for (const auto& [name, item] : operations) {
            if (item.status != ENTRY_NEW || met.contains(name) || Ignored(item)) continue;
            if (!progress.Report(item.source)) {
                cancelled = true;
                break;
            }
            const Status s = add.Add(name, item, modified);
            EnterCompleted();
            if (s == DTWERR_OK) continue;
            if (s == DTWERR_SC_CANCELLED && modified) {
                cancelledItem = &item;
            } else {
                failure = s;
            }
            break;
        }
        if (failure == DTWERR_OK) {
            failure = add.Drain();
            EnterCompleted();
        }
        if (failure != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, 465, failure,
                        "Error adding file %s to archive %s", add.failedItem()->source.c_str(),
                        path.c_str());
            if (failure == DTWERR_SC_CANCELLED) {
                cancelled = true;
            } else {
                status = failure;
            }
            return;
        }
        if (cancelledItem != nullptr) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, 465, DTWERR_SC_CANCELLED,
                        "Error adding file %s to archive %s", cancelledItem->source.c_str(),
                        path.c_str());
            cancelled = true;
        }
    }

    // Puts the old header back when the option word was rewritten and nothing else stays.
    void RestoreHeader() {
        if (!headerChanged) return;
        if (WriteArchiveHeader(file, oldHeader) == DTWERR_OK) headerChanged = false;
    }

    Status Sync() {
        if (file.Sync() == DTWERR_OK) return DTWERR_OK;
        ErrLogWrite(1, kModuleArchive, kFnUtility, kLineSync, DTWERR_SC_WRITE,
                    "Cannot sync %s: errno %d", path.c_str(), errno);
        return DTWERR_SC_WRITE;
    }

    // The directory, the caller's last step and a sync: the file is then a complete archive.
    Status Complete(const Directory& entries) {
        if (Status s = WriteDirectory(file, entries, encrypt, header.algorithm); s != DTWERR_OK) {
            return s;
        }
        if (Status s = Sync(); s != DTWERR_OK) return s;
        if (beforeCommit) {
            if (Status s = beforeCommit(file); s != DTWERR_OK) return s;
            if (Status s = Sync(); s != DTWERR_OK) return s;
        }
        return DTWERR_OK;
    }

    // Renames the finished new file over the target.
    Status CommitShadow() {
        const Status s = shadow.Commit(file, replaceTarget);
        if (s != DTWERR_FIO_EXISTS) return s;
        if (overwrite == kOverwriteNever) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineExists, DTWERR_SC_EXISTS,
                        "Archive %s exists already", path.c_str());
            return DTWERR_SC_EXISTS;
        }
        // Someone else made the file meanwhile: it is not ours to replace.
        ErrLogWrite(1, kModuleArchive, kFnUtility, 656, DTWERR_SC_OPEN,
                    "File open failed for file %s", path.c_str());
        return DTWERR_SC_OPEN;
    }

    // A cancellation after a removal keeps what was done; a failure keeps nothing.
    Status Finish() {
        const Status result = Result();
        switch (target) {
            case Target::kNew: {
                if (result != DTWERR_OK) break;
                Status s = Complete(directory);
                if (s == DTWERR_OK) s = CommitShadow();
                if (s == DTWERR_OK) return DTWERR_OK;
                (void)file.Close();
                shadow.Discard();
                return s;
            }
            case Target::kShadow: {
                if (result != DTWERR_OK && !(result == DTWERR_SC_CANCELLED && modified)) break;
                Status s = Complete(directory);
                if (s == DTWERR_OK) s = CommitShadow();
                if (s == DTWERR_OK) return result;
                (void)file.Close();
                shadow.Discard();
                return s;
            }
            case Target::kJournal: {
                if (result != DTWERR_OK && !(result == DTWERR_SC_CANCELLED && modified)) {
                    (void)journal.RollBack(file);
                    (void)file.Close();
                    return result;
                }
                Status s = Complete(directory);
                if (s == DTWERR_OK) s = journal.Commit(file);
                if (s != DTWERR_OK) (void)journal.RollBack(file);
                (void)file.Close();
                return s != DTWERR_OK ? s : result;
            }
            case Target::kPrivate:
                return FinishInPlace(result);
        }
        (void)file.Close();
        shadow.Discard();
        return result;
    }

    // The caller's private copy: the old undo rule, in place.
    Status FinishInPlace(Status result) {
        Status directoryStatus = DTWERR_OK;
        if (result != DTWERR_OK && !modified) {
            if (Status s = file.SetSize(oldDataEnd); s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnUtility, 500, s,
                            "Cannot change file size: Errno = %d", errno);
            }
            directoryStatus = WriteDirectory(file, keptDirectory, encrypt, header.algorithm);
            RestoreHeader();
        } else {
            directoryStatus = Complete(directory);
        }
        if (directoryStatus != DTWERR_OK) result = directoryStatus;
        (void)file.Close();
        return result;
    }

    // Where the operations may first change the archive: the first entry they cut out (or may:
    // a file to add meeting an entry of its name replaces it unless the question says no), else
    // the data end.
    std::uint32_t FirstChange() const {
        std::uint32_t first = oldDataEnd;
        for (const auto& [name, item] : operations) {
            if (item.status != ENTRY_NEW && item.status != ENTRY_REPLACE &&
                item.status != ENTRY_REMOVED) {
                continue;
            }
            const auto entry = directory.find(name);
            if (entry != directory.end() && !Ignored(item)) {
                first = std::min(first, entry->second.offset);
            }
        }
        return first;
    }

    // Puts the writes of this update somewhere safe before anything of the archive changes:
    // what is to be moved goes into the undo journal when it is at most half the archive (adding
    // to a large archive, or cutting near its end, stays cheap), else the whole update goes to a
    // copy of the archive that replaces it when complete.
    Status Guard(std::uint32_t fileSize) {
        if ((::fcntl(file.get(), F_GETFL) & O_ACCMODE) == O_RDONLY) {
            // Opened for reading only: the first change fails and is reported as ever; neither a
            // journal nor a copy renamed over the file must come of it.
            target = Target::kJournal;
            return DTWERR_OK;
        }
        const std::string real = ResolveArchivePath(path);
        const std::uint32_t first = FirstChange();
        if (first >= kDataStart && fileSize - first <= fileSize / 2) {
            target = Target::kJournal;
            return journal.Begin(real, file, first, fileSize);
        }
        target = Target::kShadow;
        struct stat old {};
        if (::fstat(file.get(), &old) != 0) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineAttributes, DTWERR_SC_ACCESS,
                        "Cannot read attributes of %s", path.c_str());
            return DTWERR_SC_ACCESS;
        }
        fio::File copy;
        if (Status s = shadow.Create(real, copy); s != DTWERR_OK) return s;
        if (Status s = shadow.CopyFrom(file.get(), copy); s != DTWERR_OK) {
            shadow.Discard();
            return s;
        }
        shadow.TakeModeOf(copy, old);
        replaceTarget = true;
        file = std::move(copy);  // the archive itself is only read from now on
        return DTWERR_OK;
    }

    // Undoes the steps of OpenExisting.
    Status Abandon(Status s) {
        if (target == Target::kJournal) {
            (void)journal.RollBack(file);
        } else if (target == Target::kShadow) {
            (void)file.Close();
            shadow.Discard();
        } else {
            RestoreHeader();
        }
        return s;
    }

    // Steps on an existing archive up to the cut directory. A nonzero result ends the update
    // with nothing changed.
    Status OpenExisting(const char* password, ContentKeySlots& keys, std::uint32_t option,
                        bool privateCopy) {
        OpenArchive archive;
        Status s = OpenArchiveFile(workPath, password, keys, archive, kFnUtility);
        if (s == DTWERR_SC_PASSWORD) {
            // The password itself never goes into the log.
            ErrLogWrite(1, kModuleArchive, kFnUtility, 207, s, "Wrong password for archive %s",
                        path.c_str());
        }
        if (s != DTWERR_OK) return s;
        if (!archive.caseDuplicates.empty()) {
            // Rewriting the directory would silently drop one of the two entries.
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineDuplicates, DTWERR_SC_DAMAGED,
                        "Archive %s holds names that differ only by case", path.c_str());
            return DTWERR_SC_DAMAGED;
        }
        file = std::move(archive.file);
        header = archive.header;
        directory = std::move(archive.directory);
        encrypt = keys.encrypt;
        existing = true;
        oldHeader = header;
        oldDataEnd = archive.dataEnd;
        if (privateCopy) {
            target = Target::kPrivate;
        } else if (s = Guard(archive.fileSize); s != DTWERR_OK) {
            return s;
        }

        if (header.option != option) {
            header.option = option;
            s = WriteArchiveHeader(file, header);
            headerChanged = true;
            if (s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnUtility, 246, s, "Write error to file %s",
                            path.c_str());
                return Abandon(s);
            }
        }
        if (!progress.Report(ProgressPhase::ProcessingArchive)) return Abandon(DTWERR_SC_CANCELLED);
        keptDirectory = directory;
        if (s = file.SetSize(oldDataEnd); s != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, 265, s,
                        "Cannot change file size: Errno = %d", errno);
            return Abandon(s);
        }
        return DTWERR_OK;
    }
};

}  // namespace

bool IsArchiveItself(const std::string& source, const std::string& archivePath) {
    if (source.empty()) return false;
    if (source == archivePath) return true;
    struct stat a {};
    struct stat b {};
    if (::stat(source.c_str(), &a) == 0 && ::stat(archivePath.c_str(), &b) == 0) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    return Normalised(source) == Normalised(archivePath);
}

Status CheckArchiveTotal(const ArchiveEntryMap& operations, const std::string& archivePath,
                         const char* function, int line) {
    std::uint64_t sum = 0;
    for (const auto& [name, item] : operations) {
        if (!IsStoredKind(item.status) || IsArchiveItself(item.source, archivePath)) continue;
        if (item.size > kMaxArchiveContent || sum + item.size > kMaxArchiveContent) {
            ErrLogWrite(1, kModuleArchive, function, line, DTWERR_SC_TOO_BIG,
                        "Files to be stored exceed %llu bytes",
                        static_cast<unsigned long long>(kMaxArchiveContent));
            return DTWERR_SC_TOO_BIG;
        }
        sum += item.size;
    }
    return DTWERR_OK;
}

void ShiftOffsetsAfterRemoval(Directory& directory, std::uint32_t removedOffset,
                              std::uint32_t removedLength) {
    for (auto& [name, record] : directory) {
        if (record.offset == removedOffset) {
            record.offset = 0;
        } else if (record.offset > removedOffset) {
            record.offset -= removedLength;
        }
    }
}

Status AddFileToArchive(const std::string& name, const ArchiveEntry& item,
                        ProgressCounter& progress, fio::File& archive, const ArchiveHeader& header,
                        const CipherKeyObject* encrypt, DirectoryRecord& out, bool modified) {
    out = DirectoryRecord{};
    const char* source = item.source.c_str();
    const std::string display = Display(name);

    const SourceFacts facts = QuerySource(source);
    EntryHeaderBlock entryBlock;
    if (MakeEntryHeaderBlock(name, facts, facts.size, encrypt, entryBlock) != DTWERR_OK) {
        ReportEntryEncryptFailure();
        return DTWERR_SC_CRYPT;
    }
    std::uint32_t entryOffset = 0;
    if (Status s = WriteEntryHeaderBlock(archive, entryBlock, display, entryOffset);
        s != DTWERR_OK) {
        return s;
    }

    fio::File input;
    if (input.Open(source, fio::FIO_READ, fio::FIO_DENY_NONE) != DTWERR_OK) {
        ReportSourceOpenFailure(source);
        CutBack(archive, entryOffset);
        return DTWERR_SC_OPEN;
    }
    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) {
        CutBack(archive, entryOffset);
        return DTWERR_SC_NO_MEMORY;
    }

    // Ends the entry unfinished: nothing of it stays in the archive.
    auto fail = [&](Status s) {
        (void)input.Close();
        CutBack(archive, entryOffset);
        return s;
    };

    std::uint64_t position = std::uint64_t{entryOffset} + kEntryHeaderBlockSize;
    std::uint64_t entrySize = 0;
    std::uint32_t storedSize = 0;
    bool cancelPending = false;
    for (;;) {
        std::uint32_t got = 0;
        const std::span<std::uint8_t> chunk(buffers->input.data(), kChunkSize);
        if (Status s = input.Read(chunk, &got); s != DTWERR_OK) {
            ReportSourceReadFailure(s, display);
            return fail(s);
        }
        entrySize += got;
        progress.done += got;
        if (!progress.Report("") && !cancelPending) {
            if (!modified) return fail(DTWERR_SC_CANCELLED);
            cancelPending = true;
        }
        if (cancelPending) (void)progress.Report(ProgressPhase::Cancelling);

        DataBlockHeader block;
        std::span<const std::uint8_t> payload;
        if (EncodeBlock(std::span<const std::uint8_t>(chunk.data(), got),
                        header.compression == kCompressionBzip2, encrypt, *buffers, block,
                        payload) != DTWERR_OK) {
            ReportEntryEncryptFailure();
            return fail(DTWERR_SC_CRYPT);
        }
        if (Status s =
                WriteDataBlock(archive, block, payload, entrySize, position, display, source);
            s != DTWERR_OK) {
            return fail(s);
        }
        storedSize += static_cast<std::uint32_t>(payload.size());
        if (got < kChunkSize) break;
    }
    (void)input.Close();

    if (Status s =
            FixEntryHeaderBlock(archive, entryOffset, name, facts, entrySize, encrypt, display);
        s != DTWERR_OK) {
        return s;
    }
    out = EntryRecord(name, facts, entrySize, storedSize, entryOffset);
    return cancelPending ? DTWERR_SC_CANCELLED : DTWERR_OK;
}

Status RemoveFileFromArchive(fio::File& archive, ProgressCounter& progress,
                             const DirectoryRecord& record, std::uint32_t& removedLength) {
    removedLength = 0;
    const std::uint64_t doneAtStart = progress.done;
    const std::uint32_t start = record.offset;
    std::uint32_t fileSize = 0;
    if (SeekEnd(archive, fileSize) != DTWERR_OK) return DTWERR_SC_SEEK;
    if (SeekTo(archive, start) != DTWERR_OK) return DTWERR_SC_SEEK;
    WorkBuffers* buffers = TryEngineWorkBuffers();
    if (buffers == nullptr) return DTWERR_SC_NO_MEMORY;

    // Walk the entry's blocks up to the next entry header (or the end of the file).
    std::array<std::uint8_t, kBlockHeaderSize> raw{};
    std::uint32_t got = 0;
    if (Status s = ReadFully(archive, raw, got); s != DTWERR_OK) return s;
    if (got != raw.size()) return DTWERR_SC_BAD_FILE;
    BlockHeader block = UnpackBlockHeader(raw);
    if (block.magic != kArchiveMagic) return DTWERR_SC_BAD_FILE;
    bool nextEntry = false;
    for (;;) {
        const std::int64_t skip =
            std::int64_t{block.length} + block.payloadLength - std::int64_t{kBlockHeaderSize};
        if (skip < 0 || skip > std::numeric_limits<std::int32_t>::max()) return DTWERR_SC_BAD_FILE;
        if (archive.Seek(static_cast<std::int32_t>(skip), fio::FIO_SEEK_CURRENT, nullptr) !=
            DTWERR_OK) {
            return DTWERR_SC_SEEK;
        }
        if (Status s = ReadFully(archive, raw, got); s != DTWERR_OK) return s;
        if (got == 0) break;
        if (got != raw.size()) return DTWERR_SC_BAD_FILE;
        block = UnpackBlockHeader(raw);
        if (block.magic != kArchiveMagic) return DTWERR_SC_BAD_FILE;
        if (block.type == kBlockEntry) {
            nextEntry = true;
            break;
        }
    }
    std::uint32_t position = 0;
    if (Status s = archive.Tell(&position); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnRemove, 142, s,
                    "Cannot ask for position of file pointer");
        return s;
    }
    const std::uint32_t removed =
        position - start - (nextEntry ? static_cast<std::uint32_t>(kBlockHeaderSize) : 0u);

    const std::uint32_t tail = fileSize > start ? fileSize - start : 0;
    const std::uint32_t pieces =
        tail < kChunkSize ? 1 : tail / static_cast<std::uint32_t>(kChunkSize);
    const std::uint64_t step = record.size / pieces;

    bool cancelPending = false;
    std::uint32_t writePosition = start;
    if (nextEntry) {
        std::uint32_t readPosition = start + removed;
        for (;;) {
            if (SeekTo(archive, readPosition) != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 176, DTWERR_SC_SEEK,
                            "Cannot perform seek operation in archive");
                return DTWERR_SC_SEEK;
            }
            const std::span<std::uint8_t> piece(buffers->input.data(), kChunkSize);
            std::uint32_t count = 0;
            if (Status s = ReadFully(archive, piece, count); s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 183, s, "Cannot read from archive");
                return s;
            }
            if (Status s = archive.Tell(&readPosition); s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 190, s,
                            "Cannot ask for position of file pointer");
                return s;
            }
            progress.done += step;
            if (cancelPending) {
                (void)progress.Report(ProgressPhase::Cancelling);
            } else if (!progress.Report("")) {
                cancelPending = true;
                (void)progress.Report(ProgressPhase::Cancelling);
            }
            if (SeekTo(archive, writePosition) != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 214, DTWERR_SC_SEEK,
                            "Cannot perform seek operation in archive");
                return DTWERR_SC_SEEK;
            }
            if (Status s = WriteAll(archive, piece.first(count)); s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 221, s, "Cannot write to archive file");
                return s;
            }
            if (Status s = archive.Tell(&writePosition); s != DTWERR_OK) {
                ErrLogWrite(1, kModuleArchive, kFnRemove, 228, s,
                            "Cannot ask for position of file pointer");
                return s;
            }
            if (count < kChunkSize) break;
        }
    }
    if (Status s = archive.SetSize(writePosition); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFnRemove, 239, s, "Cannot change file size: Errno = %d",
                    errno);
        return s;
    }
    progress.done = doneAtStart + record.size;
    removedLength = removed;
    return cancelPending ? DTWERR_SC_CANCELLED : DTWERR_OK;
}

Status UpdateArchiveUnchecked(const std::string& archivePath, const char* password,
                              ContentKeySlots& keys, const ArchiveEntryMap& operations,
                              std::optional<Algorithm> algorithm, int compression, int overwrite,
                              std::uint32_t option, EngineObserver* observer, bool lockHeld,
                              const UpdateControl& control) {
    const bool privateCopy = control.workFile != nullptr;
    const std::string& work = privateCopy ? *control.workFile : archivePath;
    const char* path = archivePath.c_str();
    const bool exists = fio::Exist(work.c_str());
    const bool creating = !privateCopy && (!exists || overwrite != kOverwriteNo);
    if (creating && exists && overwrite == kOverwriteNever) {
        ErrLogWrite(1, kModuleArchive, kFnUtility, kLineExists, DTWERR_SC_EXISTS,
                    "Archive %s exists already", path);
        return DTWERR_SC_EXISTS;
    }
    // A new archive gets a new data key; checked before anything is made.
    if (creating && keys.AnyFilled()) {
        ErrLogWrite(1, kModuleArchive, kFnUtility, kLineKeysForNew, DTWERR_SC_NOT_FOUND,
                    "Key objects given for new archive %s", path);
        return DTWERR_SC_NOT_FOUND;
    }
    if (Status s = CheckNamesToAdd(operations, archivePath); s != DTWERR_OK) return s;

    ArchiveLock lock;
    struct stat old {};
    if (exists) {
        std::uint32_t attributes = 0;
        if (fio::GetAttr(work.c_str(), &attributes) != DTWERR_OK) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineAttributes, DTWERR_SC_ACCESS,
                        "Cannot read attributes of %s", path);
            return DTWERR_SC_ACCESS;
        }
        if ((attributes & fio::FIO_ATTR_READONLY) != 0) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineAttributes, DTWERR_SC_READ_ONLY,
                        "Archive %s is read-only", path);
            return DTWERR_SC_READ_ONLY;
        }
        if (!lockHeld && !privateCopy) {
            if (Status s = lock.Acquire(archivePath, true, kFnUtility, kLineLock); s != DTWERR_OK) {
                return s;
            }
        }
        if (creating && ::stat(work.c_str(), &old) != 0) {
            ErrLogWrite(1, kModuleArchive, kFnUtility, kLineAttributes, DTWERR_SC_ACCESS,
                        "Cannot read attributes of %s", path);
            return DTWERR_SC_ACCESS;
        }
    }

    Update update{archivePath, work, operations,
                  ProgressCounter{observer, 0, ProgressTotal(operations, archivePath)}};
    update.overwrite = overwrite;
    update.beforeCommit = control.beforeCommit;
    CreateParentFolders(archivePath);

    if (!creating) {
        if (Status s = update.OpenExisting(password, keys, option, privateCopy); s != DTWERR_OK) {
            return s;
        }
        update.FirstPass();
        update.DropRemoved();
    } else {
        // No algorithm leaves the header's number 0, which CreateArchiveFile refuses.
        update.header.algorithm =
            algorithm ? static_cast<std::uint16_t>(StoredValue(*algorithm)) : std::uint16_t{0};
        update.header.compression = compression != 0 ? kCompressionBzip2 : kCompressionStored;
        update.header.option = option;
        update.target = Target::kNew;
        update.replaceTarget = exists;
        // The old file stays untouched until the new one is complete.
        fio::File fresh;
        if (Status s = update.shadow.Create(ResolveArchivePath(archivePath), fresh);
            s != DTWERR_OK) {
            return s;
        }
        if (exists) update.shadow.TakeModeOf(fresh, old);
        if (Status s =
                CreateArchiveFile(archivePath, password, update.header, keys, update.file, &fresh);
            s != DTWERR_OK) {
            update.shadow.Discard();
            return s;
        }
        update.encrypt = keys.encrypt;
    }
    if (update.Result() == DTWERR_OK) update.SecondPass();
    return update.Finish();
}

Status UpdateArchive(const std::string& archivePath, const char* password, ContentKeySlots& keys,
                     const ArchiveEntryMap& operations, std::optional<Algorithm> algorithm,
                     int compression, int overwrite, std::uint32_t option,
                     EngineObserver* observer) {
    if (Status s = CheckArchiveTotal(operations, archivePath, kFnUtility, kLineTooBig);
        s != DTWERR_OK) {
        return s;
    }
    if (TryEngineWorkBuffers() == nullptr) return DTWERR_SC_NO_MEMORY;
    (void)ReportPhase(
        observer, keys.Filled() ? ProgressPhase::ProcessingArchive : ProgressPhase::GeneratingKey);
    return UpdateArchiveUnchecked(archivePath, password, keys, operations, algorithm, compression,
                                  overwrite, option, observer, false);
}

}  // namespace sc
