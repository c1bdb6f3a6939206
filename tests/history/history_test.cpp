#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/dostime.h"
#include "platform/status.h"
#include "tests/common/files.h"

namespace sc::history {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Mirrors tools/golden/make_history.py.
const std::string kV2File = std::string(SC_TEST_DATA) + "/history/history-v2.log";
const std::string kV1File = std::string(SC_TEST_DATA) + "/history/history-v1.log";
constexpr const char* kV2Password = "Verlauf-Schl\xFCssel";  // Windows-1252
constexpr const char* kV1Password = "legacy-history";

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

HistoryEntry Entry(std::string_view path, std::string_view password, std::uint64_t created,
                   std::string_view comment) {
    HistoryEntry e;
    SetFieldBytes(e.path, path);
    SetFieldBytes(e.password, password);
    e.created = created;
    SetFieldBytes(e.comment, comment);
    return e;
}

std::vector<HistoryEntry> V2Entries() {
    return {Entry("C:\\Users\\anna\\Documents\\Quartalsbericht.ivc", "Tr0ub4dor&3",
                  133497696000000000ULL, "Q1 figures"),
            Entry("D:\\" + Repeat("caf\xE9\\", 50) + "abc.ivc", Repeat("P", 63) + "!",
                  0x01D9ABCD12345678ULL, Repeat("c", 63) + ".")};
}

std::vector<HistoryEntry> V1Entries() {
    return {Entry("C:\\Archive\\old.ivc", "secret", 0, "")};
}

using test::ReadBytes;
using test::WriteBytes;

class HistoryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "histtest-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/history.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A copy of a golden file, optionally cut or patched, at path_.
    void Install(const std::string& golden, std::size_t size = SIZE_MAX) {
        Bytes bytes = ReadBytes(golden);
        ASSERT_FALSE(bytes.empty());
        bytes.resize(std::min(size, bytes.size()));
        WriteBytes(path_, bytes);
    }
    void Patch(std::size_t offset, const Bytes& with) {
        Bytes bytes = ReadBytes(path_);
        ASSERT_LE(offset + with.size(), bytes.size());
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(offset));
        WriteBytes(path_, bytes);
    }
    std::vector<std::string> DirectoryNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(HistoryFileTest, GoldenFilesReadBackExactly) {
    struct Case {
        const std::string& file;
        const char* password;
        std::vector<HistoryEntry> expected;
    };
    const Case cases[] = {{kV2File, kV2Password, V2Entries()}, {kV1File, kV1Password, V1Entries()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<HistoryEntry> list;
        ASSERT_EQ(Read(c.file.c_str(), c.password, list), 0);
        EXPECT_EQ(list, c.expected);
    }
    EXPECT_EQ(ReadBytes(kV2File).size(), 1082u);
}

TEST_F(HistoryFileTest, FullFieldsHaveNoTerminatorAndStayBounded) {
    std::vector<HistoryEntry> list;
    ASSERT_EQ(Read(kV2File.c_str(), kV2Password, list), 0);
    ASSERT_EQ(list.size(), 2u);
    const HistoryEntry& full = list[1];
    EXPECT_EQ(FieldText(full.path).size(), kEntryPathSize);
    EXPECT_EQ(FieldText(full.password).size(), kEntryPasswordSize);
    EXPECT_EQ(FieldText(full.comment).size(), kEntryCommentSize);
    EXPECT_EQ(FieldToUtf8(full.path), "D:\\" + Repeat("caf\u00e9\\", 50) + "abc.ivc");
    EXPECT_EQ(FieldToUtf8(full.comment), Repeat("c", 63) + ".");
}

TEST_F(HistoryFileTest, AlgorithmComesFromVersionAndField) {
    struct Case {
        const std::string& file;
        const char* password;
        std::uint16_t field;
        Status status;
        int right;
    };
    const Case cases[] = {
        // Version 1 is AES-128 whatever the field says.
        {kV1File, kV1Password, 15, 0, 1},
        {kV1File, kV1Password, 0, 0, 1},
        {kV1File, kV1Password, 99, 0, 1},
        // Version 2: 0 counts as 15; any other value is taken as it is.
        {kV2File, kV2Password, 0, 0, 1},
        {kV2File, kV2Password, 14, 0, 0},
        {kV2File, kV2Password, 99, DTWERR_SC_BAD_ALGORITHM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " field " + std::to_string(c.field));
        Install(c.file);
        Patch(kAlgorithmOffset,
              {static_cast<std::uint8_t>(c.field), static_cast<std::uint8_t>(c.field >> 8)});
        int right = -1;
        EXPECT_EQ(CheckPassword(path_.c_str(), c.password, &right), c.status);
        EXPECT_EQ(right, c.right);
    }
}

TEST_F(HistoryFileTest, CheckPasswordSetsFlag) {
    int right = -1;
    EXPECT_EQ(CheckPassword(kV2File.c_str(), kV2Password, &right), 0);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(CheckPassword(kV2File.c_str(), "Verlauf-Schlussel", &right), 0);
    EXPECT_EQ(right, 0);
}

TEST_F(HistoryFileTest, HeaderOnlyFileIsAnEmptyHistory) {
    Install(kV2File, kHeaderSize);
    std::vector<HistoryEntry> list;
    EXPECT_EQ(Read(path_.c_str(), kV2Password, list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(HistoryFileTest, AddEntryCreatesPrivateFileWithEqualCiphertexts) {
    const HistoryEntry entry = V2Entries()[0];
    const mode_t oldMask = umask(0);  // the file must be private whatever the umask
    ASSERT_EQ(AddEntry(&entry, path_.c_str(), "history-pw"), 0);
    umask(oldMask);
    ASSERT_EQ(AddEntry(&entry, path_.c_str(), "history-pw"), 0);

    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"history.log"});

    const Bytes bytes = ReadBytes(path_);
    ASSERT_EQ(bytes.size(), kHeaderSize + 2 * kEntryRecordSize);
    EXPECT_EQ(std::memcmp(bytes.data(), "Dravens Ironvault Sealedchamber \x1a\0", 34), 0);
    EXPECT_TRUE(std::all_of(bytes.begin() + 34, bytes.begin() + 64, [](auto b) { return b == 0; }));
    EXPECT_EQ(bytes[kVersionOffset], 2);
    EXPECT_EQ(bytes[kVersionOffset + 1], 0);
    EXPECT_EQ(bytes[kAlgorithmOffset], 15);
    EXPECT_EQ(bytes[kAlgorithmOffset + 1], 0);
    EXPECT_TRUE(
        std::all_of(bytes.begin() + 116, bytes.begin() + 242, [](auto b) { return b == 0; }));
    const Bytes first(bytes.begin() + 242, bytes.begin() + 662);
    const Bytes second(bytes.begin() + 662, bytes.end());
    EXPECT_EQ(first, second);  // same key, same IV, no chaining between entries
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0, 0, 0x01, 0xA0}));

    std::vector<HistoryEntry> list;
    ASSERT_EQ(Read(path_.c_str(), "history-pw", list), 0);
    EXPECT_EQ(list, (std::vector<HistoryEntry>{entry, entry}));
}

TEST_F(HistoryFileTest, AddEntryKeepsTheFormatOfAnExistingFile) {
    Install(kV1File);
    const HistoryEntry entry = Entry("C:\\Archive\\new.ivc", "other", 42, "appended");
    ASSERT_EQ(AddEntry(&entry, path_.c_str(), kV1Password), 0);
    EXPECT_EQ(ReadBytes(path_).size(), kHeaderSize + 2 * kEntryRecordSize);
    std::vector<HistoryEntry> list;
    ASSERT_EQ(Read(path_.c_str(), kV1Password, list), 0);
    EXPECT_EQ(list, (std::vector<HistoryEntry>{V1Entries()[0], entry}));
}

TEST_F(HistoryFileTest, WrongPasswordChangesNothing) {
    Install(kV2File);
    const Bytes before = ReadBytes(path_);
    const HistoryEntry entry = V2Entries()[0];
    EXPECT_EQ(AddEntry(&entry, path_.c_str(), "wrong"), kHistoryWrongPassword);
    EXPECT_EQ(ReadBytes(path_), before);

    std::vector<HistoryEntry> list(1);
    EXPECT_EQ(Read(path_.c_str(), "wrong", list), kHistoryWrongPassword);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(HistoryFileTest, ShortHeaderFailsEveryOperation) {
    const HistoryEntry entry = V2Entries()[0];
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, kHeaderSize - 1}) {
        SCOPED_TRACE(size);
        Install(kV2File, size);
        std::vector<HistoryEntry> list;
        int right = -1;
        EXPECT_EQ(Read(path_.c_str(), kV2Password, list), kHistoryShortRead);
        EXPECT_EQ(CheckPassword(path_.c_str(), kV2Password, &right), kHistoryShortRead);
        EXPECT_EQ(AddEntry(&entry, path_.c_str(), kV2Password), kHistoryShortRead);
        EXPECT_EQ(ReadBytes(path_).size(), size);
        EXPECT_TRUE(list.empty());
    }
}

TEST_F(HistoryFileTest, MissingFileIsNotFoundAndNotCreated) {
    std::vector<HistoryEntry> list;
    int right = -1;
    EXPECT_EQ(Read(path_.c_str(), "pw", list), DTWERR_NOT_FOUND);
    EXPECT_EQ(CheckPassword(path_.c_str(), "pw", &right), DTWERR_NOT_FOUND);
    EXPECT_TRUE(DirectoryNames().empty());
}

TEST_F(HistoryFileTest, MissingArgumentsHaveTheirCodes) {
    const HistoryEntry entry;
    std::vector<HistoryEntry> list;
    int right = 0;
    const char* p = kV2File.c_str();
    EXPECT_EQ(Read(nullptr, "pw", list), -1);
    EXPECT_EQ(Read("", "pw", list), -1);
    EXPECT_EQ(Read(p, nullptr, list), -2);
    EXPECT_EQ(CheckPassword(nullptr, "pw", &right), -1);
    EXPECT_EQ(CheckPassword(p, nullptr, &right), -2);
    EXPECT_EQ(CheckPassword(p, "pw", nullptr), -3);
    EXPECT_EQ(AddEntry(&entry, nullptr, "pw"), -1);
    EXPECT_EQ(AddEntry(nullptr, path_.c_str(), "pw"), -1);
    EXPECT_EQ(AddEntry(&entry, path_.c_str(), nullptr), -3);
    EXPECT_TRUE(DirectoryNames().empty());
}

// Damage in the second entry: the first is still returned, then the failure.
TEST_F(HistoryFileTest, DamagedLastEntryKeepsTheEntriesBeforeIt) {
    constexpr std::size_t kSecond = kHeaderSize + kEntryRecordSize;
    struct Case {
        const char* what;
        std::size_t cut;  // file size, SIZE_MAX for whole
        Bytes length;     // replacement length word of the second entry, empty for none
        Status status;
    };
    const Case cases[] = {
        {"length word cut", kSecond + 2, {}, kHistoryShortRead},
        {"ciphertext missing", kSecond + 4, {}, kHistoryShortRead},
        {"ciphertext cut", kSecond + 4 + 100, {}, kHistoryShortRead},
        {"length not a block multiple", SIZE_MAX, {0, 0, 0x01, 0x91}, kHistoryBadLength},
        {"length above the buffer", SIZE_MAX, {0, 0, 0x01, 0xB0}, kHistoryBadLength},
        {"huge length", SIZE_MAX, {0xFF, 0xFF, 0xFF, 0xFF}, kHistoryBadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(kV2File, c.cut);
        if (!c.length.empty()) Patch(kSecond, c.length);
        std::vector<HistoryEntry> list;
        EXPECT_EQ(Read(path_.c_str(), kV2Password, list), c.status);
        EXPECT_EQ(list, std::vector<HistoryEntry>{V2Entries()[0]});
    }
}

// Runs fn in a child whose file size limit is `limit` bytes; returns fn's status.
template <typename Fn>
Status InChildWithFileLimit(rlim_t limit, Fn fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(255);
        const Status status = fn();
        _exit(status == kHistoryWriteFailed ? 26 : status == 0 ? 0 : 254);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws)) return -1000;
    return WEXITSTATUS(ws) == 26 ? kHistoryWriteFailed : WEXITSTATUS(ws) == 0 ? 0 : -1001;
}

TEST_F(HistoryFileTest, FailedAppendIsCutBack) {
    Install(kV1File);
    const Bytes before = ReadBytes(path_);
    const HistoryEntry entry = V2Entries()[1];
    for (rlim_t room : {rlim_t{2}, rlim_t{200}}) {  // inside the length word, inside the ciphertext
        SCOPED_TRACE(room);
        EXPECT_EQ(
            InChildWithFileLimit(before.size() + room,
                                 [&] { return AddEntry(&entry, path_.c_str(), kV1Password); }),
            kHistoryWriteFailed);
        EXPECT_EQ(ReadBytes(path_), before);
    }
}

TEST_F(HistoryFileTest, FailedCreationLeavesNoFile) {
    const HistoryEntry entry = V2Entries()[0];
    for (rlim_t limit : {rlim_t{100}, rlim_t{kHeaderSize + 10}}) {  // header, first entry
        SCOPED_TRACE(limit);
        EXPECT_EQ(
            InChildWithFileLimit(limit, [&] { return AddEntry(&entry, path_.c_str(), "pw"); }),
            kHistoryWriteFailed);
        EXPECT_TRUE(DirectoryNames().empty());
    }
}

TEST_F(HistoryFileTest, ConcurrentCreatorsBothLand) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const HistoryEntry entries[2] = {Entry("C:\\one.ivc", "1", 1, "first"),
                                     Entry("C:\\two.ivc", "2", 2, "second")};
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        pids[i] = fork();
        if (pids[i] == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(253);
            _exit(AddEntry(&entries[i], path_.c_str(), "shared") == 0 ? 0 : 1);
        }
    }
    close(go[0]);
    close(go[1]);  // releases both at once
    for (pid_t pid : pids) {
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    }
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"history.log"});
    EXPECT_EQ(ReadBytes(path_).size(), kHeaderSize + 2 * kEntryRecordSize);
    std::vector<HistoryEntry> list;
    ASSERT_EQ(Read(path_.c_str(), "shared", list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE((list[0] == entries[0] && list[1] == entries[1]) ||
                (list[0] == entries[1] && list[1] == entries[0]));
}

TEST_F(HistoryFileTest, FailuresAreLoggedUnderTheirPlace) {
    const std::string log = dir_ + "/err.log";
    setenv("ERRLFILE", log.c_str(), 1);
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* record;
        const char* text;
    };
    std::vector<HistoryEntry> list;
    int right = 0;
    const Case cases[] = {
        {"wrong password", [&] { (void)Read(kV2File.c_str(), "x", list); },
         "E: FFFF8A86 L: 0111 M: SCLOG F: Read", "wrong password for file"},
        {"missing file", [&] { (void)CheckPassword(path_.c_str(), "x", &right); },
         "E: FFFF8A8F L: 0250 M: SCLOG F: INT_OpenFileForRead", "does not exist"},
        {"short header",
         [&] {
             Install(kV2File, 100);
             (void)Read(path_.c_str(), "x", list);
         },
         "E: 00000000 L: 0293 M: SCLOG F: INT_ReadHeader",
         "read 100 instead of 242 bytes for file header"},
        {"no flag", [&] { (void)CheckPassword(path_.c_str(), "x", nullptr); },
         "E: FFFFFFFD L: 0106 M: SCLOG F: CheckPassword", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        c.act();
        const Bytes bytes = ReadBytes(log);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    unsetenv("ERRLFILE");
}

// ------------------------------------------------------------------ the record

TEST(HistoryEntryTest, PackingIsExplicitLittleEndian) {
    std::array<std::uint8_t, kHistoryEntrySize> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < 8; ++i)
        raw[kEntryCreatedOffset + i] = static_cast<std::uint8_t>(i + 1);
    const HistoryEntry e = UnpackHistoryEntry(raw);
    EXPECT_EQ(e.created, 0x0807060504030201ULL);
    EXPECT_EQ(static_cast<std::uint8_t>(e.path[0]), raw[0]);
    EXPECT_EQ(static_cast<std::uint8_t>(e.password[0]), raw[260]);
    EXPECT_EQ(static_cast<std::uint8_t>(e.comment[0]), raw[332]);
    EXPECT_EQ(e.reserved[15], raw[411]);
    std::array<std::uint8_t, kHistoryEntrySize> again{};
    PackHistoryEntry(e, again);
    EXPECT_EQ(again, raw);
}

TEST(HistoryEntryTest, TextFieldsRoundTripForDisplay) {
    struct Case {
        const char* what;
        std::string input;
        bool marked;          // stored as byte-order mark + UTF-8
        std::string display;  // FieldToUtf8 of the stored path field
    };
    const std::string cyrillic =
        "/home/\u0430\u043d\u043d\u0430/\u0430\u0440\u0445\u0438\u0432.ivc";
    const std::string markLookalike = "\u00ef\u00bb\u00bfabc";  // Windows-1252 EF BB BF + abc
    const Case cases[] = {
        {"ascii", "/home/anna/a.ivc", false, "/home/anna/a.ivc"},
        {"windows-1252", "/home/caf\u00e9/\u20ac.ivc", false, "/home/caf\u00e9/\u20ac.ivc"},
        {"not windows-1252", cyrillic, true, cyrillic},
        {"looks like the mark", markLookalike, true, markLookalike},
        {"too long", std::string(300, 'a'), false, std::string(260, 'a')},
        {"too long, multibyte", Repeat("\u0436", 200), true, Repeat("\u0436", 128)},
        {"not utf-8",
         "\xFF\xFE"
         "abc",
         false, "??abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryEntry e;
        SetFieldUtf8(e.path, c.input);
        EXPECT_EQ(FieldText(e.path).starts_with("\xEF\xBB\xBF"), c.marked);
        EXPECT_EQ(FieldToUtf8(e.path), c.display);
    }
}

TEST(HistoryEntryTest, FieldTextIsBoundedByTheField) {
    HistoryEntry e;
    e.path.fill('x');
    e.password.fill('y');  // what follows the path in memory must not leak into it
    EXPECT_EQ(FieldText(e.path), std::string(260, 'x'));
    SetFieldBytes(e.comment, "short");
    EXPECT_EQ(FieldText(e.comment), "short");
    EXPECT_TRUE(
        std::all_of(e.comment.begin() + 5, e.comment.end(), [](char ch) { return ch == 0; }));
}

TEST_F(HistoryFileTest, MakeHistoryEntryTakesTheArchiveCreationTime) {
    const std::string archive = dir_ + "/report \u00e9.ivc";
    WriteBytes(archive, Bytes(10, 1));
    const std::uint64_t now = FileTimeFromUnix(std::time(nullptr));
    const HistoryEntry e = MakeHistoryEntry(archive, "Pa\xDF", "\u00fcber");
    EXPECT_EQ(FieldToUtf8(e.path), archive);
    EXPECT_EQ(FieldText(e.password), "Pa\xDF");
    EXPECT_EQ(FieldText(e.comment),
              "\xFC"
              "ber");
    const std::uint64_t minute = 60ULL * 10000000ULL;
    EXPECT_GT(e.created + minute, now);
    EXPECT_LT(e.created, now + minute);
    EXPECT_EQ(MakeHistoryEntry(dir_ + "/missing.ivc", "p", "").created, 0u);
}

}  // namespace
}  // namespace sc::history
