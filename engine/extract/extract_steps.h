#pragma once
// The steps of extracting one entry, shared by the plain extraction (block by block on the
// calling thread) and the pipelined one. Failures are reported under function
// "SCiExtractArchive".
//
// The steps that read the archive keep their reports in a FailureReport instead of writing them
// at once: the pipelined extraction reads ahead of what has been written, and a failure found
// there is reported only once everything before it has been written without failing first.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "engine/extract/extract_target.h"
#include "engine/extract_report.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// Error-log records and bad-file diagnostics held back until Emit.
class FailureReport {
  public:
    void Log(int line, Status code, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void BadFile(int line, std::uint32_t found, std::uint32_t expected);
    void BadFile(int line, std::uint32_t found1, std::uint32_t expected1, std::uint32_t found2,
                 std::uint32_t expected2);
    // Writes what was kept, in the order it was kept, and forgets it.
    void Emit();

  private:
    struct Item {
        int pairs = 0;  // diagnostic with one or two pairs; 0: error-log record
        int line = 0;
        Status code = DTWERR_OK;
        std::string text;
        std::uint32_t values[4] = {};
    };
    std::vector<Item> items_;
};

// What one extraction keeps from entry to entry: the report of what did not arrive, the
// identity of the archive being read and of every file made so far. A target that is the archive
// itself (under any name) or a file made by an earlier entry (a file system that folds letter
// case maps two names onto one file) is refused instead of replaced.
class ExtractRun {
  public:
    explicit ExtractRun(ExtractReport& report) noexcept : report_(report) {}

    // Remembers the archive open in `archive`; nothing when it cannot be asked.
    void SetArchive(const fio::File& archive) noexcept;
    void SetArchive(const FileId& archive) noexcept {
        archive_ = archive;
        hasArchive_ = true;
    }
    [[nodiscard]] bool IsArchive(const FileId& id) const noexcept {
        return hasArchive_ && id == archive_;
    }
    [[nodiscard]] bool WasMade(const FileId& id) const { return made_.contains(id); }
    void Made(const FileId& id);

    void Problem(const DirectoryRecord& record, Status status);
    void Skipped(const DirectoryRecord& record);
    [[nodiscard]] const ExtractReport& report() const noexcept { return report_; }

  private:
    ExtractReport& report_;
    FileId archive_;
    bool hasArchive_ = false;
    std::set<FileId> made_;
};

// Where an entry goes below `folder`. 0 or 4528 for a name that would leave it (line 290).
[[nodiscard]] Status EntryTarget(const ExtractFolder& folder, const DirectoryRecord& record,
                                 std::string& targetPath, std::vector<std::string>& components,
                                 FailureReport& report);

// Positions at the entry and checks its 328-byte header block (the record itself is not
// decrypted: the directory is authoritative). 4517; the read's status (line 271); 4528 for a
// short block or a wrong magic (diagnostic for line 278).
[[nodiscard]] Status ReadEntryHeaderBlock(fio::File& archive, const DirectoryRecord& record,
                                          FailureReport& report);

// Makes the target (a temporary file until FinishTarget). With an observer (progress.observer)
// and `overwriteAll` 0 an existing target is asked about first: no skips the entry (`skipped`,
// progress.done advanced by the entry size), yes to all sets `overwriteAll`, any answer but
// yes and no cancels. Reports at once. 0; 4542 for a symbolic link on the way (line 291);
// 4545 when the target is the archive being read (line 292); 4544 when it is a file an earlier
// entry of `run` made (line 293); 4535; 4108 when there is no room; 4516 (line 126). A failure
// is also reported at line 295.
[[nodiscard]] Status OpenTarget(const ExtractFolder& folder,
                                std::span<const std::string> components,
                                const std::string& targetPath, const DirectoryRecord& record,
                                int& overwriteAll, ProgressCounter& progress, ExtractFile& out,
                                bool& skipped, const ExtractRun& run);

// Reads the next data block header of an entry; `end` when the entry has no more blocks (a
// block of another kind follows, or the file ends where a directory is missing). The read's
// status (line 306, or 331 for the last 52 bytes); 4528 for a header cut short, a wrong magic
// (line 312 and the diagnostic for line 313) or a payload above 524288 bytes (line 342).
[[nodiscard]] Status ReadDataBlockHeader(fio::File& archive, DataBlockHeader& header, bool& end,
                                         FailureReport& report);

// Reads a payload of payload.size() bytes: the read's status, 4528 when cut short (line 342).
[[nodiscard]] Status ReadPayload(fio::File& archive, std::span<std::uint8_t> payload,
                                 FailureReport& report);

// Counts the plain bytes a data block announces for an entry: 0, or 4528 (line 351) when they
// would go beyond the entry size, before anything of the block is decoded or written. A
// decompression bomb stops at its first block beyond the size.
[[nodiscard]] Status CheckEntryGrowth(const DirectoryRecord& record, std::uint64_t& announced,
                                      const DataBlockHeader& header, FailureReport& report);

// Appends plain bytes to the target: 0 or the write's status (line 206). Reports at once.
[[nodiscard]] Status WritePlain(ExtractFile& out, std::span<const std::uint8_t> plain);

// Ends the entry. Unless `status` is a failure or `extracted` differs from the entry size
// (4528, line 350) the target is put in place and gets the record's date, time (failure
// reported at line 377, ignored) and attributes (failure reported at line 383 and returned);
// otherwise it is removed and the failure returned. A file put in place is remembered in `run`.
// Reports at once.
[[nodiscard]] Status FinishTarget(ExtractFile& out, const DirectoryRecord& record,
                                  const std::string& targetPath, std::uint64_t extracted,
                                  Status status, ExtractRun& run);

// Extracts one entry of an open archive. The answer "no" skips it (result 0, progress.done
// advanced by the entry size, recorded in `run` when given). A block cut short by the end of the
// file, blocks announcing more bytes than record.size (nothing beyond it is written), or an
// entry whose extracted length differs from record.size, gives DTWERR_SC_BAD_FILE. A failure
// other than a cancellation is recorded in `run` when given. The question goes to
// progress.observer.
[[nodiscard]] Status ExtractOneEntry(fio::File& archive, ProgressCounter& progress,
                                     const CipherKeyObject* decrypt, const ExtractFolder& target,
                                     const DirectoryRecord& record, int& overwriteAll,
                                     ExtractRun* run = nullptr);

}  // namespace sc
