#pragma once
// Secure file wipe: overwrite a file in place with pseudo-random bytes a number of times, each
// pass reaching the device, then cut it to length 0 and delete it.
//
// Linux rules:
// - The name must be an absolute path of at least 2 characters (else 4112, nothing touched).
// - The unit of every write is the file system's block size (fstatvfs f_bsize, else st_blksize).
// - Writes bypass the page cache (O_DIRECT with a block-aligned buffer) where the file system
//   allows it, and each pass ends with fdatasync either way.
// - Only regular files are wiped, never through a symbolic link (-30064 for anything else).
// - Read-only means the owner has no write permission (honoured for root as well).
// - A file with several hard links is overwritten (the content is shared) and this name removed.
#include "platform/status.h"

namespace sc::fio {

// Overwrites `name` `passes` times (0: cut and delete only), then truncates and deletes it.
// 4112: name too short or not absolute, block size or size query failed, no buffer;
// 4123: the file is read-only; -30064: it cannot be opened (missing, not a regular file, a
// symbolic link, locked by another of our openers); the status of a failed write (4102, 4108),
// of the final truncating open, or of the delete (4101).
[[nodiscard]] Status Wipe(const char* name, int passes);

}  // namespace sc::fio

namespace sc {

// Engine entry of the secure-delete driver. force true first gives the owner write permission
// (the user has agreed to wipe a read-only file); a read-only refusal is returned as
// DTWERR_SC_READ_ONLY (4537).
[[nodiscard]] Status WipeFile(const char* name, int passes, bool force);

}  // namespace sc
