#pragma once
// Where the help page of a dialog or of the whole window is. The help is a folder of HTML pages,
// one per language ("help/en", "help/de"), each named after the context id it explains
// ("context-6.html") with "index.html" as the contents (context 0). The pages are looked for
// beside the running program first (the build copies them there), then in the installed data
// folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sc::app {

// The context ids that have a page of their own; any other id shows the contents.
inline constexpr int kHelpContextIds[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// "index.html" for 0 and for ids without a page, else "context-<id>.html".
std::string HelpPageFileName(int contextId);

// The help folder's language: "de" for German of any region (primary language 0x07), else "en".
std::string_view HelpLanguageFolder(std::uint16_t language);

// "file://" and the absolute path, every byte outside the unreserved characters and '/'
// percent-encoded, so that blanks, '#', '?' and non-ASCII names survive the hand-off to a browser.
std::string FileUrl(std::string_view absolutePath);

// The URL of the first existing file of: the page in the user's language, the same page in
// English, the contents in the user's language, the contents in English; each looked for in
// "<folder>/help/<lang>/" of every folder in order (a relative folder counts from the working
// folder). Empty when no folder holds any of them.
std::string HelpPageUrl(int contextId, std::uint16_t language,
                        std::span<const std::string> folders);

// The same over the program's own folder and the installed data folder.
std::string HelpPageUrl(int contextId, std::uint16_t language);

}  // namespace sc::app
