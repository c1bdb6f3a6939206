#pragma once
// In-memory contents of one hive and its text form, the registry-export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Dravens\IVSC]
//   "Name"=dword:00000001
//   "Text"="with \"quotes\" and \\ backslash"
//   "Bin"=hex:01,02,ff
//
// Key paths are given without the hive prefix ("SOFTWARE\\Dravens\\IVSC"). Key and value names
// compare without regard to case (ASCII and the letters of Windows-1252) and keep the case they
// were first written with. Creating a key creates its missing parents, as the registry does.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry_value.h"
#include "platform/status.h"

namespace sc::reg {

class HiveStore {
  public:
    explicit HiveStore(Hive hive) : hive_(hive) {}

    // Accepts UTF-8 (with or without BOM) or UTF-16LE with BOM, LF or CRLF, ';' comment lines,
    // "@" for the default value, hex(N): values and hex lines continued with a trailing
    // backslash. Returns nothing when the text does not parse; `error` then says where and why.
    static std::optional<HiveStore> Parse(Hive hive, std::string_view text,
                                          std::string* error = nullptr);
    // UTF-8, LF line ends, keys in store order, values in store order.
    std::string Serialize() const;

    Hive hive() const noexcept { return hive_; }
    bool empty() const noexcept { return keys_.empty(); }

    bool KeyExists(std::string_view keyPath) const;
    [[nodiscard]] sc::Status CreateKey(std::string_view keyPath);
    // The value, or null; the pointer lives until the next change of the store.
    const Value* Find(std::string_view keyPath, std::string_view name) const;
    // Creates the key when missing; replaces an existing value in place (keeps its position).
    [[nodiscard]] sc::Status Set(std::string_view keyPath, std::string_view name, Value value);
    // DTWERR_NOT_FOUND when there was nothing to delete.
    [[nodiscard]] sc::Status DeleteValue(std::string_view keyPath, std::string_view name);
    // Deletes the key with all its subkeys.
    [[nodiscard]] sc::Status DeleteKey(std::string_view keyPath);
    // In store order; empty when the key does not exist.
    std::vector<NamedValue> Values(std::string_view keyPath) const;
    // Names (last path component) of the direct subkeys, in store order.
    std::vector<std::string> Subkeys(std::string_view keyPath) const;

  private:
    struct Key {
        std::string path;  // as first written, components joined by '\'
        std::vector<NamedValue> values;
        std::unordered_map<std::string, std::size_t> index;  // folded name -> position
    };

    Key* FindKey(std::string_view keyPath);
    const Key* FindKey(std::string_view keyPath) const;
    // Null when the keys would no longer fit in a file.
    Key* EnsureKey(std::string_view validPath);
    void Reindex();

    Hive hive_;
    std::vector<Key> keys_;
    std::unordered_map<std::string, std::size_t> keyIndex_;  // folded path -> position
    std::size_t pathBytes_ = 0;                              // sum of the key path lengths
};

}  // namespace sc::reg
