#include "app/core/self_extractor_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/archive_extract.h"
#include "engine/archive_update.h"
#include "engine/query_container.h"
#include "platform/fault_injection.h"
#include "sfx/payload_section.h"
#include "tests/common/files.h"
#include "tests/common/temp_tree.h"

#ifndef SC_SEALSFX
#error "SC_SEALSFX must name the built stub"
#endif

namespace sc::app {
namespace {

constexpr auto& RandomBytes = test::RandomText;
constexpr auto& ReadWhole = test::ReadText;
using test::TempTree;
namespace fs = std::filesystem;

// The archive a self-extractor carries, as the stub finds it.
std::string Payload(const std::string& sfxPath) {
    sfx::PayloadLocation at;
    EXPECT_EQ(sfx::CheckStub(sfxPath, at), 0);
    return ReadWhole(sfxPath).substr(at.offset, at.size);
}

class BuilderTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_FALSE(tree.Root().empty());
        Arrange();
    }

    // A program folder with the stub and one file to encrypt; nothing else.
    void Arrange() {
        for (const auto& e : fs::directory_iterator(tree.Root())) fs::remove_all(e.path());
        entries.clear();
        program = tree.Folder("program");
        fs::copy_file(SC_SEALSFX, program + "/sealsfx");
        text = std::string(700000, 'T') + RandomBytes(300000, 7);
        tree.File("in/letter.txt", text);
        entries["letter.txt"] = NewEntry(tree.Path("in/letter.txt"), text.size());
    }

    static ArchiveEntry NewEntry(const std::string& source, std::uint64_t size) {
        ArchiveEntry e;
        e.status = ENTRY_NEW;
        e.source = source;
        e.size = size;
        return e;
    }

    Status BuildNew(const std::string& target, const char* password = "pw",
                    EngineObserver* observer = nullptr, bool keepExisting = false) {
        SelfExtractorBuilder builder;
        builder.SetupNew(password, target, &entries, true, Algorithm::kAes256);
        builder.SetProgramFolder(program);
        // Never the stub of an installed package: only what a test arranges.
        builder.SetInstalledStub(tree.Path("installed/sealsfx"));
        builder.SetKeepExisting(keepExisting);
        ScopedKeySlots keys;
        const Status s = builder.Build(keys.slots, observer);
        EXPECT_EQ(keys.slots.Filled(), s == 0);
        return s;
    }

    // Extracts the payload of `sfxPath` with `password` into `folder`.
    Status ExtractPayload(const std::string& sfxPath, const char* password,
                          const std::string& folder) {
        const std::string archive = tree.File("payload.ivc", Payload(sfxPath));
        ScopedKeySlots keys;
        int all = 1;
        const Status s =
            ExtractArchive(archive, password, keys.slots, folder, all, nullptr, nullptr);
        fs::remove(archive);
        return s;
    }

    TempTree tree;
    std::string program;
    std::string text;
    ArchiveEntryMap entries;
};

TEST_F(BuilderTest, NewContentIsCarriedByAnExecutableCopyOfTheStub) {
    const std::string target = tree.Path("out/letter");
    fs::create_directories(tree.Path("out"));
    ASSERT_EQ(BuildNew(target), 0);

    struct ::stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);

    // Between the ELF header (whose section table offset moves) and the payload lies the
    // stub's own program, unchanged.
    sfx::PayloadLocation stubAt;
    ASSERT_EQ(sfx::CheckStub(SC_SEALSFX, stubAt), 0);
    constexpr std::size_t kElfHeader = 64;
    EXPECT_TRUE(ReadWhole(target).compare(kElfHeader, stubAt.offset - kElfHeader,
                                          ReadWhole(SC_SEALSFX), kElfHeader,
                                          stubAt.offset - kElfHeader) == 0);

    ASSERT_EQ(ExtractPayload(target, "pw", tree.Path("back")), 0);
    EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
    // No temporary archive is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.Path("out")), fs::directory_iterator()), 1);
}

TEST_F(BuilderTest, CopyOfAnArchiveUnderANewPasswordLeavesTheSourceAlone) {
    const std::string source = tree.Path("old.ivc");
    {
        ScopedKeySlots keys;
        ASSERT_EQ(
            UpdateArchive(source, "old", keys.slots, entries, Algorithm::kAes128, 1, 1, 0, nullptr),
            0);
    }
    const std::string before = ReadWhole(source);

    ScopedKeySlots sourceKeys;
    ScopedKeySlots newKeys;
    SelfExtractorBuilder builder;
    builder.SetupNew("new", tree.Path("copy.sfx"), nullptr, true, Algorithm::kAes256);
    builder.SetupCopy(source, "old", &sourceKeys.slots);
    builder.SetProgramFolder(program);
    ASSERT_EQ(builder.Build(newKeys.slots, nullptr), 0);
    EXPECT_TRUE(newKeys.slots.Filled());

    EXPECT_EQ(ReadWhole(source), before);
    EXPECT_NE(ExtractPayload(tree.Path("copy.sfx"), "old", tree.Path("wrong")), 0);
    ASSERT_EQ(ExtractPayload(tree.Path("copy.sfx"), "new", tree.Path("back")), 0);
    EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
}

TEST_F(BuilderTest, ReadOnlyTargetIsReplaced) {
    const std::string target = tree.File("ro.sfx", "old self-extractor");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(BuildNew(target), 0);
    ASSERT_EQ(ExtractPayload(target, "pw", tree.Path("back")), 0);
    EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
}

struct CancelAtSecondCall : EngineObserver {
    int calls = 0;
    bool OnProgress(const ProgressEvent& /*event*/) override { return ++calls < 2; }
};

// Every failure leaves an existing target as it was and makes no new file.
TEST_F(BuilderTest, FailuresLeaveNoNewTargetAndTheOldOneUntouched) {
    struct Case {
        const char* what;
        Status expected;
        void (*arrange)(BuilderTest&);
        bool cancel;
    };
    const Case cases[] = {
        {"stub missing", 4615, [](BuilderTest& t) { fs::remove(t.program + "/sealsfx"); }, false},
        {"stub is no ELF file", 4521,
         [](BuilderTest& t) { t.tree.File("program/sealsfx", std::string(5000, 'M')); }, false},
        {"stub without its payload section", 4521,
         [](BuilderTest& t) {
             fs::copy_file("/proc/self/exe", t.program + "/sealsfx",
                           fs::copy_options::overwrite_existing);
         },
         false},
        {"no temporary folder", DTWERR_NOT_INITIALISED,
         [](BuilderTest& t) { ::setenv("TMPDIR", t.tree.Path("missing").c_str(), 1); }, false},
        {"source missing", DTWERR_SC_OPEN,
         [](BuilderTest& t) { fs::remove(t.tree.Path("in/letter.txt")); }, false},
        {"cancelled", DTWERR_SC_CANCELLED, [](BuilderTest&) {}, true},
    };
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        const std::string kept = tree.File("kept.sfx", "previous file");
        c.arrange(*this);
        CancelAtSecondCall first;
        CancelAtSecondCall second;
        EXPECT_EQ(BuildNew(kept, "pw", c.cancel ? &first : nullptr), c.expected);
        EXPECT_EQ(BuildNew(tree.Path("fresh.sfx"), "pw", c.cancel ? &second : nullptr), c.expected);
        if (savedTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        EXPECT_EQ(ReadWhole(kept), "previous file");
        EXPECT_FALSE(tree.Exists("fresh.sfx"));
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.Root()), fs::directory_iterator()),
                  3);  // program, in, kept.sfx and nothing else
    }
}

// The stub beside the program comes first (a build folder keeps its own); without one there the
// installed stub is taken, as for an installed program whose folder holds no stub.
TEST_F(BuilderTest, StubBesideTheProgramFirstThenTheInstalledOne) {
    enum class Stub { kNone, kValid, kDamaged };
    struct Case {
        const char* what;
        Stub beside;
        Stub installed;
        Status expected;
    };
    const Case cases[] = {
        {"only beside the program", Stub::kValid, Stub::kNone, 0},
        {"only installed", Stub::kNone, Stub::kValid, 0},
        {"beside wins over a damaged installed one", Stub::kValid, Stub::kDamaged, 0},
        {"a damaged one beside is not passed over", Stub::kDamaged, Stub::kValid, 4521},
        {"installed one damaged", Stub::kNone, Stub::kDamaged, 4521},
        {"none at all", Stub::kNone, Stub::kNone, 4615},
    };
    const auto place = [](Stub stub, const std::string& path) {
        fs::remove(path);
        if (stub == Stub::kValid) fs::copy_file(SC_SEALSFX, path);
        if (stub == Stub::kDamaged) test::WriteText(path, std::string(5000, 'M'));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        fs::create_directories(tree.Path("installed"));
        place(c.beside, program + "/sealsfx");
        place(c.installed, tree.Path("installed/sealsfx"));
        const std::string target = tree.Path("out.run");
        ASSERT_EQ(BuildNew(target), c.expected);
        if (c.expected != 0) {
            EXPECT_FALSE(tree.Exists("out.run"));
            continue;
        }
        ASSERT_EQ(ExtractPayload(target, "pw", tree.Path("back")), 0);
        EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
    }
}

// The build names the installed stub by its full path.
TEST(InstalledStubTest, IsAFullPathEndingInTheStubName) {
    const std::string stub = InstalledStub();
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(stub.front(), '/');
    EXPECT_EQ(fs::path(stub).filename(), kStubName);
}

// -t-: an existing target (also a dangling symbolic link) stays as it was; a new one is made.
TEST_F(BuilderTest, KeepExistingNeverReplacesATarget) {
    const std::string kept = tree.File("kept.sfx", "previous file");
    EXPECT_EQ(BuildNew(kept, "pw", nullptr, true), DTWERR_SC_EXISTS);
    EXPECT_EQ(ReadWhole(kept), "previous file");
    fs::create_symlink(tree.Path("nowhere"), tree.Path("link.sfx"));
    EXPECT_EQ(BuildNew(tree.Path("link.sfx"), "pw", nullptr, true), DTWERR_SC_EXISTS);
    EXPECT_TRUE(fs::is_symlink(tree.Path("link.sfx")));
    EXPECT_FALSE(tree.Exists("nowhere"));

    ASSERT_EQ(BuildNew(tree.Path("new.sfx"), "pw", nullptr, true), 0);
    ASSERT_EQ(ExtractPayload(tree.Path("new.sfx"), "pw", tree.Path("back")), 0);
    EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
}

// The disk filling up at any write of the build (the temporary archive or the copy of the
// stub) leaves the old target complete and no half-made file beside it.
TEST_F(BuilderTest, DiskFullAtAnyWriteLeavesNoHalfFile) {
    // A small content keeps the number of write points (and runs) low.
    text = "short letter";
    tree.File("in/letter.txt", text);
    entries["letter.txt"] = NewEntry(tree.Path("in/letter.txt"), text.size());
    const std::string target = tree.File("out/kept.sfx", "previous file");

    fault::Arm(0, fault::Kind::kNone);
    ASSERT_EQ(BuildNew(tree.Path("out/probe.sfx")), 0);
    const std::uint64_t points = fault::MutationCount();
    ASSERT_GT(points, 10u);
    fs::remove(tree.Path("out/probe.sfx"));

    int failures = 0;
    for (std::uint64_t n = 1; n <= points; ++n) {
        SCOPED_TRACE(n);
        fault::Arm(n, fault::Kind::kNoSpace);
        const Status s = BuildNew(target);
        fault::Arm(0, fault::Kind::kNone);
        if (s != 0) {
            ++failures;
            EXPECT_EQ(ReadWhole(target), "previous file");
        } else {  // only a sync or rename was left: nothing to run out of space
            ASSERT_EQ(ExtractPayload(target, "pw", tree.Path("back")), 0);
            EXPECT_EQ(ReadWhole(tree.Path("back/letter.txt")), text);
            tree.File("out/kept.sfx", "previous file");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.Path("out")), fs::directory_iterator()),
                  1);
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace sc::app
