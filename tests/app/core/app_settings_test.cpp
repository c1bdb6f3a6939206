#include "app/core/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::HiveFiles;
using testing::TempDir;
using testing::WriteFile;

const std::string kUserKey = "[HKEY_CURRENT_USER\\SOFTWARE\\Dravens\\IVSC]\n";
const std::string kMachineKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dravens\\IVSC]\n";
const std::string kPolicyKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Dravens\\Ironvault Sealedchamber]\n";

class SettingsTest : public ::testing::Test {
  protected:
    AppSettings Fresh(std::optional<std::string> docs = "/home/u/Documents") const {
        AppSettings s;
        s.SetDocumentsResolver([docs] { return docs; });
        s.SetProgramFolder("/opt/sealedchamber/bin");
        return s;
    }
    // Value names of the user's settings key in file order.
    std::vector<std::string> UserValueNames() const {
        std::vector<std::string> names;
        for (const auto& v : reg::EnumValues(reg::Hive::CurrentUser, kSettingsKey)) {
            names.push_back(v.name);
        }
        return names;
    }

    HiveFiles hives_;
    StringTable table_;
};

TEST_F(SettingsTest, FreshUserGetsDefaults) {
    AppSettings s = Fresh();
    EXPECT_EQ(s.Load(), DTWERR_OK);
    EXPECT_FALSE(s.createSfx);
    EXPECT_FALSE(s.sfxDisabledByPolicy);
    EXPECT_FALSE(s.deleteSourceAfterEncryption);
    EXPECT_TRUE(s.compress);
    EXPECT_EQ(s.algorithm, 14);
    EXPECT_EQ(s.encryptFolder, "");
    EXPECT_FALSE(s.deleteSourceAfterDecryption);
    EXPECT_EQ(s.decryptFolder, "");
    EXPECT_FALSE(s.logEnabled);
    EXPECT_FALSE(s.logStorePassword);
    EXPECT_EQ(s.logFile, "");
    EXPECT_TRUE(s.viewToolbar);
    EXPECT_TRUE(s.viewStatusbar);
    EXPECT_TRUE(s.viewGrid);
    EXPECT_EQ(s.WipeIterations(), 3);
    EXPECT_EQ(s.FolderForDisplay(s.encryptFolder, table_), "[Same as source]");
    EXPECT_EQ(s.FolderForDisplay(s.decryptFolder, table_), "[Same as source]");
    EXPECT_FALSE(std::filesystem::exists(hives_.user()));  // loading writes nothing
}

TEST_F(SettingsTest, ValuesAreReadAndFlagsNormalised) {
    hives_.SetUser(kUserKey +
                   "\"LogEnabled\"=dword:00000001\n\"LogStorePassword\"=dword:00000007\n"
                   "\"LogFile\"=\"/srv/h.log\"\n\"ViewToolbar\"=dword:00000000\n"
                   "\"ViewStatusbar\"=dword:00000000\n\"ViewGrid\"=dword:00000000\n"
                   "\"EncryptCompress\"=dword:00000000\n\"EncryptCreateSFX\"=dword:ffffffff\n"
                   "\"EncryptDeleteSource\"=dword:00000001\n\"EncryptFolder\"=\"/srv/out\"\n"
                   "\"EncryptAlgo\"=dword:0000000f\n\"DecryptDeleteSource\"=dword:00000002\n"
                   "\"DecryptFolder\"=\"/srv/in\"\n\n");
    AppSettings s = Fresh();
    EXPECT_EQ(s.Load(), DTWERR_OK);
    EXPECT_TRUE(s.logEnabled);
    EXPECT_TRUE(s.logStorePassword);
    EXPECT_EQ(s.logFile, "/srv/h.log");
    EXPECT_FALSE(s.viewToolbar);
    EXPECT_FALSE(s.viewStatusbar);
    EXPECT_FALSE(s.viewGrid);
    EXPECT_FALSE(s.compress);
    EXPECT_TRUE(s.createSfx);
    EXPECT_TRUE(s.deleteSourceAfterEncryption);
    EXPECT_EQ(s.encryptFolder, "/srv/out");
    EXPECT_EQ(s.algorithm, 15);
    EXPECT_TRUE(s.deleteSourceAfterDecryption);
    EXPECT_EQ(s.decryptFolder, "/srv/in");

    // Saved flags are 0 or 1.
    ASSERT_EQ(s.Save(), DTWERR_OK);
    EXPECT_EQ(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "LogStorePassword"), 1u);
    EXPECT_EQ(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "EncryptCreateSFX"), 1u);
}

TEST_F(SettingsTest, AlgorithmIsKeptAsRead) {
    for (std::uint32_t algo : {14u, 15u, 0u, 99u, 0xFFFFFFFFu}) {
        hives_.SetUser(kUserKey + "\"EncryptAlgo\"=dword:" + [&] {
            char b[9];
            std::snprintf(b, sizeof b, "%08x", algo);
            return std::string(b);
        }() + "\n\n");
        AppSettings s = Fresh();
        EXPECT_EQ(s.Load(), DTWERR_OK);
        EXPECT_EQ(s.algorithm, static_cast<int>(algo));
        ASSERT_EQ(s.Save(), DTWERR_OK);
        EXPECT_EQ(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "EncryptAlgo"), algo);
    }
}

TEST_F(SettingsTest, WipeIterations) {
    struct Case {
        const char* value;  // nullptr: absent
        std::uint16_t passes;
    };
    const Case cases[] = {
        {nullptr, 3},          {"dword:00000000", 3}, {"dword:00000001", 3},
        {"dword:00000002", 3}, {"dword:00000003", 3}, {"dword:00000007", 7},
        {"dword:00010007", 7}, {"dword:00010000", 3}, {"dword:0000ffff", 65535},
        {"\"7\"", 3},
    };
    for (const Case& c : cases) {
        hives_.SetMachine(kMachineKey +
                          (c.value ? "\"WipeIterations\"=" + std::string(c.value) + "\n" : "") +
                          "\n");
        AppSettings s = Fresh();
        const Status st = s.Load();
        EXPECT_EQ(s.WipeIterations(), c.passes) << (c.value ? c.value : "absent");
        EXPECT_EQ(st, c.value && c.value[0] == '"' ? STATUS_CONFIG_READ : DTWERR_OK);
    }
}

TEST_F(SettingsTest, SelfExtractorPolicy) {
    struct Case {
        const char* name;
        std::string machine;
        bool disabled;
        Status status;
    };
    const Case cases[] = {
        {"no policy key", "", false, DTWERR_OK},
        {"policy key without the value", kPolicyKey + "\n", true, DTWERR_OK},
        {"value 0", kPolicyKey + "\"EncryptCreateSFXDisable\"=dword:00000000\n\n", false,
         DTWERR_OK},
        {"value 1", kPolicyKey + "\"EncryptCreateSFXDisable\"=dword:00000001\n\n", true, DTWERR_OK},
        {"value 9", kPolicyKey + "\"EncryptCreateSFXDisable\"=dword:00000009\n\n", true, DTWERR_OK},
        {"unreadable value", kPolicyKey + "\"EncryptCreateSFXDisable\"=\"0\"\n\n", true,
         STATUS_CONFIG_READ},
    };
    for (const Case& c : cases) {
        hives_.SetMachine(c.machine);
        AppSettings s = Fresh();
        EXPECT_EQ(s.Load(), c.status) << c.name;
        EXPECT_EQ(s.sfxDisabledByPolicy, c.disabled) << c.name;
    }
}

TEST_F(SettingsTest, UnreadableValueStopsTheUserGroups) {
    hives_.SetUser(
        kUserKey +
        "\"LogEnabled\"=dword:00000001\n\"ViewToolbar\"=dword:00000000\n"
        "\"ViewStatusbar\"=\"0\"\n\"ViewGrid\"=dword:00000000\n"
        "\"EncryptCompress\"=dword:00000000\n\"DecryptDeleteSource\"=dword:00000001\n\n");
    hives_.SetMachine(kMachineKey + "\"WipeIterations\"=dword:00000007\n\n" + kPolicyKey + "\n");
    AppSettings s = Fresh();
    EXPECT_EQ(s.Load(), STATUS_CONFIG_READ);
    EXPECT_TRUE(s.logEnabled);     // earlier group
    EXPECT_FALSE(s.viewToolbar);   // read before the failure
    EXPECT_TRUE(s.viewStatusbar);  // the failing value keeps its default
    EXPECT_TRUE(s.viewGrid);       // not read
    EXPECT_TRUE(s.compress);       // later group not read
    EXPECT_FALSE(s.deleteSourceAfterDecryption);
    EXPECT_EQ(s.WipeIterations(), 7);    // the machine's value counts all the same
    EXPECT_TRUE(s.sfxDisabledByPolicy);  // the policy is read regardless
}

TEST_F(SettingsTest, OverlongStringIsUnreadable) {
    hives_.SetUser(kUserKey + "\"LogFile\"=\"" + std::string(1000, 'a') +
                   "\"\n\"ViewGrid\"=dword:00000000\n\n");
    AppSettings s = Fresh();
    EXPECT_EQ(s.Load(), STATUS_CONFIG_READ);
    EXPECT_EQ(s.logFile, "");
    EXPECT_TRUE(s.viewGrid);
    hives_.SetUser(kUserKey + "\"LogFile\"=\"" + std::string(999, 'a') + "\"\n\n");
    EXPECT_EQ(s.Load(), DTWERR_OK);
    EXPECT_EQ(s.logFile.size(), 999u);
}

TEST_F(SettingsTest, LoadStartsFromDefaults) {
    AppSettings s = Fresh();
    s.compress = false;
    s.logFile = "/stale";
    s.sfxDisabledByPolicy = true;
    EXPECT_EQ(s.Load(), DTWERR_OK);
    EXPECT_TRUE(s.compress);
    EXPECT_EQ(s.logFile, "");
    EXPECT_FALSE(s.sfxDisabledByPolicy);
}

TEST_F(SettingsTest, SaveWritesEveryUserValueInOrder) {
    hives_.SetMachine(kMachineKey + "\"WipeIterations\"=dword:00000009\n\n" + kPolicyKey + "\n");
    AppSettings s = Fresh();
    ASSERT_EQ(s.Load(), DTWERR_OK);
    s.logEnabled = true;
    s.logFile = "/home/u/h \"x\".log";
    s.viewGrid = false;
    s.encryptFolder = "/home/u/out";
    s.algorithm = 15;
    s.decryptFolder = "/home/u/in";
    ASSERT_EQ(s.Save(), DTWERR_OK);
    EXPECT_EQ(UserValueNames(),
              (std::vector<std::string>{"LogEnabled", "LogStorePassword", "LogFile", "ViewToolbar",
                                        "ViewStatusbar", "ViewGrid", "EncryptCompress",
                                        "EncryptCreateSFX", "EncryptDeleteSource", "EncryptFolder",
                                        "EncryptAlgo", "DecryptDeleteSource", "DecryptFolder"}));
    const auto logFile = reg::Read(reg::Hive::CurrentUser, kSettingsKey, "LogFile");
    ASSERT_TRUE(logFile.has_value());
    EXPECT_EQ(logFile->type(), reg::kTypeString);
    EXPECT_EQ(reg::Read(reg::Hive::CurrentUser, kSettingsKey, "ViewGrid")->type(), reg::kTypeDword);

    AppSettings back = Fresh();
    ASSERT_EQ(back.Load(), DTWERR_OK);
    EXPECT_TRUE(back.logEnabled);
    EXPECT_EQ(back.logFile, s.logFile);
    EXPECT_FALSE(back.viewGrid);
    EXPECT_EQ(back.encryptFolder, s.encryptFolder);
    EXPECT_EQ(back.algorithm, 15);
    EXPECT_EQ(back.decryptFolder, s.decryptFolder);
    EXPECT_EQ(back.WipeIterations(), 9);
    EXPECT_TRUE(back.sfxDisabledByPolicy);
}

TEST_F(SettingsTest, SaveViewWritesOnlyTheViewValues) {
    AppSettings s = Fresh();
    s.viewToolbar = false;
    s.compress = false;
    ASSERT_EQ(s.SaveView(), DTWERR_OK);
    EXPECT_EQ(UserValueNames(),
              (std::vector<std::string>{"ViewToolbar", "ViewStatusbar", "ViewGrid"}));
    EXPECT_EQ(reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "ViewToolbar"), 0u);
}

TEST_F(SettingsTest, SaveFailure) {
    WriteFile(hives_.dir() / "plainfile", "x");
    hives_.env().Set("SEALEDCHAMBER_USER_REG", hives_.dir() / "plainfile/user.reg");
    AppSettings s = Fresh();
    EXPECT_EQ(s.Save(), STATUS_CONFIG_WRITE);
    EXPECT_EQ(s.SaveView(), STATUS_CONFIG_WRITE);
}

TEST_F(SettingsTest, FolderPlaceholders) {
    const AppSettings s = Fresh("/home/u/Documents");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case display[] = {
        {"", "[Same as source]"},
        {"/home/u/Documents", "[My documents]"},
        {"/home/u/Documents/", "[My documents]"},
        {"/home/u/documents", "/home/u/documents"},  // another folder on Linux
        {"/srv/x", "/srv/x"},
    };
    for (const Case& c : display) EXPECT_EQ(s.FolderForDisplay(c.in, table_), c.out) << c.in;
    const Case storage[] = {
        {"[Same as source]", ""},
        {"[same AS source]", ""},
        {"[My documents]", "/home/u/Documents"},
        {"[my documents]", "/home/u/Documents"},
        {"/srv/x", "/srv/x"},
        {"", ""},
    };
    for (const Case& c : storage) EXPECT_EQ(s.FolderForStorage(c.in, table_), c.out) << c.in;

    const AppSettings unknown = Fresh(std::nullopt);
    EXPECT_EQ(unknown.FolderForStorage("[my documents]", table_), "[my documents]");
    EXPECT_EQ(unknown.FolderForDisplay("/home/u/Documents", table_), "/home/u/Documents");

    // The placeholders follow the language of the texts.
    StringTable german;
    german.LoadModuleText("61227\t[Eigene Dokumente]\n61228\t[Wie Quelle]\n");
    EXPECT_EQ(s.FolderForDisplay("", german), "[Wie Quelle]");
    EXPECT_EQ(s.FolderForStorage("[eigene dokumente]", german), "/home/u/Documents");
}

TEST_F(SettingsTest, HistoryFilePath) {
    struct Case {
        std::optional<std::string> docs;
        std::string logFile;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/u/Documents", "", "/home/u/Documents/history.log"},
        {"/", "", "/history.log"},
        {std::nullopt, "", "/opt/sealedchamber/bin/history.log"},
        {"/home/u/Documents", "/srv/h.log", "/srv/h.log"},
    };
    for (const Case& c : cases) {
        AppSettings s = Fresh(c.docs);
        s.logFile = c.logFile;
        EXPECT_EQ(s.HistoryFilePath(table_), c.expected);
    }
}

TEST_F(SettingsTest, HistoryKeyMaterial) {
    struct Case {
        std::string machine;
        std::string expected;
    };
    const Case cases[] = {
        {"", std::string(kDefaultHistoryKeyMaterial)},
        {kMachineKey + "\"HistoryPasswordKeyMaterial\"=\"site secret\"\n\n", "site secret"},
        {kMachineKey + "\"HistoryPasswordKeyMaterial\"=\"\"\n\n",
         std::string(kDefaultHistoryKeyMaterial)},
        {kMachineKey + "\"HistoryPasswordKeyMaterial\"=\"" + std::string(40, 'k') + "\"\n\n",
         std::string(32, 'k')},
    };
    for (const Case& c : cases) {
        hives_.SetMachine(c.machine);
        AppSettings s = Fresh();
        ASSERT_EQ(s.Load(), DTWERR_OK);
        const SecureBuffer km = s.HistoryKeyMaterial();
        ASSERT_EQ(km.size(), kHistoryKeyMaterialSize + 1);
        std::string padded = c.expected;
        padded.resize(kHistoryKeyMaterialSize + 1, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(km.data()), km.size()), padded);
    }
    // Unreadable: default, and reported.
    hives_.SetMachine(kMachineKey + "\"HistoryPasswordKeyMaterial\"=dword:00000001\n\n");
    AppSettings s = Fresh();
    EXPECT_EQ(s.Load(), STATUS_CONFIG_READ);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.HistoryKeyMaterial().data())),
              kDefaultHistoryKeyMaterial);
}

class DocumentsTest : public ::testing::Test {
  protected:
    DocumentsLookup Lookup(std::string program = {}) const {
        DocumentsLookup l;
        l.home = home_.path().string();
        l.configHome = home_ / ".config";
        l.userDirProgram = std::move(program);
        return l;
    }
    std::string FakeUserDir(const std::string& answer) const {
        const std::string path = tools_ / "xdg-user-dir";
        WriteFile(path, "#!/bin/sh\n[ \"$1\" = DOCUMENTS ] || exit 2\necho '" + answer + "'\n",
                  0755);
        return path;
    }

    TempDir home_;
    TempDir tools_;
};

TEST_F(DocumentsTest, SourcesInOrder) {
    // Nothing at all.
    EXPECT_FALSE(FindMyDocuments(Lookup()).has_value());

    // ~/Documents when it exists.
    std::filesystem::create_directory(home_ / "Documents");
    EXPECT_EQ(FindMyDocuments(Lookup()), home_ / "Documents");

    // user-dirs.dirs with $HOME expansion beats it, when the folder exists.
    WriteFile(
        home_ / ".config/user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(FindMyDocuments(Lookup()), home_ / "Documents");
    std::filesystem::create_directory(home_ / "Dokumente");
    EXPECT_EQ(FindMyDocuments(Lookup()), home_ / "Dokumente");

    // The program's answer beats both, unless it is the home folder ("not configured").
    std::filesystem::create_directory(home_ / "Papers");
    EXPECT_EQ(FindMyDocuments(Lookup(FakeUserDir(home_ / "Papers/"))), home_ / "Papers");
    EXPECT_EQ(FindMyDocuments(Lookup(FakeUserDir(home_.path().string()))), home_ / "Dokumente");
    EXPECT_EQ(FindMyDocuments(Lookup(FakeUserDir(home_ / "missing"))), home_ / "Dokumente");
    EXPECT_EQ(FindMyDocuments(Lookup(tools_ / "absent-program")), home_ / "Dokumente");
}

TEST_F(DocumentsTest, UserDirsForms) {
    std::filesystem::create_directory(home_ / "d");
    struct Case {
        std::string line;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/d\"", home_ / "d"},
        {"  XDG_DOCUMENTS_DIR=\"" + (home_ / "d") + "/\"", home_ / "d"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", home_.path().string()},
        {"XDG_DOCUMENTS_DIR=\"relative/d\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/d", std::nullopt},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/d\"", std::nullopt},
    };
    for (const Case& c : cases) {
        WriteFile(home_ / ".config/user-dirs.dirs", c.line + "\n");
        EXPECT_EQ(FindMyDocuments(Lookup()), c.expected) << c.line;
    }
}

}  // namespace
}  // namespace sc::app
