#include "app/core/language_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::HiveFiles;
using testing::TempDir;
using testing::WriteFile;

const std::string kGermanModule = std::string(SC_TEST_DATA) + "/../../resources/sealcase0407.lng";

TEST(ParseHexScanf, ScanfSemantics) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"0407", 0x0407},          {"407", 0x0407},     {"  0x0C07", 0x0C07},
        {"040cZZ", 0x040C},        {"ABCD", 0xABCD},    {"+10", 0x10},
        {"-1", 0xFFFFFFFF},        {"0x", 0},           {"0xg", 0},
        {"1FFFFFFFF", 0xFFFFFFFF}, {"", std::nullopt},  {"   ", std::nullopt},
        {"zz", std::nullopt},      {"-", std::nullopt}, {"0x0407", 0x0407},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHexScanf(c.text), c.value) << '"' << c.text << '"';
}

TEST(LanguageIdForLocale, Table) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_CH.UTF-8", 0x0807},
        {"de_AT", 0x0C07},
        {"de_LI.utf8", 0x1407},
        {"de_BE.UTF-8", 0x0407},
        {"de", 0x0407},
        {"fr_FR@euro", 0x040C},
        {"fr_CH.UTF-8", 0x100C},
        {"it_IT", 0x0410},
        {"pl_PL", 0x0415},
        {"pt_BR", 0x0416},
        {"pt_PT.UTF-8", 0x0816},
        {"sv_SE", 0x041D},
        {"bg_BG", 0x0402},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"es_ES", 0x0C0A},
        {"nl_NL", 0x0413},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"xx_YY", 0},
        {"", 0},
        {"_DE", 0},
        {"DE_de", 0x0407},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIdForLocale(c.locale), c.id) << c.locale;
}

TEST(LanguageModuleFileName, LowerCaseHex) {
    EXPECT_EQ(LanguageModuleFileName("sealcase", 0x0407), "sealcase0407.lng");
    EXPECT_EQ(LanguageModuleFileName("sealcase", 0x0C0A), "sealcase0c0a.lng");
    EXPECT_EQ(PrimaryLanguageFallback(0x0807), 0x0407);
    EXPECT_EQ(PrimaryLanguageFallback(0x100C), 0x040C);
}

// Which language the sources yield; every source comes from the test's own hives and locale.
TEST(DetermineLanguage, SourceOrder) {
    struct Case {
        const char* name;
        const char* user;
        const char* machine;
        LocaleEnvironment locale;
        std::uint16_t expected;
    };
    const char* kUserPolicy0407 =
        "[HKEY_CURRENT_USER\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:00000407\n\n";
    const char* kMachinePolicy040c =
        "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:0000040c\n\n";
    const char* kUi0410 =
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"MultiUILanguageId\"=\"00000410\"\n\n";
    const Case cases[] = {
        {"nothing at all", "", "", {}, 0x0409},
        {"user policy beats machine policy", kUserPolicy0407, kMachinePolicy040c, {}, 0x0407},
        {"machine policy beats the UI language",
         kUi0410,
         kMachinePolicy040c,
         {{}, {}, "de_DE.UTF-8"},
         0x040C},
        {"user policy 0 falls through",
         "[HKEY_CURRENT_USER\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:00000000\n\n",
         kMachinePolicy040c,
         {},
         0x040C},
        {"policy cut to 16 bits",
         "[HKEY_CURRENT_USER\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:00010407\n\n",
         "",
         {},
         0x0407},
        {"policy whose low 16 bits are 0 counts as not set",
         "[HKEY_CURRENT_USER\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:00010000\n\n",
         "",
         {{}, {}, "pl_PL"},
         0x0415},
        {"policy of the wrong type is skipped",
         "[HKEY_CURRENT_USER\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=\"0407\"\n\n",
         "",
         {{}, {}, "sv_SE"},
         0x041D},
        {"UI language beats the locale", kUi0410, "", {"de_DE.UTF-8", {}, {}}, 0x0410},
        {"unparsable UI language falls through",
         "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"MultiUILanguageId\"=\"none\"\n\n",
         "",
         {{}, {}, "fr_FR.UTF-8"},
         0x040C},
        {"LC_ALL beats LC_MESSAGES and LANG", "", "", {"it_IT", "de_DE", "fr_FR"}, 0x0410},
        {"LC_MESSAGES beats LANG", "", "", {{}, "de_CH.UTF-8", "fr_FR"}, 0x0807},
        {"empty LC_ALL is unset", "", "", {"", {}, "pt_BR.UTF-8"}, 0x0416},
        {"unknown locale falls through", "", "", {"xx_YY", {}, "nl_NL"}, 0x0413},
        {"C locale means English", "", "", {"C", {}, "de_DE.UTF-8"}, 0x0409},
    };
    for (const Case& c : cases) {
        HiveFiles hives;
        hives.SetUser(c.user);
        hives.SetMachine(c.machine);
        EXPECT_EQ(DetermineLanguage(c.locale), c.expected) << c.name;
    }
}

TEST(DetermineLanguage, OverlongUiLanguageIsNotSet) {
    HiveFiles hives;
    hives.SetUser("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"MultiUILanguageId\"=\"0407" +
                  std::string(300, ' ') + "\"\n\n");
    EXPECT_EQ(UserInterfaceLanguage(), 0);
    hives.SetUser("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"MultiUILanguageId\"=\"0407" +
                  std::string(200, ' ') + "\"\n\n");
    EXPECT_EQ(UserInterfaceLanguage(), 0x0407);
}

class LoadLanguageTest : public ::testing::Test {
  protected:
    LanguageSearch Search(std::uint16_t requested = 0) const {
        LanguageSearch s;
        s.executableFolder = exe_.path().string();
        s.dataFolder = data_.path().string();
        s.requested = requested;
        return s;
    }
    void InstallGerman(const TempDir& where) const {
        WriteFile(where / "sealcase0407.lng", testing::ReadFile(kGermanModule));
    }

    HiveFiles hives_;
    TempDir exe_;
    TempDir data_;
};

TEST_F(LoadLanguageTest, SwissGermanFallsBackToGerman) {
    InstallGerman(exe_);
    StringTable t;
    LanguageSearch s = Search();
    s.locale.lang = "de_CH.UTF-8";
    EXPECT_EQ(LoadLanguageModule(t, s), 0x0407);
    EXPECT_EQ(t.languageId(), 0x0407);
    EXPECT_EQ(t.Text(162), "Falsches Kennwort!");
}

TEST_F(LoadLanguageTest, FrenchPolicyWithoutFrenchModuleIsEnglishNotGerman) {
    InstallGerman(exe_);
    hives_.SetMachine(
        "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Dravens\\IVLANG]\n\"LCID\"=dword:0000040c\n\n");
    hives_.SetUser(
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"MultiUILanguageId\"=\"0407\"\n\n");
    StringTable t;
    EXPECT_EQ(LoadLanguageModule(t, Search()), 0x0409);
    EXPECT_EQ(t.languageId(), 0x0409);
    EXPECT_EQ(t.Text(162), "Wrong password!");
}

TEST_F(LoadLanguageTest, SearchOrder) {
    // The exact language in either folder beats the primary fallback; the executable's folder
    // beats the data folder.
    WriteFile(exe_ / "sealcase0407.lng", "162\tfallback beside the program\n");
    WriteFile(data_ / "sealcase0807.lng", "162\tSwiss in the data folder\n");
    StringTable t;
    EXPECT_EQ(LoadLanguageModule(t, Search(0x0807)), 0x0807);
    EXPECT_EQ(t.Text(162), "Swiss in the data folder");

    WriteFile(exe_ / "sealcase0807.lng", "162\tSwiss beside the program\n");
    StringTable t2;
    EXPECT_EQ(LoadLanguageModule(t2, Search(0x0807)), 0x0807);
    EXPECT_EQ(t2.Text(162), "Swiss beside the program");

    const std::vector<std::string> folders{exe_.path().string(), data_.path().string()};
    const auto candidates = LanguageModuleCandidates(0x0807, "sealcase", folders);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].path, exe_ / "sealcase0807.lng");
    EXPECT_EQ(candidates[1].path, data_ / "sealcase0807.lng");
    EXPECT_EQ(candidates[2].path, exe_ / "sealcase0407.lng");
    EXPECT_EQ(candidates[2].languageId, 0x0407);
}

TEST_F(LoadLanguageTest, EnglishNeedsNoModuleAndUnreadableModulesArePassedOver) {
    WriteFile(exe_ / "sealcase0409.lng", "162\tshould not be read\n");
    StringTable t;
    EXPECT_EQ(LoadLanguageModule(t, Search(0x0409)), 0x0409);
    EXPECT_EQ(t.Text(162), "Wrong password!");
    EXPECT_TRUE(
        LanguageModuleCandidates(0x0409, "sealcase", std::vector<std::string>{exe_.path().string()})
            .empty());

    // A folder with the module's name is not a module; the data folder's file is used.
    std::filesystem::create_directory(exe_ / "sealcase0407.lng");
    InstallGerman(data_);
    StringTable t2;
    EXPECT_EQ(LoadLanguageModule(t2, Search(0x0407)), 0x0407);
    EXPECT_EQ(t2.Text(162), "Falsches Kennwort!");

    // A module too large to be read is passed over as well.
    WriteFile(exe_ / "sealcase0410.lng", std::string(5u << 20, '#'));
    WriteFile(data_ / "sealcase0410.lng", "162\tPassword errata!\n");
    StringTable t3;
    EXPECT_EQ(LoadLanguageModule(t3, Search(0x0410)), 0x0410);
    EXPECT_EQ(t3.Text(162), "Password errata!");
}

TEST(ExecutableFolder, IsTheTestsFolder) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace sc::app
