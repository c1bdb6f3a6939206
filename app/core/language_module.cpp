#include "app/core/language_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/registry.h"

namespace sc::app {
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

// Longest MultiUILanguageId read, terminator included.
constexpr std::size_t kMaxUiLanguageBytes = 260;

std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint16_t Low16(std::uint32_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

}  // namespace

LocaleEnvironment LocaleEnvironment::FromProcess() {
    return {Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG")};
}

std::optional<std::uint32_t> ParseHexScanf(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" is a prefix only when a hex digit follows; otherwise the "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        any = true;
        value = value * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (!any) return std::nullopt;
    std::uint32_t v = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    if (negative && !overflow) v = 0u - v;
    return v;
}

std::uint16_t LanguageIdForLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return kLanguageEnglishUs;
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

std::uint16_t PolicyLanguage(reg::Hive hive) {
    const auto v = reg::ReadDword(hive, kLanguagePolicyKey, kLanguagePolicyValue);
    return v ? Low16(*v) : 0;
}

std::uint16_t UserInterfaceLanguage() {
    const auto s = reg::ReadString(reg::Hive::CurrentUser, kDesktopKey, kMultiUiLanguageValue);
    if (!s || s->size() >= kMaxUiLanguageBytes) return 0;
    const auto v = ParseHexScanf(*s);
    return v ? Low16(*v) : 0;
}

std::uint16_t LocaleLanguage(const LocaleEnvironment& env) {
    for (const auto* var : {&env.lcAll, &env.lcMessages, &env.lang}) {
        if (!*var || (*var)->empty()) continue;
        if (const std::uint16_t id = LanguageIdForLocale(**var); id != 0) return id;
    }
    return 0;
}

std::uint16_t DetermineLanguage(const LocaleEnvironment& env) {
    if (const auto id = PolicyLanguage(reg::Hive::CurrentUser)) return id;
    if (const auto id = PolicyLanguage(reg::Hive::LocalMachine)) return id;
    if (const auto id = UserInterfaceLanguage()) return id;
    if (const auto id = LocaleLanguage(env)) return id;
    return kLanguageEnglishUs;
}

std::string LanguageModuleFileName(std::string_view baseName, std::uint16_t lang) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(baseName);
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(lang >> shift) & 0xF];
    return name + kLanguageModuleExtension;
}

std::string ExecutableFolder() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : buf.substr(0, slash);
}

std::string InstalledDataFolder() {
#ifdef SC_DATA_DIR
    return SC_DATA_DIR;
#else
    return "/usr/local/share/sealedchamber";
#endif
}

std::vector<LanguageModuleChoice> LanguageModuleCandidates(std::uint16_t lang,
                                                           std::string_view baseName,
                                                           std::span<const std::string> folders) {
    std::vector<LanguageModuleChoice> found;
    if (lang == 0 || lang == kLanguageEnglishUs) return found;
    const std::uint16_t primary = PrimaryLanguageFallback(lang);
    std::vector<std::uint16_t> ids{lang};
    if (primary != lang) ids.push_back(primary);
    for (const std::uint16_t id : ids) {
        for (const std::string& folder : folders) {
            if (folder.empty()) continue;
            std::string path = folder;
            if (path.back() != '/') path += '/';
            path += LanguageModuleFileName(baseName, id);
            if (IsRegularFile(path)) found.push_back({id, std::move(path)});
        }
    }
    return found;
}

std::uint16_t LoadLanguageModule(StringTable& table, const LanguageSearch& search) {
    const std::uint16_t lang =
        search.requested != 0 ? search.requested : DetermineLanguage(search.locale);
    std::vector<std::string> folders{
        search.executableFolder.empty() ? ExecutableFolder() : search.executableFolder,
        search.dataFolder.empty() ? InstalledDataFolder() : search.dataFolder};
    if (folders[0] == folders[1]) folders.pop_back();
    for (const LanguageModuleChoice& c : LanguageModuleCandidates(lang, search.baseName, folders)) {
        if (table.LoadModule(c.path)) {
            table.setLanguageId(c.languageId);
            return c.languageId;
        }
    }
    table.setLanguageId(kLanguageEnglishUs);
    return kLanguageEnglishUs;
}

}  // namespace sc::app
