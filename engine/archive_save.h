#pragma once
// Saving an archive under a new name and password, or changing its password in place.
#include <cstdint>
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "platform/status.h"

namespace sc {

// When `target` is another file than `source`, the source is copied to a hidden file beside the
// target (keeping its date and time, without its read-only attribute) and only the copy is
// changed; it is renamed over the target when complete, so the target is the old file or the
// new archive, never a part of one; any failure removes the copy, and the source is never
// changed. When both name the same file, it is changed as UpdateArchive changes it (in place under
// an undo journal when only appending, else through a copy renamed over it) and never deleted.
// The data key is unwrapped with the old password and wrapped under the new one; the archive
// gets a new identifier; then `operations` are applied as by UpdateArchive (overwrite 0, `option`).
// The new header is written only after the update succeeded, so a failed or cancelled save
// leaves the archive under its old password.
// Key slots: `oldKeys` as for UpdateArchive; `newKeys` are emptied first (objects in them are
// released unless they are the old ones) and receive the content key objects under the new
// password on success (the content key itself does not change). On failure they are empty.
// Results: 0, DTWERR_SC_TOO_BIG (nothing touched), DTWERR_SC_CANCELLED, DTWERR_SC_IN_USE (the
// archive is being read or updated by another process), DTWERR_SC_PASSWORD (old password wrong),
// the copy's status, and the failures of opening, key handling and UpdateArchive.
[[nodiscard]] Status SaveArchive(const std::string& source, const std::string& target,
                                 const char* oldPassword, ContentKeySlots& oldKeys,
                                 const char* newPassword, ContentKeySlots& newKeys,
                                 std::uint32_t option, const ArchiveEntryMap& operations,
                                 EngineObserver* observer);

}  // namespace sc
