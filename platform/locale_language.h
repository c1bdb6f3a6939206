#pragma once
// The language the locale environment asks for, as a Windows language id (the language in the
// low 10 bits, the territory above them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sc {

inline constexpr std::uint16_t kLocaleEnglishUs = 0x0409;

// The locale variables (LC_ALL, LC_MESSAGES, LANG, consulted in this order) and LANGUAGE, the
// user's list of languages ("de:fr"), which comes first unless the locale found is C or POSIX
// (as gettext has it: a run in the C locale is asked for untranslated messages). Nothing =
// unset. An empty value counts as unset.
struct LocaleEnvironment {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    std::optional<std::string> language{};

    static LocaleEnvironment FromProcess();
};

// The Windows language id of a POSIX locale name such as "de_CH.UTF-8" or "fr_FR@euro"
// (language letters in either case); a territory missing from the table gives the language's
// main id ("de_LI" -> 0x0407); "C" and "POSIX" give 0x0409; unknown or empty names give 0.
[[nodiscard]] std::uint16_t LanguageIdForLocale(std::string_view locale);

// The first language of LANGUAGE that has an id (when LANGUAGE counts), else the first locale
// variable that is set; empty when none is.
[[nodiscard]] std::string MessageLocale(const LocaleEnvironment& env);

// What a variable naming a language the table does not know means.
enum class UnknownLocale {
    kDecides,  // it still decides: the result is 0
    kSkipped,  // the next variable is consulted
};

// The language id the variables ask for; 0 when none does. Languages of LANGUAGE without an id
// are always passed over (it is a list of preferences).
[[nodiscard]] std::uint16_t LocaleLanguage(const LocaleEnvironment& env, UnknownLocale unknown);

}  // namespace sc
