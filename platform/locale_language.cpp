#include "platform/locale_language.h"

#include <cstdlib>

namespace sc {
namespace {

struct LocaleRow {
    std::string_view language;   // lower case
    std::string_view territory;  // upper case
    std::uint16_t id;
};

// The first row of a language is its main id, used for territories missing here.
constexpr LocaleRow kLocales[] = {
    {"af", "ZA", 0x0436}, {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01}, {"ar", "AE", 0x3801},
    {"be", "BY", 0x0423}, {"bg", "BG", 0x0402}, {"ca", "ES", 0x0403}, {"cs", "CZ", 0x0405},
    {"cy", "GB", 0x0452}, {"da", "DK", 0x0406}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"el", "GR", 0x0408},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"es", "CL", 0x340A},
    {"es", "CO", 0x240A}, {"es", "US", 0x540A}, {"et", "EE", 0x0425}, {"eu", "ES", 0x042D},
    {"fa", "IR", 0x0429}, {"fi", "FI", 0x040B}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"ga", "IE", 0x083C},
    {"gl", "ES", 0x0456}, {"he", "IL", 0x040D}, {"hi", "IN", 0x0439}, {"hr", "HR", 0x041A},
    {"hu", "HU", 0x040E}, {"hy", "AM", 0x042B}, {"id", "ID", 0x0421}, {"is", "IS", 0x040F},
    {"it", "IT", 0x0410}, {"it", "CH", 0x0810}, {"ja", "JP", 0x0411}, {"ka", "GE", 0x0437},
    {"kk", "KZ", 0x043F}, {"ko", "KR", 0x0412}, {"lt", "LT", 0x0427}, {"lv", "LV", 0x0426},
    {"mk", "MK", 0x042F}, {"ms", "MY", 0x043E}, {"nb", "NO", 0x0414}, {"nl", "NL", 0x0413},
    {"nl", "BE", 0x0813}, {"nn", "NO", 0x0814}, {"no", "NO", 0x0414}, {"pl", "PL", 0x0415},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"rm", "CH", 0x0417}, {"ro", "RO", 0x0418},
    {"ru", "RU", 0x0419}, {"sk", "SK", 0x041B}, {"sl", "SI", 0x0424}, {"sq", "AL", 0x041C},
    {"sr", "RS", 0x281A}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D}, {"sw", "KE", 0x0441},
    {"th", "TH", 0x041E}, {"tr", "TR", 0x041F}, {"uk", "UA", 0x0422}, {"ur", "PK", 0x0420},
    {"vi", "VN", 0x042A}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004},
};

std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// The first locale variable that is set, or nothing.
const std::string* FirstLocale(const LocaleEnvironment& env) {
    for (const auto* var : {&env.lcAll, &env.lcMessages, &env.lang}) {
        if (*var && !(*var)->empty()) return &**var;
    }
    return nullptr;
}

// The first language of LANGUAGE with an id; empty when LANGUAGE does not count or names none.
std::string_view PreferredLanguage(const LocaleEnvironment& env) {
    if (!env.language || env.language->empty()) return {};
    if (const std::string* locale = FirstLocale(env)) {
        const std::string_view name =
            std::string_view(*locale).substr(0, locale->find_first_of(".@"));
        if (name == "C" || name == "POSIX") return {};
    }
    std::string_view list = *env.language;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view item = list.substr(0, colon);
        if (!item.empty() && LanguageIdForLocale(item) != 0) return item;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

LocaleEnvironment LocaleEnvironment::FromProcess() {
    return {Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG"), Env("LANGUAGE")};
}

std::uint16_t LanguageIdForLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return kLocaleEnglishUs;
    const std::size_t sep = locale.find_first_of("_-");
    std::string language(locale.substr(0, sep));
    std::string territory(sep == std::string_view::npos ? std::string_view()
                                                        : locale.substr(sep + 1));
    if (language.empty()) return 0;
    for (char& c : language) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (char& c : territory) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::uint16_t main = 0;
    for (const LocaleRow& row : kLocales) {
        if (row.language != language) continue;
        if (main == 0) main = row.id;
        if (row.territory == territory) return row.id;
    }
    return main;
}

std::string MessageLocale(const LocaleEnvironment& env) {
    if (const std::string_view preferred = PreferredLanguage(env); !preferred.empty()) {
        return std::string(preferred);
    }
    const std::string* locale = FirstLocale(env);
    return locale != nullptr ? *locale : std::string();
}

std::uint16_t LocaleLanguage(const LocaleEnvironment& env, UnknownLocale unknown) {
    if (const std::string_view preferred = PreferredLanguage(env); !preferred.empty()) {
        return LanguageIdForLocale(preferred);
    }
    for (const auto* var : {&env.lcAll, &env.lcMessages, &env.lang}) {
        if (!*var || (*var)->empty()) continue;
        const std::uint16_t id = LanguageIdForLocale(**var);
        if (id != 0 || unknown == UnknownLocale::kDecides) return id;
    }
    return 0;
}

}  // namespace sc
