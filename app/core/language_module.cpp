#include "app/core/language_module.h"

#include <unistd.h>

namespace sc::app {

std::uint16_t LocaleLanguage(const LocaleEnvironment& env) {
    // A variable naming a language without a Windows id leaves the choice to the next one.
    return sc::LocaleLanguage(env, UnknownLocale::kSkipped);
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
