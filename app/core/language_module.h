#pragma once
// Choice of the user-interface language and of its language module for the program (the rules
// of the choice and of the module files: platform/language_choice.h).
//
// Modules are looked for beside the executable, then in the installed data folder. Without a
// module the built-in English is used and the language is 0x0409.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/string_table.h"
#include "platform/language_choice.h"
#include "platform/locale_language.h"

namespace sc::app {

using sc::DetermineLanguage;
using sc::kDesktopKey;
using sc::kLanguageEnglishUs;
using sc::kLanguageModuleExtension;
using sc::kLanguagePolicyKey;
using sc::kLanguagePolicyValue;
using sc::kMultiUiLanguageValue;
using sc::LanguageIdForLocale;
using sc::LanguageModuleCandidates;
using sc::LanguageModuleChoice;
using sc::LanguageModuleFileName;
using sc::LocaleEnvironment;
using sc::ParseHexScanf;
using sc::PolicyLanguage;
using sc::PrimaryLanguageFallback;
using sc::UserInterfaceLanguage;

// The first of LC_ALL, LC_MESSAGES and LANG that names a language the table knows.
std::uint16_t LocaleLanguage(const LocaleEnvironment& env);

// The folder of the running executable (from /proc/self/exe), without a trailing '/';
// empty when it cannot be determined.
std::string ExecutableFolder();
// The installed data folder (share/sealedchamber under the install prefix).
std::string InstalledDataFolder();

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
