#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"

namespace sc::reg {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "SOFTWARE\\Dravens\\IVSC";
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\n\n";

constexpr auto& Slurp = test::ReadText;

// Makes the folders on the way.
void Spit(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    test::WriteText(p, text);
}

constexpr auto& Bytes = test::TextBytes;

// Each test gets its own hive files and error log in a fresh folder.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/sc_registry_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        user_ = dir_ / "user" / "user.reg";
        machine_ = dir_ / "machine" / "machine.reg";
        log_ = dir_ / "errors.log";
        ::setenv("SEALEDCHAMBER_USER_REG", user_.c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", machine_.c_str(), 1);
        ::setenv("ERRLFILE", log_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SEALEDCHAMBER_USER_REG");
        ::unsetenv("SEALEDCHAMBER_MACHINE_REG");
        ::unsetenv("ERRLFILE");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::vector<fs::path> Siblings(const fs::path& p, std::string_view prefix) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(p.parent_path())) {
            if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
        }
        return out;
    }

    fs::path dir_, user_, machine_, log_;
};

TEST_F(RegistryTest, EachTypeRoundTripsThroughTheFile) {
    std::vector<std::uint8_t> big(300);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"Flag", Value::Dword(1)},
        {"Max", Value::Dword(0xFFFFFFFF)},
        {"Text", Value::String("some \"quoted\" text with \\ backslash and \u20AC\u00E9")},
        {"Empty", Value::String("")},
        {"Lines", Value::String("first\r\nsecond\ttab")},
        {"Expand", Value(kTypeExpandString, Bytes("%HOME%\\x"))},
        {"Bin", Value::Binary(big)},
        {"NoBytes", Value::Binary({})},
        {"ShortDword", Value(kTypeDword, {1, 2, 3})},
        {"Qword", Value(0xB, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"", Value::String("default value")},
        {"C:\\Docs\\\"odd\" name.ivc", Value::Dword(7)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(Write(Hive::CurrentUser, kKey, c.name, c.value), DTWERR_OK);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = Read(Hive::CurrentUser, kKey, c.name);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type(), c.value.type());
        EXPECT_EQ(*v, c.value);
    }
    // The typed readers only answer for their own type and size.
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "Max"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "ShortDword"), std::nullopt);
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "Text"), std::nullopt);
    EXPECT_EQ(ReadString(Hive::CurrentUser, kKey, "Expand"), "%HOME%\\x");
    EXPECT_EQ(ReadString(Hive::CurrentUser, kKey, "Flag"), std::nullopt);
    const auto bin = ReadBinary(Hive::CurrentUser, kKey, "Bin");
    ASSERT_TRUE(bin.has_value());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), bin->data(), bin->data() + bin->size()));
    EXPECT_EQ(ReadBinary(Hive::CurrentUser, kKey, "Flag").has_value(), false);
    EXPECT_EQ(Read(Hive::CurrentUser, kKey, "Missing"), std::nullopt);
    EXPECT_EQ(Read(Hive::CurrentUser, "SOFTWARE\\Nowhere", "Flag"), std::nullopt);
}

TEST_F(RegistryTest, WritesTheExportFormat) {
    ASSERT_EQ(WriteDword(Hive::CurrentUser, kKey, "Name", 1), DTWERR_OK);
    ASSERT_EQ(WriteString(Hive::CurrentUser, kKey, "Text", "a \"q\" \\ b"), DTWERR_OK);
    std::vector<std::uint8_t> bin(30, 0xAB);
    bin[0] = 0x01;
    ASSERT_EQ(WriteBinary(Hive::CurrentUser, kKey, "Bin", bin), DTWERR_OK);
    ASSERT_EQ(WriteString(Hive::CurrentUser, "Control Panel\\Desktop", "NL", "a\nb"), DTWERR_OK);

    const std::string expected =
        std::string(kHeader) +
        "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Dravens]\n\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Dravens\\IVSC]\n"
        "\"Name\"=dword:00000001\n"
        "\"Text\"=\"a \\\"q\\\" \\\\ b\"\n"
        "\"Bin\"=hex:01,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
        "  ab,ab,ab,ab,ab,ab,ab\n\n"
        "[HKEY_CURRENT_USER\\Control Panel]\n\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"NL\"=hex(1):61,00,0a,00,62,00,00,00\n\n";
    EXPECT_EQ(Slurp(user_), expected);
}

TEST_F(RegistryTest, ReadsFilesAsAdministratorsWriteThem) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; settings pushed by the administrator\r\n"
        "[HKEY_CURRENT_USER]\r\n"
        "\r\n"
        "[hkey_current_user\\Software\\Dravens\\IVSC]\r\n"
        "@=\"default\"\r\n"
        "\"A\" = dword:0000002a\r\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\r\n"
        "  15,16,17,18,19,1a,1b,1c,1d,1e,1f,\\\r\n"
        "   20\r\n"
        "\"Wide\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "\"Empty\"=hex:\r\n"
        "\"a\"=dword:00000063\r\n"
        "\r\n"
        "[HKCU\\Software\\Policies\\Dravens\\IVLANG]\r\n"
        "\"LCID\"=dword:0407\r\n";
    std::vector<std::uint8_t> longBytes(33);
    for (std::size_t i = 0; i < longBytes.size(); ++i) longBytes[i] = static_cast<std::uint8_t>(i);

    // regedit saves UTF-16LE with a byte order mark; editors often save UTF-8 with one.
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) utf16 += std::string{c, '\0'};
    for (const std::string& encoded : {text, "\xEF\xBB\xBF" + text, utf16}) {
        Spit(user_, encoded);
        const HiveStore s = Load(Hive::CurrentUser);
        const Value* v = s.Find(kKey, "");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->AsString(), "default");
        v = s.Find(kKey, "A");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->AsDword(), 0x63u) << "a later duplicate replaces the earlier value";
        v = s.Find(kKey, "Long");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, Value::Binary(longBytes));
        v = s.Find(kKey, "Wide");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, Value(kTypeExpandString, Bytes("%A%")));
        v = s.Find(kKey, "Empty");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->size(), 0u);
        EXPECT_EQ(ReadDword(Hive::CurrentUser, "Software\\Policies\\Dravens\\IVLANG", "LCID"),
                  0x0407u);
        EXPECT_TRUE(s.KeyExists("Software\\Policies")) << "parents of a key exist";
        EXPECT_TRUE(Siblings(user_, "user.reg.bad").empty());
    }
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(WriteDword(Hive::CurrentUser, kKey, "LogEnabled", 1), DTWERR_OK);
    ASSERT_EQ(WriteDword(Hive::CurrentUser, "software\\DRAVENS\\ivsc", "LOGENABLED", 2), DTWERR_OK);
    ASSERT_EQ(WriteDword(Hive::CurrentUser, kKey, "\u00C4rger \u0152uvre \u0160\u017D\u0178", 3),
              DTWERR_OK);

    EXPECT_EQ(ReadDword(Hive::CurrentUser, "Software\\Dravens\\IVSC", "logenabled"), 2u);
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "\u00E4RGER \u0153UVRE \u0161\u017E\u00FF"), 3u);
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "\u00C5rger \u0152uvre \u0160\u017D\u0178"),
              std::nullopt);  // a different letter, not a case variant

    const auto values = EnumValues(Hive::CurrentUser, "SOFTWARE\\dravens\\IVSC");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "LogEnabled");
    const std::string file = Slurp(user_);
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Dravens\\IVSC]"), std::string::npos);
    EXPECT_EQ(file.find("ivsc"), std::string::npos);
}

TEST_F(RegistryTest, EnumerationKeepsOrderAcrossChangesAndDeletes) {
    for (const char* n : {"zeta", "alpha", "mid"}) {
        ASSERT_EQ(WriteDword(Hive::CurrentUser, kKey, n, 1), DTWERR_OK);
    }
    for (const char* k : {"Sub\\B", "Sub\\A", "Sub\\C\\Deep"}) {
        ASSERT_EQ(CreateKey(Hive::CurrentUser, std::string(kKey) + "\\" + k), DTWERR_OK);
    }
    ASSERT_EQ(WriteString(Hive::CurrentUser, kKey, "ALPHA", "replaced"), DTWERR_OK);
    ASSERT_EQ(WriteDword(Hive::CurrentUser, kKey, "last", 4), DTWERR_OK);

    auto names = [] {
        std::vector<std::string> out;
        for (const auto& nv : EnumValues(Hive::CurrentUser, kKey)) out.push_back(nv.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"zeta", "alpha", "mid", "last"}));
    EXPECT_EQ(EnumValues(Hive::CurrentUser, kKey)[1].value, Value::String("replaced"));
    EXPECT_EQ(EnumSubkeys(Hive::CurrentUser, std::string(kKey) + "\\sub"),
              (std::vector<std::string>{"B", "A", "C"}));

    ASSERT_EQ(DeleteValue(Hive::CurrentUser, kKey, "Alpha"), DTWERR_OK);
    EXPECT_EQ(DeleteValue(Hive::CurrentUser, kKey, "alpha"), DTWERR_NOT_FOUND);
    EXPECT_EQ(names(), (std::vector<std::string>{"zeta", "mid", "last"}));
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "last"), 4u) << "index rebuilt after delete";

    ASSERT_EQ(DeleteKey(Hive::CurrentUser, std::string(kKey) + "\\Sub\\C"), DTWERR_OK);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, std::string(kKey) + "\\Sub\\C\\Deep"));
    EXPECT_EQ(EnumSubkeys(Hive::CurrentUser, std::string(kKey) + "\\Sub"),
              (std::vector<std::string>{"B", "A"}));
    ASSERT_EQ(DeleteKey(Hive::CurrentUser, kKey), DTWERR_OK);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, kKey));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, std::string(kKey) + "\\Sub\\A"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "SOFTWARE\\Dravens")) << "parent stays";
    EXPECT_TRUE(EnumValues(Hive::CurrentUser, kKey).empty());
    EXPECT_EQ(DeleteKey(Hive::CurrentUser, kKey), DTWERR_NOT_FOUND);
}

TEST_F(RegistryTest, BadFileIsKeptAsideNeverOverwritten) {
    const std::string deep = [] {
        std::string k = "[HKEY_CURRENT_USER";
        for (int i = 0; i < 600; ++i) k += "\\k";
        return k + "]\n";
    }();
    // Each section creates 512 parent keys; their paths add up to more than a file can hold.
    const std::string keyBomb = [] {
        std::string text(kHeader);
        for (int n = 0; n < 70; ++n) {
            text += "[HKCU\\" + std::to_string(n);
            for (int i = 0; i < 511; ++i) text += "\\k";
            text += "]\n";
        }
        return text;
    }();
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"binary garbage", std::string("\x7F"
                                       "ELF\x02\x01\x01\0\0\0\xFF\xFE\x80",
                                       13)},
        {"no header", "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n"},
        {"unterminated string", std::string(kHeader) + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"abc\n"},
        {"unknown escape", std::string(kHeader) + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"a\\n\"\n"},
        {"value outside key", std::string(kHeader) + "\"x\"=dword:1\n"},
        {"other hive", std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\A]\n"},
        {"bad dword", std::string(kHeader) + "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n"},
        {"bad hex", std::string(kHeader) + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,,02\n"},
        {"dangling continuation", std::string(kHeader) + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\"},
        {"deep key", std::string(kHeader) + deep},
        {"key bomb", keyBomb},
        {"huge", std::string(kHeader) + "; " + std::string(kMaxHiveFileBytes, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(user_.parent_path());
        fs::remove(log_);
        Spit(user_, c.content);

        EXPECT_EQ(WriteDword(Hive::CurrentUser, kKey, "Fresh", 5), DTWERR_OK);

        const auto aside = Siblings(user_, "user.reg.bad-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(Slurp(aside[0]) == c.content) << "the bad file is kept byte for byte";
        const auto store = HiveStore::Parse(Hive::CurrentUser, Slurp(user_));
        ASSERT_TRUE(store.has_value());
        EXPECT_EQ(store->Values(kKey).size(), 1u);
        EXPECT_EQ(store->Subkeys("").size(), 1u) << "nothing of the bad file was taken over";
        const std::string log = Slurp(log_);
        EXPECT_NE(log.find("REG"), std::string::npos);
        EXPECT_NE(log.find(".bad-"), std::string::npos);
    }

    // A reader of the user hive moves a bad file aside as well; a second bad file in the same
    // second does not replace the first one kept.
    Spit(user_, "garbage");
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "Fresh"), std::nullopt);
    Spit(user_, "more garbage");
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "Fresh"), std::nullopt);
    EXPECT_EQ(Siblings(user_, "user.reg.bad-").size(), 3u);
    EXPECT_FALSE(fs::exists(user_));
}

TEST_F(RegistryTest, MachineHiveIsReadOnly) {
    const std::string text = std::string(kHeader) +
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dravens\\IVSC]\n"
                             "\"WipeIterations\"=dword:00000007\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Dravens\\Ironvault "
                             "Sealedchamber]\n";
    Spit(machine_, text);
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kKey, "WipeIterations"), 7u);
    EXPECT_TRUE(
        KeyExists(Hive::LocalMachine, "SOFTWARE\\Policies\\Dravens\\Ironvault Sealedchamber"));
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "WipeIterations"), std::nullopt);

    EXPECT_EQ(WriteDword(Hive::LocalMachine, kKey, "WipeIterations", 1), DTWERR_FIO_ACCESS);
    EXPECT_EQ(DeleteKey(Hive::LocalMachine, kKey), DTWERR_FIO_ACCESS);
    EXPECT_EQ(Slurp(machine_), text);
    EXPECT_NE(Slurp(log_).find("REG"), std::string::npos);

    // A bad machine file reads as empty but is left where the administrator put it.
    Spit(machine_, "not a registry file");
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kKey, "WipeIterations"), std::nullopt);
    EXPECT_EQ(Slurp(machine_), "not a registry file");
}

TEST_F(RegistryTest, RefusedArgumentsAndUnusableLocations) {
    const struct {
        const char* what;
        std::string key, name;
        Value value;
        Status expected;
    } cases[] = {
        {"empty key", "", "x", Value::Dword(1), DTWERR_ILLEGAL_ARGUMENT},
        {"empty component", "SOFTWARE\\\\X", "x", Value::Dword(1), DTWERR_ILLEGAL_ARGUMENT},
        {"trailing backslash", "SOFTWARE\\", "x", Value::Dword(1), DTWERR_ILLEGAL_ARGUMENT},
        {"component too long", std::string(256, 'k'), "x", Value::Dword(1),
         DTWERR_ILLEGAL_ARGUMENT},
        {"line break in name", "A", "x\ny", Value::Dword(1), DTWERR_ILLEGAL_ARGUMENT},
        {"invalid UTF-8 name", "A", "\xC3", Value::Dword(1), DTWERR_ILLEGAL_ARGUMENT},
        {"invalid UTF-8 string", "A", "x", Value::String("\xFF"), DTWERR_ILLEGAL_ARGUMENT},
        {"oversized data", "A", "x",
         Value::Binary(std::vector<std::uint8_t>(kMaxValueDataBytes + 1)), DTWERR_ILLEGAL_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(Hive::CurrentUser, c.key, c.name, c.value), c.expected);
    }
    EXPECT_FALSE(fs::exists(user_)) << "a refused change writes nothing";
    ASSERT_EQ(WriteDword(Hive::CurrentUser, std::string(255, 'k'), "x", 1), DTWERR_OK);

    // The hive's folder is taken by a plain file: the write fails, nothing is touched.
    const fs::path blocker = dir_ / "blocked";
    Spit(blocker, "file");
    ::setenv("SEALEDCHAMBER_USER_REG", (blocker / "user.reg").c_str(), 1);
    EXPECT_EQ(WriteDword(Hive::CurrentUser, kKey, "x", 1), DTWERR_FIO_FAILED);
    EXPECT_EQ(ReadDword(Hive::CurrentUser, kKey, "x"), std::nullopt);
    EXPECT_EQ(Slurp(blocker), "file");
}

// The largest values take more room as text than as data (a string with a line break travels as
// hex UTF-16, six characters a byte); no accepted change may produce a file that fails to load.
TEST_F(RegistryTest, SizeLimitsKeepTheFileLoadable) {
    const std::string largest = std::string(kMaxValueDataBytes - 1, 'a') + "\n";
    ASSERT_EQ(WriteString(Hive::CurrentUser, kKey, "S1", largest), DTWERR_OK);
    ASSERT_EQ(WriteString(Hive::CurrentUser, kKey, "S2", largest), DTWERR_OK);
    EXPECT_EQ(WriteString(Hive::CurrentUser, kKey, "S3", largest), DTWERR_ILLEGAL_ARGUMENT);

    EXPECT_EQ(ReadString(Hive::CurrentUser, kKey, "S1"), largest);
    EXPECT_EQ(ReadString(Hive::CurrentUser, kKey, "S2"), largest);
    EXPECT_EQ(ReadString(Hive::CurrentUser, kKey, "S3"), std::nullopt);
    EXPECT_TRUE(Siblings(user_, "user.reg.bad").empty());
}

TEST_F(RegistryTest, LocationAndPermissions) {
    ::unsetenv("SEALEDCHAMBER_USER_REG");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    const mode_t oldMask = ::umask(0);  // the modes must not depend on the caller's umask

    ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    EXPECT_EQ(HivePath(Hive::CurrentUser), (dir_ / "cfg/sealedchamber/user.reg").string());
    ASSERT_EQ(WriteBinary(Hive::CurrentUser, kKey, "1", std::vector<std::uint8_t>(32, 0x5A)),
              DTWERR_OK);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "cfg/sealedchamber").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((dir_ / "cfg/sealedchamber/user.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "cfg/sealedchamber")) {
        left.push_back(e.path().filename());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"user.reg", "user.reg.lock"})) << "no temp files";

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    EXPECT_EQ(HivePath(Hive::CurrentUser), (dir_ / "home/.config/sealedchamber/user.reg").string());
    ::unsetenv("HOME");
    EXPECT_FALSE(HivePath(Hive::CurrentUser).empty()) << "falls back to the password database";
    ::unsetenv("SEALEDCHAMBER_MACHINE_REG");
    EXPECT_EQ(HivePath(Hive::LocalMachine), "/etc/sealedchamber/machine.reg");

    ::umask(oldMask);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
                failures += WriteDword(Hive::CurrentUser, kKey, name, p * 1000 + i) != DTWERR_OK;
                // A read-modify-write counter shows that transactions do not interleave.
                failures += Update(Hive::CurrentUser, [](HiveStore& s) {
                                const Value* v = s.Find(kKey, "Counter");
                                const std::uint32_t n = v && v->AsDword() ? *v->AsDword() : 0;
                                return s.Set(kKey, "Counter", Value::Dword(n + 1));
                            }) != DTWERR_OK;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const HiveStore s = Load(Hive::CurrentUser);
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
            const Value* v = s.Find(kKey, name);
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(v->AsDword(), static_cast<std::uint32_t>(p * 1000 + i));
        }
    }
    const Value* counter = s.Find(kKey, "Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->AsDword(), static_cast<std::uint32_t>(kProcesses * kEach));
}

}  // namespace
}  // namespace sc::reg
