// Parses arbitrary bytes as a settings hive file. Whatever parses must come back unchanged from
// its own text form, or a later load would lose or reject what was saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hive_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using sc::reg::Hive;
    using sc::reg::HiveStore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = HiveStore::Parse(Hive::CurrentUser, text);
    if (!first) return 0;
    const std::string saved = first->Serialize();
    const auto second = HiveStore::Parse(Hive::CurrentUser, saved);
    if (!second || second->Serialize() != saved) std::abort();
    return 0;
}
