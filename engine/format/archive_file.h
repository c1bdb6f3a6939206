#pragma once
// An archive file on disk: opening it and reading its directory, creating a new one, writing the
// directory at its end and rewriting its header in place.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/fio.h"
#include "platform/status.h"

namespace sc {

// An archive opened by OpenArchiveFile. The file is positioned nowhere in particular.
struct OpenArchive {
    fio::File file;
    ArchiveHeader header;
    Directory directory;
    // Records whose names equal one in `directory` but for letter case (a damaged or foreign
    // archive: the format allows no two such names). Kept so that no entry silently disappears.
    std::vector<DirectoryRecord> caseDuplicates;
    std::uint32_t dataEnd = 0;  // where the next block goes: the start of the directory
    std::uint32_t fileSize = 0;
    bool scanned = false;     // the directory was missing and was rebuilt from the blocks
    bool headerRead = false;  // `header` holds what the file says (also after a failed check)
};

// Opens an archive and reads its directory, checking in this order: the file opens (read/write,
// else read only; 4516), banner and header are complete (4528), format 1 (4532, the file is
// closed), header type and magic (4528), writer version (4525), header checksum (4524), keys
// (from filled slots, else derived from the password into the slots; 4506, 4509, 4526, 4538,
// 4510), password check value (4519), directory (4528 for a damaged one). Nothing of the
// password is looked at before the header checks pass.
// Keys derived here stay in `keys` on success and on any failure after the password check; on
// a wrong password they are released again so that the slots never cache a wrong key.
// A missing directory is rebuilt by scanning the blocks from offset 292 (directory_scan.h): only
// complete entries that verify are kept, their records have stored size 0 and the data end
// follows the last of them.
// out.header is filled as soon as the header has been read, also when a later check fails.
// `function` is the function text of the log records of this sequence.
[[nodiscard]] Status OpenArchiveFile(const std::string& path, const char* password,
                                     ContentKeySlots& keys, OpenArchive& out,
                                     const char* function = "SCUtility");

// Creates a new archive file: header.algorithm, header.compression and header.option are the
// caller's; everything else of the header is filled here (constants, writer version 210 or 200
// for AES-128, identifier, key-wrap IV, wrapped data key, check value, checksum). The content
// key objects go into `keys`, which must be empty (4518 otherwise). The file must not exist yet
// (4516 otherwise: an existing file is never overwritten in place), and on success stays open in
// `out` positioned at offset 292 with banner and header written. On failure nothing is left open
// and the caller deletes the file. Failures: 4516, key failures (4506, 4509, 4526, 4538), 4510, the
// generator's status, write failures (their status; 4108 for a short write).
// With `opened` holding an open empty file, the archive is written into that file instead (it
// moves into `out`, or is closed on failure); `path` then only names it in reports.
[[nodiscard]] Status CreateArchiveFile(const std::string& path, const char* password,
                                       ArchiveHeader& header, ContentKeySlots& keys, fio::File& out,
                                       fio::File* opened = nullptr);

// Appends the directory (header, records in name order each encrypted under `encrypt`, header)
// at the end of the file. The directory header version follows the algorithm (200 for AES-128,
// 210 otherwise): the one `storedAlgorithm` (a header's number) names, or the key object's when
// it is 0.
// A write failure cuts the file back to where the directory began and returns 4514; a failed
// positioning 4517; a cipher failure 4510 (also cut back).
[[nodiscard]] Status WriteDirectory(fio::File& file, const Directory& directory,
                                    const CipherKeyObject* encrypt, int storedAlgorithm = 0);

// Recomputes the header checksum and writes the 164 bytes at offset 128. 4517 when the
// positioning fails; the write's status; 4108 for a short write. Reports nothing itself.
[[nodiscard]] Status WriteArchiveHeader(fio::File& file, ArchiveHeader& header);

// Reads exactly buffer.size() bytes at the current position: 0 with `got` == size, the read's
// status, or 0 with fewer bytes in `got` at the end of the file.
[[nodiscard]] Status ReadFully(fio::File& file, std::span<std::uint8_t> buffer, std::uint32_t& got);

}  // namespace sc
