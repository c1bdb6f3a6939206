#include "engine/archive_format.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "platform/errlog.h"

namespace sc {
namespace {

template <std::size_t N>
void PutBytes(std::uint8_t* p, const std::array<std::uint8_t, N>& a) {
    std::memcpy(p, a.data(), N);
}
template <std::size_t N>
void GetBytes(const std::uint8_t* p, std::array<std::uint8_t, N>& a) {
    std::memcpy(a.data(), p, N);
}

// Name field: zero-filled, at most 259 bytes of the name.
void PutName(std::uint8_t* p, const std::string& name) {
    // The zero fill terminates the name: at most kMaxNameLength of the field's bytes are copied.
    std::memset(p, 0, kNameFieldSize);
    std::copy_n(name.data(), std::min(name.size(), kMaxNameLength), p);
}
std::string GetName(const std::uint8_t* p) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, kMaxNameLength));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : kMaxNameLength;
    return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

void PackArchiveHeader(const ArchiveHeader& h, std::span<std::uint8_t, kArchiveHeaderSize> out) {
    std::uint8_t* p = out.data();
    std::memset(p, 0, kArchiveHeaderSize);
    StoreLe16(p + 0, h.type);
    StoreLe16(p + 2, h.length);
    StoreLe16(p + 4, h.formatVersion);
    StoreLe16(p + 6, h.reserved6);
    StoreLe32(p + 8, h.reserved8);
    StoreLe32(p + 12, h.magic);
    PutBytes(p + 16, h.reserved16);
    StoreLe32(p + 24, h.option);
    PutBytes(p + 28, h.checkValue);
    PutBytes(p + 44, h.wrappedKey);
    StoreLe16(p + 76, h.algorithm);
    StoreLe16(p + 78, h.reserved78);
    StoreLe32(p + 80, h.compression);
    StoreLe32(p + 84, h.reserved84);
    StoreLe32(p + 88, h.iterationFactor);
    StoreLe32(p + 92, h.writerVersion);
    std::memcpy(p + 96, h.identifier.data(), h.identifier.size());
    PutBytes(p + 122, h.keyWrapIv);
    PutBytes(p + 138, h.reserved138);
    PutBytes(p + 160, h.checksum);
}

ArchiveHeader UnpackArchiveHeader(std::span<const std::uint8_t, kArchiveHeaderSize> in) {
    const std::uint8_t* p = in.data();
    ArchiveHeader h;
    h.type = LoadLe16(p + 0);
    h.length = LoadLe16(p + 2);
    h.formatVersion = LoadLe16(p + 4);
    h.reserved6 = LoadLe16(p + 6);
    h.reserved8 = LoadLe32(p + 8);
    h.magic = LoadLe32(p + 12);
    GetBytes(p + 16, h.reserved16);
    h.option = LoadLe32(p + 24);
    GetBytes(p + 28, h.checkValue);
    GetBytes(p + 44, h.wrappedKey);
    h.algorithm = LoadLe16(p + 76);
    h.reserved78 = LoadLe16(p + 78);
    h.compression = LoadLe32(p + 80);
    h.reserved84 = LoadLe32(p + 84);
    h.iterationFactor = LoadLe32(p + 88);
    h.writerVersion = LoadLe32(p + 92);
    std::memcpy(h.identifier.data(), p + 96, h.identifier.size());
    GetBytes(p + 122, h.keyWrapIv);
    GetBytes(p + 138, h.reserved138);
    GetBytes(p + 160, h.checksum);
    return h;
}

std::array<std::uint8_t, 4> ComputeHeaderChecksum(const ArchiveHeader& header) {
    std::array<std::uint8_t, kArchiveHeaderSize> bytes;
    PackArchiveHeader(header, bytes);
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    (void)Sha1Digest(bytes.data(), kHeaderChecksumSpan, digest);
    return {digest[0], digest[1], digest[2], digest[3]};
}

std::array<std::uint8_t, kBannerSize> MakeBanner() {
    std::array<std::uint8_t, kBannerSize> banner{};
    std::memcpy(banner.data(), kBannerText.data(), kBannerText.size());
    banner[kBannerText.size()] = kBannerEof;
    return banner;
}

void PackBlockHeader(const BlockHeader& h, std::span<std::uint8_t, kBlockHeaderSize> out) {
    std::uint8_t* p = out.data();
    StoreLe16(p + 0, h.type);
    StoreLe16(p + 2, h.length);
    StoreLe16(p + 4, h.version);
    StoreLe16(p + 6, h.reserved6);
    StoreLe32(p + 8, h.payloadLength);
    StoreLe32(p + 12, h.magic);
    PutBytes(p + 16, h.reserved16);
}

BlockHeader UnpackBlockHeader(std::span<const std::uint8_t, kBlockHeaderSize> in) {
    const std::uint8_t* p = in.data();
    BlockHeader h;
    h.type = LoadLe16(p + 0);
    h.length = LoadLe16(p + 2);
    h.version = LoadLe16(p + 4);
    h.reserved6 = LoadLe16(p + 6);
    h.payloadLength = LoadLe32(p + 8);
    h.magic = LoadLe32(p + 12);
    GetBytes(p + 16, h.reserved16);
    return h;
}

BlockHeader EntryBlockHeader() {
    BlockHeader h;
    h.type = kBlockEntry;
    h.length = static_cast<std::uint16_t>(kEntryHeaderBlockSize);
    h.version = kBlockVersion;
    h.payloadLength = 0;
    return h;
}

BlockHeader DirectoryBlockHeader(std::optional<Algorithm> algorithm, std::uint32_t count) {
    BlockHeader h;
    h.type = kBlockDirectory;
    h.length = static_cast<std::uint16_t>(kBlockHeaderSize);
    h.version = algorithm == Algorithm::kAes128 ? kBlockVersion : kBlockVersion210;
    h.payloadLength = count * static_cast<std::uint32_t>(kRecordSize);
    return h;
}

void PackDataBlockHeader(const DataBlockHeader& h,
                         std::span<std::uint8_t, kDataBlockHeaderSize> out) {
    std::uint8_t* p = out.data();
    PackBlockHeader(h.block, out.first<kBlockHeaderSize>());
    StoreLe32(p + 24, h.compression);
    StoreLe32(p + 28, h.plainLength);
    StoreLe32(p + 32, h.paddedLength);
    PutBytes(p + 36, h.checksum);
    PutBytes(p + 52, h.reserved);
}

DataBlockHeader UnpackDataBlockHeader(const BlockHeader& block,
                                      std::span<const std::uint8_t, kDataBlockTailSize> tail) {
    const std::uint8_t* p = tail.data();
    DataBlockHeader h;
    h.block = block;
    h.compression = LoadLe32(p + 0);
    h.plainLength = LoadLe32(p + 4);
    h.paddedLength = LoadLe32(p + 8);
    GetBytes(p + 12, h.checksum);
    GetBytes(p + 28, h.reserved);
    return h;
}

DataBlockHeader UnpackDataBlockHeader(std::span<const std::uint8_t, kDataBlockHeaderSize> in) {
    return UnpackDataBlockHeader(UnpackBlockHeader(in.first<kBlockHeaderSize>()),
                                 in.last<kDataBlockTailSize>());
}

void PackInitialRecord(const InitialRecord& r, std::span<std::uint8_t, kRecordSize> out) {
    std::uint8_t* p = out.data();
    std::memset(p, 0, kRecordSize);
    PutName(p, r.name);
    StoreLe16(p + 260, r.dosDate);
    StoreLe16(p + 262, r.dosTime);
    StoreLe32(p + 264, r.attributes);
    StoreLe32(p + 272, r.size);
}

InitialRecord UnpackInitialRecord(std::span<const std::uint8_t, kRecordSize> in) {
    const std::uint8_t* p = in.data();
    InitialRecord r;
    r.name = GetName(p);
    r.dosDate = LoadLe16(p + 260);
    r.dosTime = LoadLe16(p + 262);
    r.attributes = LoadLe32(p + 264);
    r.size = LoadLe32(p + 272);
    return r;
}

void PackDirectoryRecord(const DirectoryRecord& r, std::span<std::uint8_t, kRecordSize> out) {
    std::uint8_t* p = out.data();
    std::memset(p, 0, kRecordSize);
    StoreLe32(p + 0, r.magic);
    PutName(p + 4, r.name);
    StoreLe16(p + 264, r.dosDate);
    StoreLe16(p + 266, r.dosTime);
    StoreLe32(p + 268, r.attributes);
    StoreLe32(p + 276, r.size);
    StoreLe32(p + 284, r.storedSize);
    StoreLe32(p + 292, r.offset);
}

DirectoryRecord UnpackDirectoryRecord(std::span<const std::uint8_t, kRecordSize> in) {
    const std::uint8_t* p = in.data();
    DirectoryRecord r;
    r.magic = LoadLe32(p + 0);
    r.name = GetName(p + 4);
    r.dosDate = LoadLe16(p + 264);
    r.dosTime = LoadLe16(p + 266);
    r.attributes = LoadLe32(p + 268);
    r.size = LoadLe32(p + 276);
    r.storedSize = LoadLe32(p + 284);
    r.offset = LoadLe32(p + 292);
    return r;
}

int CompareEntryNames(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned ca = static_cast<unsigned char>(a[i]);
        unsigned cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// "%ul" prints the number followed by a literal letter l.
void BadFileUtil(int line, std::uint32_t found, std::uint32_t expected) {
    ErrLogBadFile("DTWERR_SC_BAD_FILE util line %d, %ul/%ul\n", line, found, expected);
}

void BadFileUtil(int line, std::uint32_t found1, std::uint32_t expected1, std::uint32_t found2,
                 std::uint32_t expected2, std::uint32_t found3, std::uint32_t expected3) {
    ErrLogBadFile("DTWERR_SC_BAD_FILE util line %d, %ul/%ul, %ul/%ul, %ul/%ul\n", line, found1,
                  expected1, found2, expected2, found3, expected3);
}

void BadFile(int line, std::uint32_t found, std::uint32_t expected) {
    ErrLogBadFile("DTWERR_SC_BAD_FILE line %d, %ul/%ul\n", line, found, expected);
}

void BadFile(int line, std::uint32_t found1, std::uint32_t expected1, std::uint32_t found2,
             std::uint32_t expected2) {
    ErrLogBadFile("DTWERR_SC_BAD_FILE line %d, %ul/%ul, %ul/%ul\n", line, found1, expected1, found2,
                  expected2);
}

}  // namespace sc
