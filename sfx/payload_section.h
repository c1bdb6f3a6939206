#pragma once
// Where a self-extractor carries its archive: a dedicated section of the x86-64 ELF stub.
//
// The stub `sealsfx` is linked with a non-allocated section named kPayloadSectionName holding a
// placeholder of kPlaceholderSize bytes, last among the sections in file order. The builder
// replaces the placeholder by a complete archive; the stub reads it back from its own file.
// Because nothing that is loaded lies behind the section, growing or shrinking it moves only the
// bytes after it (the section header table and non-allocated sections placed there), and the
// program image stays as the linker made it.
//
// A file is a valid stub when all of these hold (anything else is refused):
// - ELF magic, 64-bit class, little-endian, ELF version 1, machine x86-64;
// - a section header table of 64-byte entries that lies within the file (extended section
//   numbering understood), a section-name string table within the file;
// - exactly one section of that name, of type SHT_PROGBITS or SHT_NOTE, without SHF_ALLOC,
//   not empty, within the file;
// - every other section that occupies file bytes ends at or before the payload's start, and so
//   do the program header table and every segment; the section header table does not overlap
//   the payload.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "sfx/sfx_status.h"

namespace sc::sfx {

inline constexpr char kPayloadSectionName[] = ".sealpayload";
inline constexpr std::uint64_t kPlaceholderSize = 2160;
// The placeholder is this text repeated (the build writes it).
inline constexpr std::string_view kPlaceholderText = "IVSC-SFX-PLACEHOLDER";

// Status codes of building a self-extractor (shared with the program that builds them): not a
// valid stub, or patching failed; the stub file is not there.
inline constexpr Status kStatusBadStub = AsStatus(SfxError::kBadStub);
inline constexpr Status kStatusStubMissing = AsStatus(SfxError::kStubMissing);

// The payload's place in the file.
struct PayloadLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Checks the stub and finds its payload. 0; kStatusBadStub for anything that is not a valid
// stub (also a file too large to be one); kStatusStubMissing when nothing has that name;
// DTWERR_SC_WRITE_FAILED when the file cannot be opened or read for another reason.
[[nodiscard]] Status CheckStub(const std::string& path, PayloadLocation& out);

// The same checks on an open descriptor (read with pread; the file position is not used).
[[nodiscard]] Status CheckStubFd(int fd, PayloadLocation& out);

// CheckStub with the two values apart.
[[nodiscard]] Status LocatePayload(const std::string& path, std::uint64_t& offset,
                                   std::uint64_t& size);

// Writes `targetPath` as a copy of the stub whose payload is the whole file `archivePath`, byte
// for byte. The payload's size and everything behind it move: the section header table's offset
// (kept at its 8-byte alignment by zero padding after the archive) and the offsets of
// non-allocated sections placed behind the payload. The target is made executable (0755 less
// the umask), written to a temporary file in its folder and renamed into place, so a failure
// leaves the old target (or nothing) and no temporary file. The file and then its folder are
// synced, so the target survives a power loss once this returns 0. With `replace` false an
// existing target is never touched.
// 0; kStatusStubMissing; kStatusBadStub (also an empty archive); DTWERR_FIO_ACCESS when the
// target's folder refuses the new file; DTWERR_SC_EXISTS when the target exists and `replace`
// is false; DTWERR_SC_WRITE when the disk is full; DTWERR_SC_WRITE_FAILED for any other read or
// write failure.
[[nodiscard]] Status ReplacePayload(const std::string& stubPath, const std::string& archivePath,
                                    const std::string& targetPath, bool replace = true);

// Build step of the stub: moves the contents of the payload section (added by objcopy, which
// puts it before the symbol and section-name tables) behind every other section, just before
// the section header table, and zeroes its old place. The file must end with its section header
// table. Same results as ReplacePayload.
[[nodiscard]] Status PlacePayloadLast(const std::string& path);

}  // namespace sc::sfx
