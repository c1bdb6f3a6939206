#include "app/core/front_end_texts.h"

#include <algorithm>
#include <iterator>

namespace sc::app {

namespace {

// Kept ordered by id: looked up by binary search.
constexpr TextEntry kTexts[] = {
    // --- Terminal (61410-61469)
    {61410,
     "Long options:\n  --list <archive> [--json] ... List the entries of an archive (as JSON for "
     "scripts)\n  --test <archive> ... Decrypt and check every entry, writing nothing\n  --version "
     "... Show the version\n  --help ... Show this help\n"},
    {61411, "sealcase %s (archive format %s)\n"},
    {61412, "Command line error: The option %s needs the name of an archive."},
    {61413, "Command line error: Only one operation can be chosen at a time."},
    {61414,
     "No password given: use -p, the SEALCASE_PASSWORD variable or a terminal to type it on."},
    {61415, "Password for %s: "},
    {61416, "New password for %s: "},
    {61417, "The same password again: "},
    {61418, "Password of the password history: "},
    {61419, "New password for the password history: "},
    {61420, "%s exists. Replace it?"},
    {61421, " [y]es, [n]o, [a]ll, [c]ancel: "},
    {61422, " [y]es, [n]o, [c]ancel: "},
    {61423, " [y]es, [n]o: "},
    {61424, "%s: exists and has not been replaced."},
    {61425, "%s: all %d entries are sound."},
    {61426, "%s: entry %s is damaged."},
    {61427, "Archives of the older format can only be checked by extracting them."},
    {61428, "Size"},
    {61429, "Stored"},
    {61430, "Algorithm"},
    {61431, "Compression"},
    {61432, "Date"},
    {61433, "Name"},
    {61434, "none"},

    // --- Progress and interruption on a terminal (61470-61489)
    {61470, "Cancelled."},
    {61471, "Done: 1 file, %s in %s."},
    {61472, "Done: %d files, %s in %s."},
    {61473, "%s left"},

    // --- Automation service (61490-61519)
    {61490, "Self-extracting encrypted archives have been disabled by your administrator."},
    {61491, "The automation service cannot reach the session bus: %s"},
    {61492, "Another automation service already serves %s on the session bus."},
    {61493,
     "The automation service answers only on the local session bus, not over a network "
     "address."},

    // --- Desktop keyring (61540-61549)
    {61540, "Sealedchamber: password of the password history"},
    {61541,
     "The desktop keyring is locked, refused the password of the password history or did not "
     "answer in time."},

    // An entry that no id reaches, so that the table is never empty while sections are filled.
    {-1, ""},
};

constexpr bool Ordered(std::span<const TextEntry> texts) {
    return std::is_sorted(texts.begin(), texts.end() - 1,
                          [](const TextEntry& a, const TextEntry& b) { return a.id < b.id; });
}
static_assert(Ordered(kTexts), "front-end texts must stay ordered by id");

}  // namespace

std::span<const TextEntry> FrontEndEnglishTexts() {
    return std::span<const TextEntry>(kTexts).first(std::size(kTexts) - 1);
}

std::string_view FrontEndEnglishText(int id) {
    const std::span<const TextEntry> texts = FrontEndEnglishTexts();
    const auto it = std::lower_bound(texts.begin(), texts.end(), id,
                                     [](const TextEntry& e, int v) { return e.id < v; });
    if (it == texts.end() || it->id != id) return {};
    return it->text;
}

}  // namespace sc::app
