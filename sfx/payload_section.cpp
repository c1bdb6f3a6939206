#include "sfx/payload_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "engine/fio.h"
#include "platform/errlog.h"
#include "platform/fault_injection.h"
#include "platform/unique_fd.h"

namespace sc::sfx {
namespace {

constexpr char kModule[] = "SFX";

// ELF constants this file depends on.
constexpr std::size_t kEhdrSize = 64;
constexpr std::size_t kShdrSize = 64;
constexpr std::size_t kPhdrSize = 56;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kDataLittle = 1;
constexpr std::uint8_t kVersionCurrent = 1;
constexpr std::uint16_t kMachineX86_64 = 62;
constexpr std::uint32_t kTypeProgbits = 1;
constexpr std::uint32_t kTypeStrtab = 3;
constexpr std::uint32_t kTypeNote = 7;
constexpr std::uint32_t kTypeNobits = 8;
constexpr std::uint32_t kTypeNull = 0;
constexpr std::uint64_t kFlagAlloc = 0x2;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::uint16_t kPnXnum = 0xFFFF;

// Field offsets in the file header.
constexpr std::size_t kEhPhoff = 0x20;
constexpr std::size_t kEhShoff = 0x28;
constexpr std::size_t kEhPhentsize = 0x36;
constexpr std::size_t kEhPhnum = 0x38;
constexpr std::size_t kEhShentsize = 0x3A;
constexpr std::size_t kEhShnum = 0x3C;
constexpr std::size_t kEhShstrndx = 0x3E;

// Bounds that keep a hostile file from asking for huge buffers.
constexpr std::uint64_t kMaxSections = 1u << 20;
constexpr std::uint64_t kMaxNameTable = 16u << 20;
constexpr std::uint64_t kMaxSegments = 1u << 16;

// Section header tables are 8-byte aligned; the padding after the archive keeps them so.
constexpr std::uint64_t kTableAlignment = 8;

// Lines of this module's reports.
constexpr int kLineOpen = 101;
constexpr int kLineRead = 102;
constexpr int kLineLayout = 103;
constexpr int kLineArchive = 110;
constexpr int kLineEmptyArchive = 111;
constexpr int kLineTemp = 112;
constexpr int kLineWrite = 113;
constexpr int kLineRename = 114;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// a + b <= limit without overflow.
bool EndsWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
    return a <= limit && b <= limit - a;
}

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint64_t addralign = 0;
};

SectionHeader ParseSection(const std::uint8_t* p) {
    SectionHeader s;
    s.name = Get32(p);
    s.type = Get32(p + 4);
    s.flags = Get64(p + 8);
    s.offset = Get64(p + 24);
    s.size = Get64(p + 32);
    s.link = Get32(p + 40);
    s.addralign = Get64(p + 48);
    return s;
}

bool OccupiesFile(const SectionHeader& s) {
    return s.type != kTypeNobits && s.type != kTypeNull && s.size != 0;
}

enum class ReadResult { Ok, Short, Error };

ReadResult ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Error;
        }
        if (n == 0) return ReadResult::Short;
        done += static_cast<std::size_t>(n);
    }
    return ReadResult::Ok;
}

// Everything ReplacePayload needs to know about a valid stub.
struct StubLayout {
    std::uint64_t fileSize = 0;
    std::array<std::uint8_t, kEhdrSize> header{};
    std::uint64_t tableOffset = 0;
    std::vector<std::uint8_t> table;  // raw section header table
    std::vector<SectionHeader> sections;
    std::size_t payload = 0;  // index of the payload section
};

// 0, kStatusBadStub, or DTWERR_SC_WRITE_FAILED when reading fails. Nothing is reported.
// With `requireLast` false only the payload section itself is checked (for PlacePayloadLast).
Status ParseLayout(int fd, StubLayout& out, const char*& why, bool requireLast = true) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = "stat failed";
        return DTWERR_SC_WRITE_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return kStatusBadStub;
    }
    out.fileSize = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t fileSize = out.fileSize;
    auto read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> Status {
        if (!EndsWithin(offset, buffer.size(), fileSize)) {
            why = "structure beyond the end of the file";
            return kStatusBadStub;
        }
        switch (ReadAt(fd, offset, buffer)) {
            case ReadResult::Ok:
                return DTWERR_OK;
            case ReadResult::Short:
                why = "file shrank while read";
                return DTWERR_SC_WRITE_FAILED;
            case ReadResult::Error:
                break;
        }
        why = "read failed";
        return DTWERR_SC_WRITE_FAILED;
    };

    std::uint8_t* h = out.header.data();
    if (Status s = read(0, out.header); s != DTWERR_OK) return s;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
        why = "no ELF magic";
        return kStatusBadStub;
    }
    if (h[4] != kClass64 || h[5] != kDataLittle || h[6] != kVersionCurrent) {
        why = "not a 64-bit little-endian ELF file";
        return kStatusBadStub;
    }
    if (Get16(h + 18) != kMachineX86_64) {
        why = "not an x86-64 file";
        return kStatusBadStub;
    }
    if (Get16(h + kEhShentsize) != kShdrSize) {
        why = "unexpected section header size";
        return kStatusBadStub;
    }
    out.tableOffset = Get64(h + kEhShoff);
    if (out.tableOffset < kEhdrSize) {
        why = "no section header table";
        return kStatusBadStub;
    }

    // Extended numbering: the real count and name-table index live in section 0.
    std::array<std::uint8_t, kShdrSize> first{};
    if (Status s = read(out.tableOffset, first); s != DTWERR_OK) return s;
    std::uint64_t count = Get16(h + kEhShnum);
    if (count == 0) count = Get64(first.data() + 32);
    std::uint32_t nameIndex = Get16(h + kEhShstrndx);
    if (nameIndex == kShnXindex) nameIndex = Get32(first.data() + 40);
    if (count < 2 || count > kMaxSections || nameIndex == 0 || nameIndex >= count) {
        why = "bad section count or name table index";
        return kStatusBadStub;
    }
    out.table.resize(count * kShdrSize);
    if (Status s = read(out.tableOffset, out.table); s != DTWERR_OK) return s;
    out.sections.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.sections[i] = ParseSection(out.table.data() + i * kShdrSize);
    }

    const SectionHeader& names = out.sections[nameIndex];
    if (names.type != kTypeStrtab || names.size == 0 || names.size > kMaxNameTable) {
        why = "bad section name table";
        return kStatusBadStub;
    }
    std::vector<std::uint8_t> nameBytes(names.size);
    if (Status s = read(names.offset, nameBytes); s != DTWERR_OK) return s;

    constexpr std::string_view kWanted(kPayloadSectionName, sizeof(kPayloadSectionName) - 1);
    std::optional<std::size_t> payload;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t at = out.sections[i].name;
        if (at >= nameBytes.size()) continue;
        const auto* start = reinterpret_cast<const char*>(nameBytes.data() + at);
        const void* end = std::memchr(start, 0, nameBytes.size() - at);
        if (end == nullptr) continue;
        const std::string_view name(
            start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
        if (name != kWanted) continue;
        if (payload) {
            why = "two payload sections";
            return kStatusBadStub;
        }
        payload = i;
    }
    if (!payload) {
        why = "no payload section";
        return kStatusBadStub;
    }
    out.payload = *payload;
    const SectionHeader& p = out.sections[out.payload];
    if (p.type != kTypeProgbits && p.type != kTypeNote) {
        why = "payload section of the wrong type";
        return kStatusBadStub;
    }
    if ((p.flags & kFlagAlloc) != 0) {
        why = "payload section is loaded";
        return kStatusBadStub;
    }
    if (p.size == 0 || !EndsWithin(p.offset, p.size, fileSize) || p.offset < kEhdrSize) {
        why = "payload section outside the file";
        return kStatusBadStub;
    }
    if (!requireLast) return DTWERR_OK;
    for (std::size_t i = 1; i < count; ++i) {
        const SectionHeader& s = out.sections[i];
        if (i == out.payload || !OccupiesFile(s)) continue;
        if (!EndsWithin(s.offset, s.size, p.offset)) {
            why = "payload section is not the last";
            return kStatusBadStub;
        }
    }
    const std::uint64_t tableSize = count * kShdrSize;
    if (!EndsWithin(out.tableOffset, tableSize, p.offset) && out.tableOffset < p.offset + p.size) {
        why = "section header table overlaps the payload";
        return kStatusBadStub;
    }

    // Nothing the loader reads may lie at or behind the payload.
    const std::uint64_t segments = Get16(h + kEhPhnum);
    if (segments != 0) {
        const std::uint64_t phoff = Get64(h + kEhPhoff);
        if (segments == kPnXnum || segments > kMaxSegments ||
            Get16(h + kEhPhentsize) != kPhdrSize ||
            !EndsWithin(phoff, segments * kPhdrSize, p.offset)) {
            why = "program header table at or behind the payload";
            return kStatusBadStub;
        }
        std::vector<std::uint8_t> ph(segments * kPhdrSize);
        if (Status s = read(phoff, ph); s != DTWERR_OK) return s;
        for (std::size_t i = 0; i < segments; ++i) {
            const std::uint8_t* e = ph.data() + i * kPhdrSize;
            const std::uint64_t offset = Get64(e + 8);
            const std::uint64_t fileBytes = Get64(e + 32);
            if (fileBytes != 0 && !EndsWithin(offset, fileBytes, p.offset)) {
                why = "a segment reaches into the payload";
                return kStatusBadStub;
            }
        }
    }
    return DTWERR_OK;
}

Status WriteStatus(int error) {
    return (error == ENOSPC || error == EDQUOT) ? DTWERR_SC_WRITE : DTWERR_SC_WRITE_FAILED;
}

// Writes all bytes; sets `error` to errno on failure.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& error) {
    while (size > 0) {
        if (fault::Mutation(fault::Op::kWrite)) {
            error = errno;
            return false;
        }
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, std::span<const std::uint8_t> data, std::uint64_t offset, int& error) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (fault::Mutation(fault::Op::kWrite)) {
            error = errno;
            return false;
        }
        const ssize_t n =
            ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteZeros(int fd, std::uint64_t count, int& error) {
    static constexpr std::array<std::uint8_t, kTableAlignment> kZeros{};
    while (count > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
        if (!WriteAll(fd, kZeros.data(), n, error)) return false;
        count -= n;
    }
    return true;
}

enum class CopyResult { Ok, ReadFailed, WriteFailed };

// Copies `size` bytes from `in` at `offset` to the current position of `out`.
CopyResult CopyRange(int in, std::uint64_t offset, std::uint64_t size, int out, int& error) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (size > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (ReadAt(in, offset, std::span(buffer.data(), want)) != ReadResult::Ok) {
            error = errno;
            return CopyResult::ReadFailed;
        }
        if (!WriteAll(out, buffer.data(), want, error)) return CopyResult::WriteFailed;
        offset += want;
        size -= want;
    }
    return CopyResult::Ok;
}

Status OpenStub(const std::string& path, UniqueFd& fd, const char* function) {
    fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) return DTWERR_OK;
    const int error = errno;
    const Status s =
        (error == ENOENT || error == ENOTDIR) ? kStatusStubMissing : DTWERR_SC_WRITE_FAILED;
    (void)ErrLogWrite(1, kModule, function, kLineOpen, s, "cannot open stub %s (%d)", path.c_str(),
                      error);
    return s;
}

Status ParseReported(int fd, StubLayout& layout, const char* function, bool requireLast = true) {
    const char* why = "";
    const Status s = ParseLayout(fd, layout, why, requireLast);
    if (s != DTWERR_OK) {
        (void)ErrLogWrite(1, kModule, function, s == kStatusBadStub ? kLineLayout : kLineRead, s,
                          "not a valid stub: %s", why);
    }
    return s;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file beside the target that is removed unless it was renamed into place.
class TempTarget {
  public:
    TempTarget() = default;
    TempTarget(const TempTarget&) = delete;
    TempTarget& operator=(const TempTarget&) = delete;
    ~TempTarget() {
        if (fd_.get() >= 0) {
            fd_.Reset(-1);
            Discard();
        }
    }

    // 0, DTWERR_FIO_ACCESS or DTWERR_SC_WRITE / DTWERR_SC_WRITE_FAILED.
    Status Create(const std::string& target) {
        name_ = FolderOf(target) + "/." + BaseOf(target) + ".sfx-XXXXXX";
        std::vector<char> templ(name_.begin(), name_.end());
        templ.push_back('\0');
        fd_.Reset(::mkostemp(templ.data(), O_CLOEXEC));
        if (fd_.get() < 0) {
            const int error = errno;
            const Status s = (error == EACCES || error == EPERM || error == EROFS)
                                 ? DTWERR_FIO_ACCESS
                                 : WriteStatus(error);
            (void)ErrLogWrite(1, kModule, "ReplacePayload", kLineTemp, s,
                              "cannot create a file beside %s (%d)", target.c_str(), error);
            return s;
        }
        name_.assign(templ.data());
        return DTWERR_OK;
    }
    int fd() const { return fd_.get(); }

    void Discard() {
        (void)fault::Mutation(fault::Op::kUnlink);
        (void)::unlink(name_.c_str());
    }

    // Sets the mode, flushes, closes and renames over the target (with `replace` false never
    // over an existing file: DTWERR_SC_EXISTS), then makes the rename itself durable.
    Status Commit(const std::string& target, bool replace) {
        const mode_t mask = ::umask(0);
        (void)::umask(mask);
        int error = 0;
        if (::fchmod(fd_.get(), 0755 & ~mask) != 0) error = errno;
        if (error == 0 && fault::Mutation(fault::Op::kSync)) error = errno;
        if (error == 0 && ::fsync(fd_.get()) != 0) error = errno;
        if (error == 0 && ::close(fd_.release()) != 0) error = errno;
        if (error != 0) {
            const Status s = WriteStatus(error);
            (void)ErrLogWrite(1, kModule, "ReplacePayload", kLineWrite, s, "cannot finish %s (%d)",
                              target.c_str(), error);
            fd_.Reset(-1);
            Discard();
            return s;
        }
        const Status renamed = fio::Rename(name_.c_str(), target.c_str(), replace);
        if (renamed != DTWERR_OK) {
            error = errno;
            Discard();
            Status s = DTWERR_SC_WRITE_FAILED;
            if (renamed == DTWERR_FIO_EXISTS) {
                s = DTWERR_SC_EXISTS;
            } else if (error == EACCES || error == EPERM || error == EROFS) {
                s = DTWERR_FIO_ACCESS;
            }
            (void)ErrLogWrite(1, kModule, "ReplacePayload", kLineRename, s,
                              "cannot rename into %s (%d)", target.c_str(), error);
            return s;
        }
        // A lost folder update would bring back the old target (or none) after a power loss.
        (void)fio::SyncFolderOf(target.c_str());
        return DTWERR_OK;
    }

  private:
    UniqueFd fd_;
    std::string name_;
};

}  // namespace

Status CheckStubFd(int fd, PayloadLocation& out) {
    StubLayout layout;
    const Status s = ParseReported(fd, layout, "LocatePayload");
    if (s != DTWERR_OK) return s;
    out.offset = layout.sections[layout.payload].offset;
    out.size = layout.sections[layout.payload].size;
    return DTWERR_OK;
}

Status CheckStub(const std::string& path, PayloadLocation& out) {
    UniqueFd fd;
    if (Status s = OpenStub(path, fd, "LocatePayload"); s != DTWERR_OK) return s;
    return CheckStubFd(fd.get(), out);
}

Status LocatePayload(const std::string& path, std::uint64_t& offset, std::uint64_t& size) {
    PayloadLocation location;
    const Status s = CheckStub(path, location);
    offset = location.offset;
    size = location.size;
    return s;
}

Status ReplacePayload(const std::string& stubPath, const std::string& archivePath,
                      const std::string& targetPath, bool replace) {
    constexpr char kFn[] = "ReplacePayload";
    UniqueFd stub;
    if (Status s = OpenStub(stubPath, stub, kFn); s != DTWERR_OK) return s;
    StubLayout layout;
    if (Status s = ParseReported(stub.get(), layout, kFn); s != DTWERR_OK) return s;

    UniqueFd archive(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (archive.get() < 0 || ::fstat(archive.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        (void)ErrLogWrite(1, kModule, kFn, kLineArchive, DTWERR_SC_WRITE_FAILED,
                          "cannot read archive %s (%d)", archivePath.c_str(), errno);
        return DTWERR_SC_WRITE_FAILED;
    }
    const std::uint64_t archiveSize = static_cast<std::uint64_t>(st.st_size);
    if (archiveSize == 0) {
        (void)ErrLogWrite(1, kModule, kFn, kLineEmptyArchive, kStatusBadStub, "empty archive");
        return kStatusBadStub;
    }

    SectionHeader& payload = layout.sections[layout.payload];
    const std::uint64_t start = payload.offset;
    const std::uint64_t oldEnd = payload.offset + payload.size;
    const std::uint64_t tailSize = layout.fileSize - oldEnd;
    // Everything behind the payload moves by `shift`, a multiple of the section header table's
    // alignment (sections behind the payload hold no bytes: their alignment does not matter).
    // Unsigned arithmetic wraps, which is what a shrink needs.
    constexpr std::uint64_t alignment = kTableAlignment;
    const std::uint64_t grow = archiveSize - payload.size;  // modulo 2^64
    const std::uint64_t padding = tailSize == 0 ? 0 : (alignment - (grow % alignment)) % alignment;
    const std::uint64_t shift = grow + padding;
    auto moved = [&](std::uint64_t offset) { return offset >= oldEnd ? offset + shift : offset; };

    payload.size = archiveSize;
    Put64(layout.table.data() + layout.payload * kShdrSize + 32, archiveSize);
    for (std::size_t i = 1; i < layout.sections.size(); ++i) {
        if (i == layout.payload) continue;
        const SectionHeader& s = layout.sections[i];
        if (s.offset >= oldEnd && (s.flags & kFlagAlloc) == 0) {
            Put64(layout.table.data() + i * kShdrSize + 24, moved(s.offset));
        }
    }
    const std::uint64_t newTableOffset = moved(layout.tableOffset);
    Put64(layout.header.data() + kEhShoff, newTableOffset);

    TempTarget temp;
    if (Status s = temp.Create(targetPath); s != DTWERR_OK) return s;
    int error = 0;
    CopyResult copied = CopyRange(stub.get(), 0, start, temp.fd(), error);
    if (copied == CopyResult::Ok)
        copied = CopyRange(archive.get(), 0, archiveSize, temp.fd(), error);
    if (copied == CopyResult::Ok && !WriteZeros(temp.fd(), padding, error))
        copied = CopyResult::WriteFailed;
    if (copied == CopyResult::Ok)
        copied = CopyRange(stub.get(), oldEnd, tailSize, temp.fd(), error);
    // The patched file header and section header table over the copied ones.
    if (copied == CopyResult::Ok && (!WriteAllAt(temp.fd(), layout.header, 0, error) ||
                                     !WriteAllAt(temp.fd(), layout.table, newTableOffset, error))) {
        copied = CopyResult::WriteFailed;
    }
    if (copied != CopyResult::Ok) {
        const Status s =
            copied == CopyResult::ReadFailed ? DTWERR_SC_WRITE_FAILED : WriteStatus(error);
        (void)ErrLogWrite(1, kModule, kFn, kLineWrite, s, "cannot write %s (%d)",
                          targetPath.c_str(), error);
        return s;
    }
    return temp.Commit(targetPath, replace);
}

Status PlacePayloadLast(const std::string& path) {
    constexpr char kFn[] = "PlacePayloadLast";
    UniqueFd stub;
    if (Status s = OpenStub(path, stub, kFn); s != DTWERR_OK) return s;
    StubLayout layout;
    if (Status s = ParseReported(stub.get(), layout, kFn, false); s != DTWERR_OK) return s;
    const std::uint64_t tableSize = layout.table.size();
    if (layout.tableOffset + tableSize != layout.fileSize) {
        (void)ErrLogWrite(1, kModule, kFn, kLineLayout, kStatusBadStub,
                          "the section header table does not end the file");
        return kStatusBadStub;
    }
    std::vector<std::uint8_t> bytes(layout.tableOffset);
    SectionHeader& payload = layout.sections[layout.payload];
    std::vector<std::uint8_t> content(payload.size);
    if (ReadAt(stub.get(), 0, bytes) != ReadResult::Ok ||
        ReadAt(stub.get(), payload.offset, content) != ReadResult::Ok) {
        (void)ErrLogWrite(1, kModule, kFn, kLineRead, DTWERR_SC_WRITE_FAILED, "cannot read %s",
                          path.c_str());
        return DTWERR_SC_WRITE_FAILED;
    }
    auto alignUp = [](std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; };
    // The old place becomes dead space: no second copy of the placeholder stays in the file.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(payload.offset), payload.size, 0);
    const std::uint64_t newOffset = alignUp(bytes.size(), 16);
    bytes.resize(newOffset);
    bytes.insert(bytes.end(), content.begin(), content.end());
    const std::uint64_t newTable = alignUp(bytes.size(), kTableAlignment);
    bytes.resize(newTable);
    Put64(layout.table.data() + layout.payload * kShdrSize + 24, newOffset);
    bytes.insert(bytes.end(), layout.table.begin(), layout.table.end());
    Put64(bytes.data() + kEhShoff, newTable);
    stub.Reset(-1);

    TempTarget temp;
    if (Status s = temp.Create(path); s != DTWERR_OK) return s;
    int error = 0;
    if (!WriteAll(temp.fd(), bytes.data(), bytes.size(), error)) {
        const Status s = WriteStatus(error);
        (void)ErrLogWrite(1, kModule, kFn, kLineWrite, s, "cannot write %s (%d)", path.c_str(),
                          error);
        return s;
    }
    return temp.Commit(path, true);
}

}  // namespace sc::sfx
