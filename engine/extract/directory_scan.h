#pragma once
// Rebuilding the directory of an archive that lost it, from the blocks themselves.
//
// An entry is kept only when its whole block walk holds: every data block is present, decrypts,
// decompresses and matches its checksum, the walk ends with the entry's short last block (a
// chunk below 524288 bytes), and the plain bytes add up to the size in its entry header. Such a
// walk ends at the next entry header or the end of the data. An entry cut short (the usual trace
// of a write that never finished) or damaged is dropped and logged once; the data end is put
// after the last entry kept, so that the next update writes over a dropped tail instead of
// keeping it. A scan always means the archive was damaged: the caller reports it as such.
#include <cstdint>

#include "crypto/cipher.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

struct OpenArchive;

// Fills out.directory (first record of a name; later ones whose names differ only by case go to
// out.caseDuplicates), out.dataEnd and out.scanned. Records carry stored size 0 and the offset of
// their entry header block. 0, or the read's status when the file cannot be read (reported under
// `function`, line 329), or 4510 when a record cannot be decrypted (line 355).
[[nodiscard]] Status ScanDirectory(fio::File& file, std::uint32_t fileSize,
                                   const CipherKeyObject* decrypt, OpenArchive& out,
                                   const char* function);

// Whether the blocks from offset 292, followed header by header without decoding anything, lead
// to a directory header whose directory does not fit in the rest of the file: a directory whose
// writing never finished, after blocks that may well be intact.
[[nodiscard]] bool EndsInUnfinishedDirectory(fio::File& file, std::uint32_t fileSize);

}  // namespace sc
