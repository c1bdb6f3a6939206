#pragma once
// Every user-visible text of the program, keyed by its numeric id. US English is built in; a
// language module (a UTF-8 text file, see LoadModule) overrides texts by id.
//
// Texts are UTF-8. Placeholders are printf-style: %s (text), %d/%i/%u/%x/%X/%c (integer) with the
// flags '-', '0', '+', ' ', '#', a width and a precision; %% is a percent sign. Formatting never
// reads past the arguments given: a missing argument formats as nothing, and an integer given for
// %s (or text for %d) is shown as it is.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format_text.h"

namespace sc::app {

using sc::ConversionDirectives;
using sc::FormatArg;

// Caption of every message box.
inline constexpr char kCaption[] = "Dravens Ironvault\u00ae Sealedchamber";
// Texts the program uses without an id.
inline constexpr char kInternalErrorCaption[] = "Internal Error";

// A formatted text is cut to this many bytes (never inside a UTF-8 sequence).
inline constexpr std::size_t kMaxFormattedBytes = 10000;

struct TextEntry {
    int id;
    std::string_view text;
};

// The built-in English texts, ordered by id.
std::span<const TextEntry> EnglishTexts();
// The English text of an id: from EnglishTexts(), else from the texts of situations that only
// arise on Linux (app/extra_texts.h, which a language module may translate as well); empty when
// there is none.
std::string_view EnglishText(int id);

// `text` (UTF-8) with every control character, C0, DEL and C1 (other than line breaks and tabs
// when `keepBreaks`), as '?'.
[[nodiscard]] std::string PrintableText(std::string_view text, bool keepBreaks);

// printf-style formatting of `format` with `args`, cut to kMaxFormattedBytes. Text arguments
// (file and entry names) are shown through PrintableText: a name cannot break or colour a
// message.
std::string FormatText(std::string_view format, std::span<const FormatArg> args);

// What LoadModule did with a module file.
struct ModuleLoadReport {
    int accepted = 0;
    // Line numbers (1-based) of lines that were ignored: malformed, an id without English text,
    // or placeholders that differ from the English text's.
    std::vector<int> rejectedLines;
};

class StringTable {
  public:
    // English texts.
    StringTable();

    // The text of an id; an empty string when the id is unknown.
    const std::string& Text(int id) const;
    bool Has(int id) const { return texts_.count(id) != 0; }

    // The text of `id` formatted with the arguments (texts: std::string, std::string_view,
    // const char*; integers).
    template <class... A>
    std::string Format(int id, const A&... args) const {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        return FormatText(Text(id), std::span<const FormatArg>(list, sizeof...(A)));
    }

    // Reads a language module: UTF-8 text, one "ID<TAB>text" line per text (decimal id; escapes
    // \n, \t and \\ in the text), '#' starts a comment line, blank lines and a byte order mark
    // are ignored, CRLF is accepted. A text replaces the current one only when the id has an
    // English text and its placeholders equal the English ones, so a faulty module can never
    // make formatting read arguments that are not there. Returns false (nothing changed) when
    // the file cannot be read or is larger than 4 MiB.
    bool LoadModule(const std::string& path, ModuleLoadReport* report = nullptr);
    // The same over text already in memory.
    ModuleLoadReport LoadModuleText(std::string_view content);

    // Language of the texts (0x0409 for the built-in ones); set by whoever loads a module.
    std::uint16_t languageId() const noexcept { return languageId_; }
    void setLanguageId(std::uint16_t id) noexcept { languageId_ = id; }

  private:
    std::map<int, std::string> texts_;
    std::uint16_t languageId_ = 0x0409;
};

}  // namespace sc::app
