#include "engine/extract/extract_steps.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "engine/entry_name.h"
#include "engine/format/archive_file.h"
#include "engine/format/archive_io.h"
#include "platform/errlog.h"

namespace sc {
namespace {

constexpr char kFn[] = "SCiExtractArchive";

// Lines of this system's own reports.
constexpr int kLineUnsafeName = 290;
constexpr int kLineLinkOnTheWay = 291;
constexpr int kLineSelfTarget = 292;
constexpr int kLineCaseClash = 293;
constexpr int kLineLength = 350;
constexpr int kLineGrowth = 351;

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

void ExtractRun::SetArchive(const fio::File& archive) noexcept {
    struct stat st {};
    hasArchive_ = archive.is_open() && ::fstat(archive.get(), &st) == 0;
    if (hasArchive_) archive_ = FileId{st.st_dev, st.st_ino};
}

void ExtractRun::Made(const FileId& id) {
    if (id != FileId{}) made_.insert(id);
}

void ExtractRun::Problem(const DirectoryRecord& record, Status status) {
    report_.problems.push_back({record.name, status});
}

void ExtractRun::Skipped(const DirectoryRecord& record) {
    report_.skipped.push_back(record.name);
}

void FailureReport::Log(int line, Status code, const char* format, ...) {
    char text[512] = {};
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    items_.push_back({0, line, code, text, {}});
}

void FailureReport::BadFile(int line, std::uint32_t found, std::uint32_t expected) {
    items_.push_back({1, line, DTWERR_SC_BAD_FILE, {}, {found, expected, 0, 0}});
}

void FailureReport::BadFile(int line, std::uint32_t found1, std::uint32_t expected1,
                            std::uint32_t found2, std::uint32_t expected2) {
    items_.push_back({2, line, DTWERR_SC_BAD_FILE, {}, {found1, expected1, found2, expected2}});
}

void FailureReport::Emit() {
    for (const Item& item : items_) {
        if (item.pairs == 1) {
            sc::BadFile(item.line, item.values[0], item.values[1]);
        } else if (item.pairs == 2) {
            sc::BadFile(item.line, item.values[0], item.values[1], item.values[2], item.values[3]);
        } else {
            ErrLogWrite(1, kModuleArchive, kFn, item.line, item.code, "%s", item.text.c_str());
        }
    }
    items_.clear();
}

Status EntryTarget(const ExtractFolder& folder, const DirectoryRecord& record,
                   std::string& targetPath, std::vector<std::string>& components,
                   FailureReport& report) {
    std::string relative;
    if (EntryNameToPath(record.name, relative) != DTWERR_OK) {
        report.Log(kLineUnsafeName, DTWERR_SC_BAD_FILE, "Unsafe entry name refused: %s",
                   EntryNameToUtf8(record.name).c_str());
        return DTWERR_SC_BAD_FILE;
    }
    targetPath = JoinTarget(folder.path(), relative);
    components = SplitPath(relative);
    return DTWERR_OK;
}

Status ReadEntryHeaderBlock(fio::File& archive, const DirectoryRecord& record,
                            FailureReport& report) {
    if (SeekTo(archive, record.offset) != DTWERR_OK) return DTWERR_SC_SEEK;
    std::array<std::uint8_t, kEntryHeaderBlockSize> entryBlock{};
    std::uint32_t got = 0;
    if (const Status s = ReadFully(archive, entryBlock, got); s != DTWERR_OK) {
        report.Log(271, s, "Read error: GetLastError reports %d", errno);
        return s;
    }
    const std::uint32_t magic = LoadLe32(entryBlock.data() + 12);
    if (got != entryBlock.size() || magic != kArchiveMagic) {
        report.BadFile(278, got, static_cast<std::uint32_t>(kEntryHeaderBlockSize), magic,
                       kArchiveMagic);
        return DTWERR_SC_BAD_FILE;
    }
    return DTWERR_OK;
}

Status OpenTarget(const ExtractFolder& folder, std::span<const std::string> components,
                  const std::string& targetPath, const DirectoryRecord& record, int& overwriteAll,
                  ProgressCounter& progress, ExtractFile& out, bool& skipped,
                  const ExtractRun& run) {
    skipped = false;
    auto refuseLink = [&]() {
        ErrLogWrite(1, kModuleArchive, kFn, kLineLinkOnTheWay, DTWERR_SC_LINK_REFUSED,
                    "Entry path passes through a symbolic link: %s", targetPath.c_str());
        return DTWERR_SC_LINK_REFUSED;
    };
    auto cannotCreate = [&](Status s) {
        ErrLogWrite(1, kModuleArchive, kFn, 295, s, "Read error: Cannot create target file %s",
                    targetPath.c_str());
        return s;
    };
    bool exists = false;
    FileId id;
    if (folder.Probe(components, exists, &id) != DTWERR_OK) return refuseLink();
    if (exists && run.IsArchive(id)) {
        ErrLogWrite(1, kModuleArchive, kFn, kLineSelfTarget, DTWERR_SC_SELF_TARGET,
                    "Entry would replace the archive being read: %s", targetPath.c_str());
        return DTWERR_SC_SELF_TARGET;
    }
    if (exists && run.WasMade(id)) {
        ErrLogWrite(1, kModuleArchive, kFn, kLineCaseClash, DTWERR_SC_CASE_CLASH,
                    "Entry would replace a file extracted before under another letter case: %s",
                    targetPath.c_str());
        return DTWERR_SC_CASE_CLASH;
    }
    if (progress.observer != nullptr && exists && overwriteAll == 0) {
        const OverwriteAnswer answer = AskOverwrite(progress.observer, targetPath);
        if (answer == OverwriteAnswer::No) {
            progress.done += record.size;
            skipped = true;
            return DTWERR_OK;
        }
        if (answer == OverwriteAnswer::YesToAll) {
            overwriteAll = 1;
        } else if (answer != OverwriteAnswer::Yes) {
            return cannotCreate(DTWERR_SC_CANCELLED);
        }
    }
    if (const Status s = folder.CreateTarget(components, out); s != DTWERR_OK) {
        if (s == DTWERR_SC_LINK_REFUSED) return refuseLink();
        const Status status = s == DTWERR_FIO_DISK_FULL ? s : DTWERR_SC_OPEN;
        ErrLogWrite(1, kModuleArchive, kFn, 126, status, "File open failed for file %s",
                    targetPath.c_str());
        return cannotCreate(status);
    }
    return DTWERR_OK;
}

Status ReadDataBlockHeader(fio::File& archive, DataBlockHeader& header, bool& end,
                           FailureReport& report) {
    end = false;
    std::array<std::uint8_t, kBlockHeaderSize> raw{};
    std::uint32_t got = 0;
    if (const Status s = ReadFully(archive, raw, got); s != DTWERR_OK) {
        report.Log(306, s, "Read error: GetLastError reports %d", errno);
        return s;
    }
    if (got == 0) {  // end of a file without directory
        end = true;
        return DTWERR_OK;
    }
    if (got != raw.size()) {
        // A header cut short by the end of the file: the entry is incomplete.
        report.Log(306, DTWERR_SC_BAD_FILE, "Read error: GetLastError reports %d", 0);
        return DTWERR_SC_BAD_FILE;
    }
    const BlockHeader block = UnpackBlockHeader(raw);
    if (block.magic != kArchiveMagic) {
        report.Log(312, DTWERR_SC_BAD_FILE, "Bad archive");
        report.BadFile(313, block.magic, kArchiveMagic);
        return DTWERR_SC_BAD_FILE;
    }
    if (block.type != kBlockData) {
        end = true;
        return DTWERR_OK;
    }
    std::array<std::uint8_t, kDataBlockTailSize> tail{};
    if (const Status s = ReadFully(archive, tail, got); s != DTWERR_OK || got != tail.size()) {
        const Status status = s != DTWERR_OK ? s : DTWERR_SC_BAD_FILE;
        report.Log(331, status, "Read error: GetLastError reports %d", s != DTWERR_OK ? errno : 0);
        return status;
    }
    header = UnpackDataBlockHeader(block, tail);
    if (block.payloadLength > kChunkSize) {
        report.Log(342, DTWERR_SC_BAD_FILE, "Payload of %u bytes is too long", block.payloadLength);
        return DTWERR_SC_BAD_FILE;
    }
    return DTWERR_OK;
}

Status ReadPayload(fio::File& archive, std::span<std::uint8_t> payload, FailureReport& report) {
    std::uint32_t got = 0;
    if (const Status s = ReadFully(archive, payload, got);
        s != DTWERR_OK || got != payload.size()) {
        const Status status = s != DTWERR_OK ? s : DTWERR_SC_BAD_FILE;
        report.Log(342, status, "Read error: GetLastError reports %d", s != DTWERR_OK ? errno : 0);
        return status;
    }
    return DTWERR_OK;
}

Status CheckEntryGrowth(const DirectoryRecord& record, std::uint64_t& announced,
                        const DataBlockHeader& header, FailureReport& report) {
    announced += header.plainLength;
    if (announced > record.size) {
        report.Log(kLineGrowth, DTWERR_SC_BAD_FILE,
                   "Entry %s grows beyond its size of %u bytes: refused",
                   EntryNameToUtf8(record.name).c_str(), record.size);
        return DTWERR_SC_BAD_FILE;
    }
    return DTWERR_OK;
}

Status WritePlain(ExtractFile& out, std::span<const std::uint8_t> plain) {
    if (const Status s = out.Write(plain); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 206, s, "Write error to target file");
        return s;
    }
    return DTWERR_OK;
}

Status FinishTarget(ExtractFile& out, const DirectoryRecord& record, const std::string& targetPath,
                    std::uint64_t extracted, Status status, ExtractRun& run) {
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
    // Stamped through the open temporary file: renaming keeps both, and the target's path,
    // which others may change meanwhile, is never followed again.
    Status times = DTWERR_OK;
    Status attributes = DTWERR_OK;
    out.Stamp(record.dosDate, record.dosTime, record.attributes, times, attributes);
    const FileId id = out.id();
    if (const Status s = out.Commit(); s != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 126, s, "File open failed for file %s",
                    targetPath.c_str());
        return s;
    }
    run.Made(id);
    if (times != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 377, times, "Cannot set file date and time: %d", times);
    }
    if (attributes != DTWERR_OK) {
        ErrLogWrite(1, kModuleArchive, kFn, 383, attributes, "Cannot set file attributes: %d",
                    attributes);
    }
    return attributes;
}

}  // namespace sc
