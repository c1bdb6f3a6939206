#pragma once
// Undo journal of an update that changes an archive in place (appending entries, rewriting the
// option word, changing the password, cutting out entries near the end): a hidden file beside
// the archive holding the header and every byte from the first place the update changes to the
// end, made durable before the archive is touched and removed once the new directory is on
// disk. Whoever opens the archive next and finds the journal puts
// the archive back, so a kill at any instant leaves the old archive or the new one.
//
// Layout (integers little endian):
//   0    8  "SCUNDO1\n"
//   8    4  length of the whole journal
//   12   4  F: where the saved bytes begin (the old data end, or the first entry cut out)
//   16   4  old file size
//   20 164  old archive header, as it was at offset 128
//   184  n  the old bytes from F to the end, n = old file size - F
//   184+n 8 FNV-1a (64 bit) of every byte before it
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// `.<name>.sc-undo` beside the archive a (resolved) path names.
[[nodiscard]] std::string UndoJournalPath(const std::string& archivePath);

class UpdateJournal {
  public:
    // Keeps the header and the bytes from `from` to `fileSize` of `archive` (the file
    // `archivePath` names, open for reading and writing) in a new journal (mode 0600), synced
    // with its folder. Nothing of the archive is changed; it may then change from `from` on.
    // DTWERR_SC_WRITE (or a disk full status), reported under `function`, when the journal cannot
    // be made; none is left behind then.
    [[nodiscard]] Status Begin(const std::string& archivePath, fio::File& archive,
                               std::uint32_t from, std::uint32_t fileSize,
                               const char* function = "SCUtility");
    // The update is complete: syncs the archive, removes the journal and syncs the folder.
    [[nodiscard]] Status Commit(fio::File& archive);
    // Puts the archive back as it was at Begin, syncs it and removes the journal. On failure
    // the journal stays, so that the next open tries again.
    [[nodiscard]] Status RollBack(fio::File& archive);
    [[nodiscard]] bool active() const noexcept { return !path_.empty(); }

  private:
    std::string path_;
    std::string archivePath_;
    const char* function_ = "SCUtility";
};

// Called first by every open of an archive. A complete journal of this archive (same
// identifier) is an update that was interrupted: the archive is put back (one log record,
// status 0). A journal cut short or of another archive is removed. Nothing is done while
// another process holds the archive's lock (its update may be running) or when the archive
// cannot be written. Temporary copies that killed runs left beside the archive go as well.
void RecoverInterruptedUpdate(const std::string& archivePath);

}  // namespace sc
