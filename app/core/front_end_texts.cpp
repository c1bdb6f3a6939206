#include "app/core/front_end_texts.h"

#include <algorithm>
#include <iterator>

namespace sc::app {

namespace {

// Kept ordered by id: looked up by binary search.
constexpr TextEntry kTexts[] = {
    // --- Terminal (61410-61469)

    // --- Progress and interruption on a terminal (61470-61489)
    {61470, "Cancelled."},
    {61471, "Done: 1 file, %s in %s."},
    {61472, "Done: %d files, %s in %s."},
    {61473, "%s left"},

    // --- Automation service (61490-61519)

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
