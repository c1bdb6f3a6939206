#include "platform/locale_language.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace sc {
namespace {

TEST(LocaleLanguage, FirstVariableSetAndUnknownLanguages) {
    const struct {
        const char* name;
        LocaleEnvironment env;
        const char* messageLocale;
        std::uint16_t decides;  // the variable found first decides
        std::uint16_t skipped;  // unknown languages pass to the next variable
    } cases[] = {
        {"LC_ALL first", {"it_IT", "de_DE", "fr_FR"}, "it_IT", 0x0410, 0x0410},
        {"LC_MESSAGES before LANG", {{}, "de_CH.UTF-8", "fr_FR"}, "de_CH.UTF-8", 0x0807, 0x0807},
        {"empty means unset", {"", "", "pt_BR.UTF-8"}, "pt_BR.UTF-8", 0x0416, 0x0416},
        {"unknown language", {"xx_YY", {}, "nl_NL"}, "xx_YY", 0, 0x0413},
        {"unknown everywhere", {"xx", "yy", "zz"}, "xx", 0, 0},
        {"C is English", {"C", {}, "de_DE.UTF-8"}, "C", 0x0409, 0x0409},
        {"nothing set", {}, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageLocale(c.env), c.messageLocale);
        EXPECT_EQ(LocaleLanguage(c.env, UnknownLocale::kDecides), c.decides);
        EXPECT_EQ(LocaleLanguage(c.env, UnknownLocale::kSkipped), c.skipped);
    }
}

// LANGUAGE is a list of preferences that comes before the locale variables, except in the C
// locale, where messages stay untranslated.
TEST(LocaleLanguage, LanguageListComesFirstOutsideTheCLocale) {
    const struct {
        const char* name;
        LocaleEnvironment env;
        const char* messageLocale;
        std::uint16_t id;  // either way of treating unknown locale names
    } cases[] = {
        {"before LC_ALL", {"fr_FR.UTF-8", {}, {}, "de"}, "de", 0x0407},
        {"first known of the list", {{}, {}, "en_US.UTF-8", "xx:de_AT:fr"}, "de_AT", 0x0C07},
        {"none known: the locale", {{}, {}, "it_IT", "xx:yy"}, "it_IT", 0x0410},
        {"empty list: the locale", {{}, {}, "it_IT", ""}, "it_IT", 0x0410},
        {"ignored in the C locale", {"C.UTF-8", {}, {}, "de"}, "C.UTF-8", 0x0409},
        {"ignored under POSIX", {{}, {}, "POSIX", "de"}, "POSIX", 0x0409},
        {"no locale set", {{}, {}, {}, "sv"}, "sv", 0x041D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageLocale(c.env), c.messageLocale);
        EXPECT_EQ(LocaleLanguage(c.env, UnknownLocale::kDecides), c.id);
        EXPECT_EQ(LocaleLanguage(c.env, UnknownLocale::kSkipped), c.id);
    }
}

TEST(LocaleLanguage, NamesMapToWindowsLanguageIds) {
    const struct {
        const char* locale;
        std::uint16_t id;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_LI.utf8", 0x1407},
        {"de_BE", 0x0407},
        {"de", 0x0407},
        {"DE_de", 0x0407},
        {"fr_FR@euro", 0x040C},
        {"sv-FI", 0x081D},
        {"pt", 0x0416},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"xx_YY", 0},
        {"_DE", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageIdForLocale(c.locale), c.id) << c.locale;
}

TEST(LocaleLanguage, EnvironmentOfTheProcess) {
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "de_AT", 1);
    ::unsetenv("LANG");
    ::unsetenv("LANGUAGE");
    const LocaleEnvironment env = LocaleEnvironment::FromProcess();
    EXPECT_FALSE(env.language.has_value());
    EXPECT_EQ(env.lcAll, std::optional<std::string>(""));
    EXPECT_EQ(env.lcMessages, std::optional<std::string>("de_AT"));
    EXPECT_FALSE(env.lang.has_value());
    EXPECT_EQ(LocaleLanguage(env, UnknownLocale::kDecides), 0x0C07);
    ::setenv("LANGUAGE", "fr_CH:de", 1);
    EXPECT_EQ(LocaleLanguage(LocaleEnvironment::FromProcess(), UnknownLocale::kDecides), 0x100C);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
}

}  // namespace
}  // namespace sc
