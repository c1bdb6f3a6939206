#pragma once
// Choice of the user-interface language and of its language module.
//
// The language is the first nonzero of: the policy value LCID of the current user's hive, the
// same of the local machine's hive (key Software\Policies\Dravens\IVLANG, DWORD), the current
// user's MultiUILanguageId (key Control Panel\Desktop, hexadecimal text), the locale of the
// environment (LC_ALL, LC_MESSAGES, LANG, mapped to a Windows language id), and finally 0x0409.
// Registry values are cut to their low 16 bits; 0 counts as not set.
//
// A module for language L is the file "<base><4 lower-case hex digits of L>.lng" (for example
// sealcase0407.lng). It is looked for beside the executable, then in the installed data folder;
// when neither holds one for L, the same for L' = (L & 0x3FF) | 0x400, the primary language with
// its default sublanguage (0x0807 -> 0x0407). Without a module the built-in English is used and
// the language is 0x0409. For 0x0409 no module is looked for.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/string_table.h"
#include "platform/locale_language.h"
#include "platform/registry_value.h"

namespace sc::app {

inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr char kLanguagePolicyKey[] = "Software\\Policies\\Dravens\\IVLANG";
inline constexpr char kLanguagePolicyValue[] = "LCID";
inline constexpr char kDesktopKey[] = "Control Panel\\Desktop";
inline constexpr char kMultiUiLanguageValue[] = "MultiUILanguageId";
inline constexpr char kLanguageModuleExtension[] = ".lng";

using sc::LanguageIdForLocale;
using sc::LocaleEnvironment;

// sscanf "%x" semantics: leading white space, an optional sign, an optional 0x/0X, then hex
// digits up to the first other character. Nothing when no digit could be read. A value too large
// for 32 bits reads as 0xFFFFFFFF; a minus sign negates modulo 2^32.
std::optional<std::uint32_t> ParseHexScanf(std::string_view text);

// The individual sources; 0 when the source yields nothing.
std::uint16_t PolicyLanguage(sc::reg::Hive hive);
std::uint16_t UserInterfaceLanguage();
// The first of LC_ALL, LC_MESSAGES and LANG that names a language the table knows.
std::uint16_t LocaleLanguage(const LocaleEnvironment& env);

// All sources in order; never 0.
std::uint16_t DetermineLanguage(const LocaleEnvironment& env);

constexpr std::uint16_t PrimaryLanguageFallback(std::uint16_t lang) {
    return static_cast<std::uint16_t>((lang & 0x3FF) | 0x400);
}

// "<base><hhhh>.lng".
std::string LanguageModuleFileName(std::string_view baseName, std::uint16_t lang);

// The folder of the running executable (from /proc/self/exe), without a trailing '/';
// empty when it cannot be determined.
std::string ExecutableFolder();
// The installed data folder (share/sealedchamber under the install prefix).
std::string InstalledDataFolder();

struct LanguageModuleChoice {
    std::uint16_t languageId = kLanguageEnglishUs;
    std::string path;  // empty: the built-in English texts
};

// The existing module files for `lang`: those for L in `folders` (in order), then those for L'
// in the same folders; only regular files count. Empty for 0 and 0x0409.
std::vector<LanguageModuleChoice> LanguageModuleCandidates(std::uint16_t lang,
                                                           std::string_view baseName,
                                                           std::span<const std::string> folders);

struct LanguageSearch {
    std::string baseName = "sealcase";  // the program's file name up to its last '.'
    std::string executableFolder;       // empty: ExecutableFolder()
    std::string dataFolder;             // empty: InstalledDataFolder()
    LocaleEnvironment locale;           // callers usually pass LocaleEnvironment::FromProcess()
    std::uint16_t requested = 0;        // nonzero: use this language, skip the sources
};

// The whole start-up step: determines the language, loads the first module found for it that
// can be read into `table` (modules that cannot be read are passed over) and sets the table's
// language id. Returns the language actually used: that of the module, or 0x0409.
std::uint16_t LoadLanguageModule(StringTable& table, const LanguageSearch& search);

}  // namespace sc::app
