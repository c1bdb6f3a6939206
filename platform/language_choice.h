#pragma once
// Choice of the user-interface language and reading of language modules, shared by the program
// and the file-manager menu (which loads the program's modules for its own texts).
//
// The language is the first nonzero of: the policy value LCID of the current user's hive, the
// same of the local machine's hive (key Software\Policies\Dravens\IVLANG, DWORD), the current
// user's MultiUILanguageId (key Control Panel\Desktop, hexadecimal text), the locale of the
// environment (LC_ALL, LC_MESSAGES, LANG, mapped to a Windows language id), and finally 0x0409.
// Registry values are cut to their low 16 bits; 0 counts as not set.
//
// A module for language L is the file "<base><4 lower-case hex digits of L>.lng" (for example
// sealcase0407.lng); when none exists for L, the one for L' = (L & 0x3FF) | 0x400, the primary
// language with its default sublanguage (0x0807 -> 0x0407), is taken. For 0x0409 no module is
// looked for.
//
// A module is UTF-8 text, one "ID<TAB>text" line per text (decimal id; escapes \n, \t and \\ in
// the text); '#' starts a comment line, blank lines and a byte order mark are ignored, CRLF is
// accepted.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_language.h"
#include "platform/registry_value.h"

namespace sc {

inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr char kLanguagePolicyKey[] = "Software\\Policies\\Dravens\\IVLANG";
inline constexpr char kLanguagePolicyValue[] = "LCID";
inline constexpr char kDesktopKey[] = "Control Panel\\Desktop";
inline constexpr char kMultiUiLanguageValue[] = "MultiUILanguageId";
inline constexpr char kLanguageModuleExtension[] = ".lng";
// A larger module file is not read.
inline constexpr std::size_t kMaxLanguageModuleBytes = 4u << 20;

// sscanf "%x" semantics: leading white space, an optional sign, an optional 0x/0X, then hex
// digits up to the first other character. Nothing when no digit could be read. A value too large
// for 32 bits reads as 0xFFFFFFFF; a minus sign negates modulo 2^32.
std::optional<std::uint32_t> ParseHexScanf(std::string_view text);

// The individual sources; 0 when the source yields nothing.
std::uint16_t PolicyLanguage(reg::Hive hive);
std::uint16_t UserInterfaceLanguage();

// All sources in order; never 0.
std::uint16_t DetermineLanguage(const LocaleEnvironment& env);

constexpr std::uint16_t PrimaryLanguageFallback(std::uint16_t lang) {
    return static_cast<std::uint16_t>((lang & 0x3FF) | 0x400);
}

// "<base><hhhh>.lng".
std::string LanguageModuleFileName(std::string_view baseName, std::uint16_t lang);

struct LanguageModuleChoice {
    std::uint16_t languageId = kLanguageEnglishUs;
    std::string path;  // empty: the built-in English texts
};

// The existing module files for `lang`: those for L in `folders` (in order), then those for L'
// in the same folders; only regular files count. Empty for 0 and 0x0409.
std::vector<LanguageModuleChoice> LanguageModuleCandidates(std::uint16_t lang,
                                                           std::string_view baseName,
                                                           std::span<const std::string> folders);

// Reads a module file whole into `content`. False when it cannot be read or is larger than
// kMaxLanguageModuleBytes (reported to the error log).
bool ReadLanguageModuleFile(const std::string& path, std::string& content);

// Receives each well-formed line's id and unescaped text; returns whether the text is taken.
using LanguageLineSink = std::function<bool(int id, std::string text)>;

// Goes through a module's lines. A line is well formed when it has a decimal id, a tab and a
// valid UTF-8 text without control characters other than tabs. Returns the line numbers
// (1-based) of the lines that were not well formed or that the sink did not take.
std::vector<int> ParseLanguageModule(std::string_view content, const LanguageLineSink& sink);

}  // namespace sc
