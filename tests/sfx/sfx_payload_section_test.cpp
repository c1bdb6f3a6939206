// The payload section of the stub: what counts as a valid stub, and replacing the placeholder
// so that independent tools (readelf, objcopy) see the archive byte for byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>

#include "sfx/payload_section.h"
#include "sfx_test_support.h"

namespace sc::sfx {
namespace {

using namespace sc::sfxtest;

// Section header fields, read independently of the code under test.
struct Shdr {
    std::size_t at;  // file offset of the header
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t offset;
    std::uint64_t size;
};

std::vector<Shdr> Sections(const Bytes& f) {
    std::vector<Shdr> out;
    const std::uint64_t shoff = Get64(f, 0x28);
    const std::uint16_t count = Get16(f, 0x3C);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = shoff + i * 64;
        out.push_back({at, Get32(f, at), Get32(f, at + 4), Get64(f, at + 8), Get64(f, at + 24),
                       Get64(f, at + 32)});
    }
    return out;
}

std::string SectionName(const Bytes& f, const Shdr& s) {
    const auto sections = Sections(f);
    const Shdr& names = sections[Get16(f, 0x3E)];
    return reinterpret_cast<const char*>(f.data() + names.offset + s.name);
}

std::size_t IndexOf(const Bytes& f, const std::string& name) {
    const auto sections = Sections(f);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (SectionName(f, sections[i]) == name) return i;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

class PayloadSectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stub_ = ReadFile(SC_SEALSFX);
        ASSERT_GT(stub_.size(), 4096u);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = scratch_ / name;
        WriteFile(path, bytes);
        return path;
    }

    Scratch scratch_;
    Bytes stub_;
};

TEST_F(PayloadSectionTest, BuiltStubCarriesThePlaceholderLast) {
    PayloadLocation location;
    ASSERT_EQ(CheckStub(SC_SEALSFX, location), DTWERR_OK);
    EXPECT_EQ(location.size, kPlaceholderSize);
    // Nothing but the section header table follows the placeholder.
    EXPECT_EQ(Get64(stub_, 0x28), (location.offset + location.size + 7) / 8 * 8);
    for (const Shdr& s : Sections(stub_)) {
        if (s.offset == location.offset) continue;
        if (s.type != 8) {
            EXPECT_LE(s.offset + s.size, location.offset) << SectionName(stub_, s);
        }
    }
    // readelf agrees on the section's size and flags.
    const CommandResult r = RunCommand("readelf -S -W " + Quoted(SC_SEALSFX));
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.output);
    std::string line;
    bool seen = false;
    while (std::getline(lines, line)) {
        if (line.find(kPayloadSectionName) == std::string::npos) continue;
        seen = true;
        EXPECT_NE(line.find("PROGBITS"), std::string::npos) << line;
        EXPECT_NE(line.find(" 000870 "), std::string::npos) << line;  // 2160
        EXPECT_EQ(line.find(" A"), std::string::npos) << line;        // not allocated
    }
    EXPECT_TRUE(seen);
}

struct Mutation {
    const char* what;
    std::function<void(Bytes&)> apply;
};

TEST_F(PayloadSectionTest, EveryDeviationIsNotAValidStub) {
    const std::size_t payload = IndexOf(stub_, kPayloadSectionName);
    const std::size_t comment = IndexOf(stub_, ".comment");
    const Mutation mutations[] = {
        {"wrong magic", [](Bytes& f) { f[1] = 'X'; }},
        {"32-bit class", [](Bytes& f) { f[4] = 1; }},
        {"big endian", [](Bytes& f) { f[5] = 2; }},
        {"other machine", [](Bytes& f) { Put16(f, 18, 183); }},
        {"section header size", [](Bytes& f) { Put16(f, 0x3A, 40); }},
        {"section table beyond the file", [](Bytes& f) { Put64(f, 0x28, f.size() - 100); }},
        {"section table offset overflows", [](Bytes& f) { Put64(f, 0x28, ~0ull - 10); }},
        {"name table index out of range", [](Bytes& f) { Put16(f, 0x3E, 500); }},
        {"truncated in the payload",
         [&](Bytes& f) { f.resize(Sections(f)[payload].offset + 100); }},
        {"section missing",
         [&](Bytes& f) {
             const auto s = Sections(f);
             const Shdr& names = s[Get16(f, 0x3E)];
             f[names.offset + s[payload].name + 1] = 'X';  // ".xealpayload"
         }},
        {"two payload sections",
         [&](Bytes& f) { Put32(f, Sections(f)[comment].at, Sections(f)[payload].name); }},
        {"allocated section",
         [&](Bytes& f) {
             const Shdr p = Sections(f)[payload];
             Put64(f, p.at + 8, p.flags | 2);
         }},
        {"no bits", [&](Bytes& f) { Put32(f, Sections(f)[payload].at + 4, 8); }},
        {"empty section", [&](Bytes& f) { Put64(f, Sections(f)[payload].at + 32, 0); }},
        {"payload beyond the file",
         [&](Bytes& f) { Put64(f, Sections(f)[payload].at + 32, f.size()); }},
        {"section not last",
         [&](Bytes& f) {
             // .comment now reaches into the payload.
             const auto s = Sections(f);
             Put64(f, s[comment].at + 32, s[payload].offset + 1 - s[comment].offset);
         }},
        {"segment reaches the payload",
         [&](Bytes& f) {
             const std::uint64_t phoff = Get64(f, 0x20);
             const std::uint64_t pOffset = Get64(f, phoff + 8);
             Put64(f, phoff + 32, Sections(f)[payload].offset + 1 - pOffset);
         }},
    };
    const std::string target = scratch_ / "target.exe";
    const std::string archive = Write("archive.ivc", RandomBytes(5000, 1));
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.what);
        Bytes bad = stub_;
        m.apply(bad);
        const std::string path = Write("bad.exe", bad);
        PayloadLocation location;
        EXPECT_EQ(CheckStub(path, location), kStatusBadStub);
        EXPECT_EQ(ReplacePayload(path, archive, target), kStatusBadStub);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(PayloadSectionTest, ObjcopyRewriteMovesThePayloadAndIsRefused) {
    // objcopy places added and kept sections before the name table: such a file is no stub.
    const std::string copy = scratch_ / "rewritten.exe";
    const CommandResult r =
        RunCommand("objcopy " + Quoted(SC_SEALSFX) + " " + Quoted(copy) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    PayloadLocation location;
    EXPECT_EQ(CheckStub(copy, location), kStatusBadStub);
}

TEST_F(PayloadSectionTest, MissingStubAndArchive) {
    const std::string target = scratch_ / "target.exe";
    PayloadLocation location;
    EXPECT_EQ(CheckStub(scratch_ / "none.exe", location), kStatusStubMissing);
    EXPECT_EQ(ReplacePayload(scratch_ / "none.exe", SC_SEALSFX, target), kStatusStubMissing);
    EXPECT_EQ(ReplacePayload(SC_SEALSFX, scratch_ / "none.ivc", target), DTWERR_SC_WRITE_FAILED);
    EXPECT_EQ(ReplacePayload(SC_SEALSFX, Write("empty.ivc", {}), target), kStatusBadStub);
    EXPECT_FALSE(fs::exists(target));
    // A target in a missing folder: nothing is made anywhere.
    EXPECT_EQ(ReplacePayload(SC_SEALSFX, Write("a.ivc", RandomBytes(10, 2)),
                             scratch_ / "no/such/folder/t.exe"),
              DTWERR_SC_WRITE_FAILED);
}

// Archive sizes around the placeholder's 2160 bytes, 128-byte multiples and odd sizes that
// need padding in front of the section header table.
class ReplaceRoundTrip : public PayloadSectionTest,
                         public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ReplaceRoundTrip, ToolsSeeTheArchiveByteForByte) {
    const std::size_t size = GetParam();
    const Bytes archive = RandomBytes(size, static_cast<unsigned>(size));
    const std::string archivePath = Write("archive.ivc", archive);
    const std::string target = scratch_ / "report.exe";
    const mode_t old = ::umask(027);
    const Status s = ReplacePayload(SC_SEALSFX, archivePath, target);
    ::umask(old);
    ASSERT_EQ(s, DTWERR_OK);

    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    const Bytes out = ReadFile(target);
    PayloadLocation location;
    ASSERT_EQ(CheckStub(target, location), DTWERR_OK);
    EXPECT_EQ(location.size, size);
    ASSERT_LE(location.offset + size, out.size());
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), out.begin() + location.offset));
    EXPECT_EQ(Get64(out, 0x28) % 8, 0u);
    // Everything in front of the payload is the stub's, but for the section table's offset.
    PayloadLocation original;
    ASSERT_EQ(CheckStub(SC_SEALSFX, original), DTWERR_OK);
    ASSERT_EQ(location.offset, original.offset);
    Bytes head(out.begin(), out.begin() + location.offset);
    Bytes stubHead(stub_.begin(), stub_.begin() + location.offset);
    Put64(head, 0x28, 0);
    Put64(stubHead, 0x28, 0);
    EXPECT_TRUE(head == stubHead);

    // Independent tools: readelf lists the size, objcopy dumps the archive.
    const CommandResult r = RunCommand("readelf -S -W " + Quoted(target));
    ASSERT_EQ(r.status, 0);
    char hex[16];
    std::snprintf(hex, sizeof(hex), " %06zx ", size);
    std::istringstream lines(r.output);
    std::string line;
    bool listed = false;
    while (std::getline(lines, line)) {
        if (line.find(kPayloadSectionName) != std::string::npos) {
            listed = line.find(hex) != std::string::npos;
            EXPECT_TRUE(listed) << line << " / " << hex;
        }
    }
    EXPECT_TRUE(listed);
    const std::string dumped = scratch_ / "dumped.ivc";
    const CommandResult d = RunCommand(
        "objcopy --dump-section " + std::string(kPayloadSectionName) + "=" + Quoted(dumped) + " " +
        Quoted(target) + " " + Quoted(scratch_ / "scratch.out") + " 2>&1");
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_TRUE(ReadFile(dumped) == archive);

    // The result is a stub again: shrinking or growing it once more keeps it valid.
    const Bytes second = RandomBytes(size > 3000 ? 777 : 9001, 9);
    const std::string again = scratch_ / "again.exe";
    ASSERT_EQ(ReplacePayload(target, Write("second.ivc", second), again), DTWERR_OK);
    ASSERT_EQ(CheckStub(again, location), DTWERR_OK);
    const Bytes twice = ReadFile(again);
    EXPECT_EQ(location.size, second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), twice.begin() + location.offset));
    EXPECT_EQ(RunCommand("readelf -S -W " + Quoted(again) + " >/dev/null 2>&1").status, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplaceRoundTrip,
                         ::testing::Values(1, 1000, 2159, 2160, 2161, 128 * 40, 128 * 40 + 3,
                                           700001));

TEST_F(PayloadSectionTest, EmptySectionBehindThePayloadMovesAlong) {
    // An empty non-allocated section placed behind the payload, with an absurd alignment.
    Bytes f = stub_;
    const Shdr comment = Sections(f)[IndexOf(f, ".comment")];
    Put64(f, comment.at + 32, 0);
    Put64(f, comment.at + 24, f.size());
    Put64(f, comment.at + 48, 1ull << 62);
    const std::string stub = Write("stub.exe", f);
    const Bytes archive = RandomBytes(4001, 8);
    const std::string target = scratch_ / "t.exe";
    ASSERT_EQ(ReplacePayload(stub, Write("a.ivc", archive), target), DTWERR_OK);
    PayloadLocation location;
    ASSERT_EQ(CheckStub(target, location), DTWERR_OK);
    const Bytes out = ReadFile(target);
    const std::uint64_t shift = Get64(out, 0x28) - Get64(f, 0x28);
    EXPECT_EQ(shift % 8, 0u);
    EXPECT_EQ(Sections(out)[IndexOf(out, ".comment")].offset, f.size() + shift);
}

TEST_F(PayloadSectionTest, ReadOnlyTargetIsReplaced) {
    const std::string target = Write("report.exe", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const Bytes archive = RandomBytes(3000, 5);
    ASSERT_EQ(ReplacePayload(SC_SEALSFX, Write("a.ivc", archive), target), DTWERR_OK);
    PayloadLocation location;
    ASSERT_EQ(CheckStub(target, location), DTWERR_OK);
    EXPECT_EQ(location.size, archive.size());
}

TEST_F(PayloadSectionTest, FailedWriteLeavesTheOldTargetAndNoTemporaryFile) {
    const std::string target = Write("report.exe", {'o', 'l', 'd'});
    const std::string archive = Write("a.ivc", RandomBytes(200000, 6));
    // A file size limit below the stub's size makes the copy fail part-way.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status s = ReplacePayload(SC_SEALSFX, archive, target);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(s, DTWERR_SC_WRITE_FAILED);
    EXPECT_TRUE(ReadFile(target) == (Bytes{'o', 'l', 'd'}));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(scratch_.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // report.exe and a.ivc only
}

}  // namespace
}  // namespace sc::sfx
