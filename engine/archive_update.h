#pragma once
// Creating and updating an archive in one pass: new entries are appended, removed and replaced
// entries are cut out (the data behind them moves down), and a new directory ends the file.
//
// The archive path names a complete archive at every instant, the old one or the new one:
// - a new archive (also one replacing an existing file) is written under a hidden temporary
//   name beside the target and renamed over it once complete and synced;
// - an update that only appends or rewrites the option word, or whose removals move at most
//   half the archive, stays in place, guarded by an undo journal (update_journal.h) of what it
//   may change, which the next open rolls back if the update was interrupted;
// - any other update that removes or replaces entries works on a copy beside the archive
//   (blocks are shared where the file system can) that is renamed over it at the end.
//
// Undo rule: a failure, or a cancellation before the first entry has been removed or replaced
// (the modified flag), leaves the old archive exactly as it was; for a new archive nothing is
// left behind. A cancellation after that keeps what has been done, with a directory of it.
//
// While an update runs, the archive carries an advisory lock (see archive_lock.h); a second
// update of another of our processes gets DTWERR_SC_IN_USE and changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// The content an archive may hold in total: exactly 2 GiB is accepted.
inline constexpr std::uint64_t kMaxArchiveContent = 0x80000000ULL;

// Values of the overwrite argument: update an existing archive (or create a missing one),
// create a new one in place of any existing file, or create a new one but never replace a file.
inline constexpr int kOverwriteNo = 0;
inline constexpr int kOverwriteReplace = 1;
inline constexpr int kOverwriteNever = 2;

// Creates (when `archivePath` names nothing, or `overwrite` is kOverwriteReplace: the old file
// is replaced once the new one is complete; kOverwriteNever: DTWERR_SC_EXISTS when the path
// names anything, at the start or when the new archive is put in place) or updates an archive
// according to `operations`:
//   ENTRY_NEW      add the file `source` under the item's name; an entry of that name exists:
//                  ask (answers: yes, no = keep the old entry, stop = cancel, yes to all);
//   ENTRY_REPLACE  replace the entry of that name without asking (turns asking off);
//   ENTRY_REMOVED  remove the entry;  other kinds and names the archive lacks are ignored.
// An item whose source is the archive file itself is ignored. `algorithm`, `compression`
// (nonzero: bzip2) apply to a new archive only (no algorithm: making one fails with
// DTWERR_SC_BAD_ALGORITHM); `option` is stored in the header.
// Key slots: filled ones are used (the password is then not looked at); empty ones are filled.
// Creating with a filled slot gives DTWERR_SC_NOT_FOUND and touches nothing.
// Results: 0, DTWERR_SC_TOO_BIG (more than kMaxArchiveContent to hold; nothing touched),
// DTWERR_ILLEGAL_ARGUMENT (a name to add that cannot be stored safely; nothing touched),
// DTWERR_SC_CANCELLED, DTWERR_SC_REMOVE (a removal failed half-way), DTWERR_SC_IN_USE (another
// process reads or updates the archive), DTWERR_SC_EXISTS, DTWERR_SC_READ_ONLY, DTWERR_SC_ACCESS,
// the open and format failures of OpenArchiveFile / CreateArchiveFile, and the add and directory
// failures.
[[nodiscard]] Status UpdateArchive(const std::string& archivePath, const char* password,
                                   ContentKeySlots& keys, const ArchiveEntryMap& operations,
                                   std::optional<Algorithm> algorithm, int compression,
                                   int overwrite, std::uint32_t option, EngineObserver* observer);

// How UpdateArchiveUnchecked is embedded in a larger change of the archive.
struct UpdateControl {
    // A private copy of the existing archive to change directly (no journal, no further copy,
    // nothing renamed: the caller puts it in place). Items are still compared with archivePath.
    const std::string* workFile = nullptr;
    // Runs on the finished archive (directory written and synced) just before it is committed;
    // a failure undoes the whole update like any other.
    std::function<Status(fio::File&)> beforeCommit;
};

// UpdateArchive without the size check and the first progress notice. With `lockHeld` the caller
// already holds the archive's lock (a second lock from this process would be refused).
[[nodiscard]] Status UpdateArchiveUnchecked(const std::string& archivePath, const char* password,
                                            ContentKeySlots& keys,
                                            const ArchiveEntryMap& operations,
                                            std::optional<Algorithm> algorithm, int compression,
                                            int overwrite, std::uint32_t option,
                                            EngineObserver* observer, bool lockHeld,
                                            const UpdateControl& control = {});

// DTWERR_SC_TOO_BIG (reported under `function`/`line`) when the items of kinds stored, new and
// replace, without one naming the archive itself, hold more than kMaxArchiveContent bytes.
[[nodiscard]] Status CheckArchiveTotal(const ArchiveEntryMap& operations,
                                       const std::string& archivePath, const char* function,
                                       int line);

// Whether `source` is the archive file: the same path, or the same file on disk.
[[nodiscard]] bool IsArchiveItself(const std::string& source, const std::string& archivePath);

// Appends the file item.source as entry `name` at the end of `archive` (whose directory has been
// cut off): entry header block, then one data block per chunk of 524288 bytes. Advances
// progress.done by the bytes read and reports each chunk as progress within the entry. A
// cancellation while `modified` is false ends at once with DTWERR_SC_CANCELLED; while it is true
// the file is finished, a Cancelling event follows every remaining chunk, `out` is complete and the
// result is DTWERR_SC_CANCELLED. Any other failure cuts the archive back to where the entry began.
// `out` receives the directory record (entry size = the bytes actually read).
[[nodiscard]] Status AddFileToArchive(const std::string& name, const ArchiveEntry& item,
                                      ProgressCounter& progress, fio::File& archive,
                                      const ArchiveHeader& header, const CipherKeyObject* encrypt,
                                      DirectoryRecord& out, bool modified);

// Cuts the entry of `record` out of `archive` (directory cut off): the bytes from its header
// block to the next entry header move down in pieces of 524288 bytes and the file is shortened.
// `removedLength` receives the number of bytes cut out. A cancellation never stops the move:
// it is answered with a Cancelling event and the result is DTWERR_SC_CANCELLED. progress.done ends
// advanced by the entry size.
[[nodiscard]] Status RemoveFileFromArchive(fio::File& archive, ProgressCounter& progress,
                                           const DirectoryRecord& record,
                                           std::uint32_t& removedLength);

// After removing `removedLength` bytes at `removedOffset`: the record at that offset gets offset
// 0 (dropped later), every record behind it moves down.
void ShiftOffsetsAfterRemoval(Directory& directory, std::uint32_t removedOffset,
                              std::uint32_t removedLength);

}  // namespace sc
