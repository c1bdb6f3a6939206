#include "app/core/archive_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/extra_texts.h"
#include "app/core/string_table.h"
#include "engine/archive_keys.h"
#include "engine/entry_name.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/temp_tree.h"

namespace sc::app {
namespace {

using test::TempTree;
using testing::FakeUserInterface;
using Kind = FakeUserInterface::Kind;

class RecordingView : public DocumentView {
  public:
    void RefreshList() override { ++refreshes; }
    void SetTitle(std::string_view title) override { this->title = title; }
    void BringToFront() override { ++raised; }
    int refreshes = 0;
    int raised = 0;
    std::string title;
};

class ArchiveDocumentTest : public ::testing::Test {
  protected:
    std::vector<std::string> Names(const ArchiveEntryMap& map) {
        std::vector<std::string> out;
        for (const auto& [name, entry] : map) out.push_back(name);
        return out;
    }

    StringTable texts;
    FakeUserInterface ui;
    ArchiveDocument doc{ui, texts};
    TempTree tree;
    ArchiveEntryMap map;
};

ArchiveEntry Entry(int status, std::uint64_t size, std::string source = {}) {
    ArchiveEntry e;
    e.status = status;
    e.size = size;
    e.source = std::move(source);
    return e;
}

TEST_F(ArchiveDocumentTest, FolderIsAddedRecursivelyUnderItsOwnName) {
    tree.File("data/a.txt", "alpha");
    tree.File("data/sub/b.txt", "bb");
    tree.Folder("data/empty");
    ASSERT_EQ(doc.AddPath(map, "data", tree.Path("data/"), ENTRY_NEW), DTWERR_OK);

    EXPECT_EQ(Names(map), (std::vector<std::string>{"data\\a.txt", "data\\sub\\b.txt"}));
    const ArchiveEntry& a = map.at("data\\a.txt");
    EXPECT_EQ(a.status, ENTRY_NEW);
    EXPECT_EQ(a.source, tree.Path("data/a.txt"));
    EXPECT_EQ(a.size, 5u);
    EXPECT_NE(a.dosDate, 0);
    EXPECT_EQ(map.at("data\\sub\\b.txt").source, tree.Path("data/sub/b.txt"));
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(ArchiveDocumentTest, NamesOutsideWindows1252AreStoredAsUtf8) {
    tree.File("dir/\xE2\x82\xAC.txt");  // euro sign: Windows-1252 0x80
    tree.File("dir/\xE6\x97\xA5.txt");  // a character Windows-1252 lacks
    ASSERT_EQ(doc.AddPath(map, "dir", tree.Path("dir"), ENTRY_NEW), DTWERR_OK);
    EXPECT_EQ(map.count("dir\\\x80.txt"), 1u);
    EXPECT_EQ(map.count(std::string(sc::kUtf8Bom) + "dir\\\xE6\x97\xA5.txt"), 1u);
}

TEST_F(ArchiveDocumentTest, SamePathTwiceKeepsTheLaterRecord) {
    const std::string p = tree.File("letter.doc", "one");
    ASSERT_EQ(doc.AddPath(map, "letter.doc", p, ENTRY_NEW), DTWERR_OK);
    tree.File("letter.doc", "longer content");
    ASSERT_EQ(doc.AddPath(map, "letter.doc", p, ENTRY_NEW), DTWERR_OK);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.size, 14u);
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(ArchiveDocumentTest, SameNameFromAnotherFolderReplacesWithoutAsking) {
    tree.File("one/report.doc", "1");
    const std::string later = tree.File("two/Report.doc", "22");
    ASSERT_EQ(doc.AddPath(map, "report.doc", tree.Path("one/report.doc"), ENTRY_NEW), DTWERR_OK);
    ASSERT_EQ(doc.AddPath(map, "Report.doc", later, ENTRY_NEW), DTWERR_OK);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "report.doc");  // the name stays as first given
    EXPECT_EQ(map.begin()->second.source, later);
    EXPECT_EQ(map.begin()->second.size, 2u);
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(ArchiveDocumentTest, LetterCaseCollisionInOneFolderAsks) {
    const std::string upper = tree.File("data/A.txt", "upper");
    const std::string lower = tree.File("data/a.txt", "lower!");
    struct Case {
        Answer answer;
        Status result;
    };
    for (const Case c : {Case{Answer::Yes, DTWERR_OK}, Case{Answer::No, DTWERR_SC_CANCELLED},
                         Case{Answer::Cancel, DTWERR_SC_CANCELLED}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        ui.calls.clear();
        ui.answers = {c.answer};
        ArchiveEntryMap m;
        EXPECT_EQ(doc.AddPath(m, "data", tree.Path("data"), ENTRY_NEW), c.result);
        const auto asks = ui.Of(Kind::Ask);
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(asks[0].text, ExtraText(texts, kTextNameCollision, upper, lower, lower));
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m.begin()->second.source, upper);  // the earlier file is kept
    }
    // Given as two arguments the two files collide just the same.
    ui.calls.clear();
    ui.answers = {Answer::Yes};
    ArchiveEntryMap m;
    ASSERT_EQ(doc.AddPath(m, "A.txt", upper, ENTRY_NEW), DTWERR_OK);
    ASSERT_EQ(doc.AddPath(m, "a.txt", lower, ENTRY_NEW), DTWERR_OK);
    EXPECT_EQ(ui.Of(Kind::Ask).size(), 1u);
    EXPECT_EQ(m.at("a.txt").source, upper);
}

TEST_F(ArchiveDocumentTest, WithoutAWindowLeftOutFilesAreReported) {
    const std::string upper = tree.File("data/A.txt");
    const std::string lower = tree.File("data/a.txt");
    const std::string longName =
        tree.File("data/" + std::string(200, 'f') + "/" + std::string(60, 'n'));
    doc.SetNoWindow(true);
    ASSERT_EQ(doc.AddPath(map, "data", tree.Path("data"), ENTRY_NEW), DTWERR_OK);
    EXPECT_EQ(Names(map), (std::vector<std::string>{"data\\A.txt"}));
    EXPECT_TRUE(ui.Of(Kind::Ask).empty());
    const auto messages = ui.Of(Kind::Message);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, ExtraText(texts, kTextNameCollisionLeftOut, upper, lower, lower));
    EXPECT_EQ(messages[1].text, ExtraText(texts, kTextNameTooLongLeftOut, longName));
    EXPECT_EQ(messages[0].icon, Icon::Exclamation);
}

TEST_F(ArchiveDocumentTest, SymbolicLinksAreFollowedWithoutLooping) {
    tree.File("data/a.txt", "12345");
    tree.File("outside/x.txt", "xyz");
    tree.Link("data/loop", tree.Path("data"));  // back to an ancestor
    tree.Link("data/up", "..");                 // the parent, which holds data again
    tree.Link("data/l1", tree.Path("outside"));
    tree.Link("data/l2", tree.Path("outside"));  // the same folder a second time
    tree.Link("data/file-link", tree.Path("outside/x.txt"));
    ASSERT_EQ(doc.AddPath(map, "data", tree.Path("data"), ENTRY_NEW), DTWERR_OK);

    EXPECT_EQ(Names(map),
              (std::vector<std::string>{"data\\a.txt", "data\\file-link", "data\\l1\\x.txt",
                                        "data\\up\\outside\\x.txt"}));
    EXPECT_EQ(map.at("data\\file-link").size, 3u);  // the target's content
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(ArchiveDocumentTest, UnreadablePathsAskWhetherToGoOn) {
    tree.File("data/good.txt");
    tree.Link("data/dangling", tree.Path("nowhere"));
    ASSERT_EQ(::mkfifo(tree.Path("data/pipe").c_str(), 0600), 0);
    ui.answers = {Answer::Yes, Answer::Yes};
    ASSERT_EQ(doc.AddPath(map, "data", tree.Path("data"), ENTRY_NEW), DTWERR_OK);
    EXPECT_EQ(Names(map), (std::vector<std::string>{"data\\good.txt"}));
    const auto asks = ui.Of(Kind::Ask);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].text, texts.Format(61292, tree.Path("data/dangling")));
    EXPECT_TRUE(asks[0].option);
    EXPECT_EQ(asks[1].text, texts.Format(61292, tree.Path("data/pipe")));

    // No stops at once: nothing after the refused file is added.
    ui.calls.clear();
    ui.answers = {Answer::No};
    ArchiveEntryMap m;
    EXPECT_EQ(doc.AddPath(m, "data", tree.Path("data"), ENTRY_NEW), DTWERR_SC_CANCELLED);
    EXPECT_TRUE(m.empty());

    ui.answers = {Answer::Yes};
    EXPECT_EQ(doc.AddPath(m, "missing", tree.Path("missing"), ENTRY_NEW), DTWERR_OK);
    EXPECT_TRUE(m.empty());
}

TEST_F(ArchiveDocumentTest, FileWithoutReadPermissionAsks) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string p = tree.File("secret.txt");
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    ui.answers = {Answer::Cancel};
    EXPECT_EQ(doc.AddPath(map, "secret.txt", p, ENTRY_NEW), DTWERR_SC_CANCELLED);
    ASSERT_EQ(ui.Of(Kind::Ask).size(), 1u);
    EXPECT_EQ(ui.Of(Kind::Ask)[0].text, texts.Format(61292, p));
}

TEST_F(ArchiveDocumentTest, NameTooLongForTheArchiveIsRefusedNotCut) {
    const std::string folder(200, 'f');
    const std::string file(70, 'n');
    const std::string p = tree.File(folder + "/" + file);
    tree.File(folder + "/short.txt");
    ui.answers = {Answer::Yes};
    ASSERT_EQ(doc.AddPath(map, folder, tree.Path(folder), ENTRY_NEW), DTWERR_OK);
    EXPECT_EQ(Names(map), (std::vector<std::string>{folder + "\\short.txt"}));
    ASSERT_EQ(ui.Of(Kind::Ask).size(), 1u);
    EXPECT_EQ(ui.Of(Kind::Ask)[0].text, ExtraText(texts, kTextNameTooLong, p));

    // A backslash inside a Linux file name would split it in the archive.
    ui.calls.clear();
    const std::string slashed = tree.File("a\\b.txt");
    ui.answers = {Answer::Yes};
    ArchiveEntryMap m;
    ASSERT_EQ(doc.AddPath(m, "a\\b.txt", slashed, ENTRY_NEW), DTWERR_OK);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(ui.Of(Kind::Ask).at(0).text, ExtraText(texts, kTextNameUnstorable, slashed));
}

TEST_F(ArchiveDocumentTest, MergeAsksAboutExistingNames) {
    struct Case {
        Answer answer;
        int status;
        std::uint64_t size;
        std::uint32_t oldSize;
    };
    for (const Case c :
         {Case{Answer::Yes, ENTRY_REPLACE, 7, 100}, Case{Answer::No, ENTRY_STORED, 100, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        doc.Reset();
        ui.calls.clear();
        doc.Entries()["report.doc"] = Entry(ENTRY_STORED, 100);
        ArchiveEntryMap incoming;
        incoming["Report.doc"] = Entry(ENTRY_NEW, 7, "/home/me/Report.doc");
        ui.answers = {c.answer};
        EXPECT_EQ(doc.Merge(incoming, false), 1);
        EXPECT_TRUE(incoming.empty());
        ASSERT_EQ(doc.Entries().size(), 1u);
        const ArchiveEntry& e = doc.Entries().begin()->second;
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.oldSize, c.oldSize);
        const auto asks = ui.Of(Kind::Ask);
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(asks[0].text,
                  "The file Report.doc already exists in the archive. Do you want to replace it "
                  "with /home/me/Report.doc?");
        EXPECT_TRUE(asks[0].option);
    }
}

TEST_F(ArchiveDocumentTest, MergeCancelDropsTheRest) {
    doc.Entries()["b.txt"] = Entry(ENTRY_STORED, 1);
    ArchiveEntryMap incoming;
    incoming["a.txt"] = Entry(ENTRY_NEW, 2, "/x/a.txt");
    incoming["b.txt"] = Entry(ENTRY_NEW, 3, "/x/b.txt");
    incoming["c.txt"] = Entry(ENTRY_NEW, 4, "/x/c.txt");
    ui.answers = {Answer::Cancel};
    doc.Merge(incoming, false);
    EXPECT_EQ(Names(doc.Entries()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(doc.Entries().at("b.txt").status, ENTRY_STORED);
    EXPECT_TRUE(incoming.empty());
}

TEST_F(ArchiveDocumentTest, MergeKeepsTheReplacedSizeOfAnEarlierReplacement) {
    ArchiveEntry replacing = Entry(ENTRY_REPLACE, 5, "/x/a.txt");
    replacing.oldSize = 100;
    doc.Entries()["a.txt"] = replacing;
    doc.Entries()["gone.txt"] = Entry(ENTRY_REMOVED, 30);
    ArchiveEntryMap incoming;
    incoming["a.txt"] = Entry(ENTRY_NEW, 6, "/y/a.txt");
    incoming["gone.txt"] = Entry(ENTRY_NEW, 8, "/y/gone.txt");
    doc.Merge(incoming, true);  // without asking
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(doc.Entries().at("a.txt").status, ENTRY_REPLACE);
    EXPECT_EQ(doc.Entries().at("a.txt").oldSize, 100u);
    EXPECT_EQ(doc.Entries().at("a.txt").source, "/y/a.txt");
    EXPECT_EQ(doc.Entries().at("gone.txt").status, ENTRY_REPLACE);
    EXPECT_EQ(doc.Entries().at("gone.txt").oldSize, 30u);
}

TEST_F(ArchiveDocumentTest, MergeMarksChangedOnlyWithAView) {
    ArchiveEntryMap incoming;
    incoming["a.txt"] = Entry(ENTRY_NEW, 1, "/x/a.txt");
    doc.Merge(incoming, false);
    EXPECT_FALSE(doc.Changed());

    RecordingView view;
    doc.SetView(&view);
    incoming["b.txt"] = Entry(ENTRY_NEW, 1, "/x/b.txt");
    doc.Merge(incoming, false);
    EXPECT_TRUE(doc.Changed());
    EXPECT_EQ(view.refreshes, 1);
    doc.SetView(nullptr);
}

TEST_F(ArchiveDocumentTest, CommitResetAndChangedMark) {
    RecordingView view;
    doc.SetView(&view);
    doc.Entries()["new"] = Entry(ENTRY_NEW, 1, "/x/new");
    ArchiveEntry rep = Entry(ENTRY_REPLACE, 2, "/x/rep");
    rep.oldSize = 9;
    doc.Entries()["rep"] = rep;
    doc.Entries()["old"] = Entry(ENTRY_REMOVED, 3);
    doc.Entries()["kept"] = Entry(ENTRY_STORED, 4);
    EXPECT_EQ(doc.TotalSize(), 10u);  // removed entries count as well

    doc.UpdateChanged(true);
    EXPECT_TRUE(doc.Changed());
    doc.UpdateChanged(false);
    EXPECT_FALSE(doc.Changed());

    doc.Commit();
    EXPECT_EQ(Names(doc.Entries()), (std::vector<std::string>{"kept", "new", "rep"}));
    for (const auto& [name, e] : doc.Entries()) {
        EXPECT_EQ(e.status, ENTRY_STORED) << name;
        EXPECT_EQ(e.oldSize, 0u) << name;
    }
    doc.UpdateChanged(true);  // nothing left to save
    EXPECT_FALSE(doc.Changed());

    AppSettings settings;
    settings.algorithm = 15;
    doc.ApplySettings(settings);
    doc.SetAlgorithm(Algorithm::kAes128);
    doc.SetPath("/arch/x.ivc");
    EXPECT_EQ(view.title, " Ironvault\u00ae Sealedchamber - [/arch/x.ivc]");
    doc.SetPassword("secret");
    doc.Reset();
    EXPECT_TRUE(doc.Entries().empty());
    EXPECT_TRUE(doc.Path().empty());
    EXPECT_TRUE(doc.Password().empty());
    EXPECT_EQ(doc.Algorithm(), Algorithm::kAes256);
    EXPECT_EQ(view.title, " Ironvault\u00ae Sealedchamber - [Untitled]");

    ArchiveEntryMap reread;
    reread["z"] = Entry(ENTRY_STORED, 5);
    doc.Entries()["y"] = Entry(ENTRY_NEW, 1, "/x/y");
    doc.UpdateChanged(true);
    doc.ReplaceEntries(reread);
    EXPECT_FALSE(doc.Changed());
    EXPECT_EQ(Names(doc.Entries()), (std::vector<std::string>{"z"}));
    doc.SetView(nullptr);
}

TEST_F(ArchiveDocumentTest, ApplySettingsCopiesTheDefaultsAndHonoursThePolicy) {
    AppSettings s;
    s.compress = false;
    s.createSfx = true;
    s.deleteSourceAfterEncryption = true;
    s.logEnabled = true;
    s.encryptFolder = "/enc";
    s.algorithm = 15;
    s.deleteSourceAfterDecryption = true;
    s.decryptFolder = "/dec";
    doc.ApplySettings(s);
    EXPECT_FALSE(doc.Compress());
    EXPECT_TRUE(doc.SelfExtractor());
    EXPECT_TRUE(doc.DeleteSourceAfterEncryption());
    EXPECT_TRUE(doc.RecordInHistory());
    EXPECT_EQ(doc.EncryptionFolder(), "/enc");
    EXPECT_EQ(doc.Algorithm(), Algorithm::kAes256);
    EXPECT_TRUE(doc.DeleteSourceAfterDecryption());
    EXPECT_EQ(doc.DecryptionFolder(), "/dec");

    s.sfxDisabledByPolicy = true;
    doc.ApplySettings(s);
    EXPECT_FALSE(doc.SelfExtractor());

    doc.SetNoWindow(false);
    doc.SetQuiet(true);
    EXPECT_TRUE(doc.NoWindow());
    doc.SetQuiet(false);
    EXPECT_FALSE(doc.NoWindow());
}

TEST_F(ArchiveDocumentTest, DefaultTarget) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // name, source
        std::string encryptionFolder;
        bool selfExtractor;
        std::string path;
        std::string expected;  // relative: below the current folder
    };
    const std::vector<Case> cases = {
        {"single file", {{"report.doc", "/docs/report.doc"}}, "", false, "", "/docs/report.ivc"},
        {"self-extractor", {{"report.doc", "/docs/report.doc"}}, "", true, "", "/docs/report.run"},
        {"dropped folder",
         {{"proj\\a.txt", "/docs/proj/a.txt"}, {"proj\\z.txt", "/docs/proj/z.txt"}},
         "",
         false,
         "",
         "/docs/proj.ivc"},
        {"deep dropped folder",
         {{"proj\\sub\\b.txt", "/docs/proj/sub/b.txt"}},
         "",
         false,
         "",
         "/docs/proj.ivc"},
        {"encryption folder",
         {{"proj\\a.txt", "/docs/proj/a.txt"}},
         "/enc",
         false,
         "",
         "/enc/a.ivc"},
        {"encryption folder with slash",
         {{"r.doc", "/docs/r.doc"}},
         "/enc/",
         false,
         "",
         "/enc/r.ivc"},
        {"empty, encryption folder", {}, "/enc", false, "", "/enc/Untitled.ivc"},
        {"empty, current folder", {}, "", false, "", "Untitled.ivc"},
        {"open archive", {{"a", ""}}, "", true, "/arch/x.ivc", "/arch/x.run"},
        {"last extension only", {{"a.tar.gz", "/d/a.tar.gz"}}, "", false, "", "/d/a.tar.ivc"},
        {"hidden name", {{".profile", "/d/.profile"}}, "", false, "", "/d/.profile.ivc"},
    };
    const std::string cwd = std::filesystem::current_path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.Reset();
        for (const auto& [name, source] : c.entries) {
            doc.Entries()[name] = Entry(ENTRY_NEW, 1, source);
        }
        doc.SetEncryptionFolder(c.encryptionFolder);
        doc.SetSelfExtractor(c.selfExtractor);
        doc.SetPath(c.path);
        const std::string expected =
            c.expected.front() == '/' ? c.expected : (cwd == "/" ? "" : cwd) + "/" + c.expected;
        EXPECT_EQ(doc.DefaultTarget(), expected);
    }
}

TEST_F(ArchiveDocumentTest, KeysAreReleasedWhenReplacedOrReset) {
    std::array<std::uint8_t, kDataKeySize> dataKey{};
    dataKey[0] = 1;
    ContentKeySlots first;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes128, dataKey, first), DTWERR_OK);
    doc.SetKeys(first.encrypt, first.decrypt);
    EXPECT_TRUE(doc.GetKeys().Filled());

    ContentKeySlots second;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes256, dataKey, second), DTWERR_OK);
    doc.SetKeys(second.encrypt, second.decrypt);  // the first pair is released here
    EXPECT_EQ(doc.GetKeys().encrypt, second.encrypt);
    doc.SetKeys(second.encrypt, second.decrypt);  // the same pair again: kept, not released
    doc.Reset();
    EXPECT_FALSE(doc.GetKeys().AnyFilled());

    ContentKeySlots third;
    ASSERT_EQ(MakeContentKeys(Algorithm::kAes128, dataKey, third), DTWERR_OK);
    doc.SetKeys(third.encrypt, third.decrypt);  // released by the destructor
}

}  // namespace
}  // namespace sc::app
