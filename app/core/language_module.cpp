#include "app/core/language_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/registry.h"

namespace sc::app {
namespace {

// Longest MultiUILanguageId read, terminator included.
constexpr std::size_t kMaxUiLanguageBytes = 260;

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
    // A variable naming a language without a Windows id leaves the choice to the next one.
    return sc::LocaleLanguage(env, UnknownLocale::kSkipped);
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
