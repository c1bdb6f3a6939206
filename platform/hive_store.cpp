#include "platform/hive_store.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/secure_memory.h"

namespace sc::reg {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr char kHexDigits[] = "0123456789abcdef";

struct HiveNames {
    std::string_view full;
    std::string_view abbreviation;
};

HiveNames NamesOf(Hive hive) {
    return hive == Hive::CurrentUser ? HiveNames{"HKEY_CURRENT_USER", "HKCU"}
                                     : HiveNames{"HKEY_LOCAL_MACHINE", "HKLM"};
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Lower-cases ASCII and the letters of the Windows-1252 repertoire in valid UTF-8. Byte-wise
// matching is safe: 0xC3 and 0xC5 are lead bytes and never occur inside another character.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if ((c == 0xC3 || c == 0xC5) && i + 1 < out.size()) {
            auto& next = out[i + 1];
            const auto n = static_cast<unsigned char>(next);
            if (c == 0xC3 && n >= 0x80 && n <= 0x9E && n != 0x97) {
                next =
                    static_cast<char>(n + 0x20);  // U+00C0..U+00DE except the multiplication sign
            } else if (c == 0xC5 && (n == 0xA0 || n == 0x92 || n == 0xBD)) {
                next = static_cast<char>(n + 1);  // Š, Œ, Ž
            } else if (c == 0xC5 && n == 0xB8) {
                out[i] = static_cast<char>(0xC3);  // Ÿ -> ÿ
                next = static_cast<char>(0xBF);
            }
            ++i;
        }
    }
    return out;
}

bool HasControlChar(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

std::size_t CodePoints(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

bool ValidKeyPath(std::string_view path) {
    if (path.empty() || !codepage::IsValidUtf8(path) || HasControlChar(path)) return false;
    std::size_t depth = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || CodePoints(part) > kMaxKeyNameChars || ++depth > kMaxKeyDepth) {
            return false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool ValidValueName(std::string_view name) {
    return name.size() <= kMaxValueNameBytes && codepage::IsValidUtf8(name) &&
           !HasControlChar(name);
}

bool ValidValue(const Value& value) {
    if (value.size() > kMaxValueDataBytes) return false;
    if (value.type() == kTypeString || value.type() == kTypeExpandString) {
        const auto d = value.data();
        return codepage::IsValidUtf8(
            std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1..8 hex digits, nothing else.
bool ParseHex32(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (const char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

// Reads a quoted text starting at s[pos] == '"' with the escapes \" and \\. On success `pos` is
// just past the closing quote.
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return false;
            out.push_back(s[++i]);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

void AppendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

std::vector<std::uint8_t> Utf8ToUtf16LeZ(std::span<const std::uint8_t> utf8) {
    std::u16string wide;
    (void)codepage::Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), wide);
    std::vector<std::uint8_t> out;
    out.reserve(wide.size() * 2 + 2);
    for (const char16_t u : wide) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    sc::SecureZero(wide.data(), wide.size() * sizeof(char16_t));
    return out;
}

// The text between two line breaks; CR before LF is dropped.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line) {
        if (pos_ > text_.size()) return false;
        const std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size() + 1;
            if (line.empty()) return false;
        } else {
            line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }
    // Total length of the lines from here that a trailing backslash joins to `first`.
    std::size_t ContinuedLength(std::string_view first) const {
        std::size_t total = first.size();
        std::string_view line = Trim(first);
        std::size_t pos = pos_;
        while (!line.empty() && line.back() == '\\' && pos < text_.size()) {
            const std::size_t end = text_.find('\n', pos);
            line = Trim(text_.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
            total += line.size();
            pos = end == std::string_view::npos ? text_.size() : end + 1;
        }
        return total;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// "01,02,ff" possibly continued over several lines by a trailing backslash.
bool ParseHexList(std::string_view first, Lines& lines, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(lines.ContinuedLength(first) / 2 + 1);
    std::string_view segment = Trim(first);
    while (true) {
        bool continued = false;
        if (!segment.empty() && segment.back() == '\\') {
            continued = true;
            segment = Trim(segment.substr(0, segment.size() - 1));
        }
        std::size_t start = 0;
        while (start <= segment.size()) {
            const std::size_t comma = segment.find(',', start);
            const bool last = comma == std::string_view::npos;
            const std::string_view item =
                Trim(segment.substr(start, last ? std::string_view::npos : comma - start));
            if (item.empty()) {
                // Only a trailing comma (or an empty list) leaves an empty item.
                if (!last) return false;
            } else {
                std::uint32_t byte = 0;
                if (item.size() > 2 || !ParseHex32(item, byte)) return false;
                // Strings travel as UTF-16, up to twice their size; the caller checks the result.
                if (out.size() >= 2 * kMaxValueDataBytes + 2) return false;
                out.push_back(static_cast<std::uint8_t>(byte));
            }
            if (last) break;
            start = comma + 1;
        }
        if (!continued) return true;
        if (!lines.Next(segment)) return false;
        segment = Trim(segment);
    }
}

}  // namespace

HiveStore::Key* HiveStore::FindKey(std::string_view keyPath) {
    const auto it = keyIndex_.find(Fold(keyPath));
    return it == keyIndex_.end() ? nullptr : &keys_[it->second];
}

const HiveStore::Key* HiveStore::FindKey(std::string_view keyPath) const {
    const auto it = keyIndex_.find(Fold(keyPath));
    return it == keyIndex_.end() ? nullptr : &keys_[it->second];
}

HiveStore::Key* HiveStore::EnsureKey(std::string_view path) {
    const std::string folded = Fold(path);  // folding keeps lengths, so prefixes line up
    if (const auto it = keyIndex_.find(folded); it != keyIndex_.end()) return &keys_[it->second];

    // Parents first, so that a parent always precedes its children in the file. Looking upward
    // from the deepest parent keeps the work proportional to what is created.
    std::vector<std::size_t> ends;  // end of each component
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') ends.push_back(i);
    }
    ends.push_back(path.size());
    std::size_t firstMissing = ends.size() - 1;
    while (firstMissing > 0 && !keyIndex_.contains(folded.substr(0, ends[firstMissing - 1]))) {
        --firstMissing;
    }
    std::size_t added = 0;
    for (std::size_t k = firstMissing; k < ends.size(); ++k) added += ends[k];
    // Every key path is written out in full, so more than a file's worth can never be saved.
    if (pathBytes_ + added > kMaxHiveFileBytes) return nullptr;
    for (std::size_t k = firstMissing; k < ends.size(); ++k) {
        keyIndex_.emplace(folded.substr(0, ends[k]), keys_.size());
        keys_.push_back(Key{std::string(path.substr(0, ends[k])), {}, {}});
    }
    pathBytes_ += added;
    return &keys_.back();
}

void HiveStore::Reindex() {
    keyIndex_.clear();
    pathBytes_ = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        keyIndex_.emplace(Fold(keys_[i].path), i);
        pathBytes_ += keys_[i].path.size();
    }
}

bool HiveStore::KeyExists(std::string_view keyPath) const {
    return keyPath.empty() || FindKey(keyPath) != nullptr;
}

sc::Status HiveStore::CreateKey(std::string_view keyPath) {
    if (!ValidKeyPath(keyPath)) return sc::DTWERR_ILLEGAL_ARGUMENT;
    return EnsureKey(keyPath) != nullptr ? sc::DTWERR_OK : sc::DTWERR_ILLEGAL_ARGUMENT;
}

const Value* HiveStore::Find(std::string_view keyPath, std::string_view name) const {
    const Key* key = FindKey(keyPath);
    if (key == nullptr) return nullptr;
    const auto it = key->index.find(Fold(name));
    return it == key->index.end() ? nullptr : &key->values[it->second].value;
}

sc::Status HiveStore::Set(std::string_view keyPath, std::string_view name, Value value) {
    if (!ValidKeyPath(keyPath) || !ValidValueName(name) || !ValidValue(value)) {
        return sc::DTWERR_ILLEGAL_ARGUMENT;
    }
    Key* found = EnsureKey(keyPath);
    if (found == nullptr) return sc::DTWERR_ILLEGAL_ARGUMENT;
    Key& key = *found;
    const auto [it, inserted] = key.index.try_emplace(Fold(name), key.values.size());
    if (inserted) {
        key.values.push_back(NamedValue{std::string(name), std::move(value)});
    } else {
        key.values[it->second].value = std::move(value);
    }
    return sc::DTWERR_OK;
}

sc::Status HiveStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    Key* key = FindKey(keyPath);
    if (key == nullptr) return sc::DTWERR_NOT_FOUND;
    const auto it = key->index.find(Fold(name));
    if (it == key->index.end()) return sc::DTWERR_NOT_FOUND;
    key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(it->second));
    key->index.clear();
    for (std::size_t i = 0; i < key->values.size(); ++i) {
        key->index.emplace(Fold(key->values[i].name), i);
    }
    return sc::DTWERR_OK;
}

sc::Status HiveStore::DeleteKey(std::string_view keyPath) {
    if (!ValidKeyPath(keyPath)) return sc::DTWERR_ILLEGAL_ARGUMENT;
    if (FindKey(keyPath) == nullptr) return sc::DTWERR_NOT_FOUND;
    const std::string folded = Fold(keyPath);
    const std::string childPrefix = folded + '\\';
    std::erase_if(keys_, [&](const Key& k) {
        const std::string f = Fold(k.path);
        return f == folded || f.starts_with(childPrefix);
    });
    Reindex();
    return sc::DTWERR_OK;
}

std::vector<NamedValue> HiveStore::Values(std::string_view keyPath) const {
    const Key* key = FindKey(keyPath);
    return key == nullptr ? std::vector<NamedValue>{} : key->values;
}

std::vector<std::string> HiveStore::Subkeys(std::string_view keyPath) const {
    std::vector<std::string> out;
    if (!KeyExists(keyPath)) return out;
    const std::string prefix = keyPath.empty() ? std::string() : Fold(keyPath) + '\\';
    for (const Key& k : keys_) {
        const std::string f = Fold(k.path);
        if (f.size() > prefix.size() && f.starts_with(prefix) &&
            f.find('\\', prefix.size()) == std::string::npos) {
            out.push_back(k.path.substr(prefix.size()));
        }
    }
    return out;
}

std::optional<HiveStore> HiveStore::Parse(Hive hive, std::string_view text, std::string* error) {
    const auto fail = [&](std::size_t line, const char* why) -> std::optional<HiveStore> {
        if (error != nullptr) *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    if (text.size() > kMaxHiveFileBytes) return fail(0, "file too large");

    // regedit writes UTF-16LE with a byte order mark by default.
    std::string converted;
    struct Wiper {
        std::string& s;
        ~Wiper() { sc::SecureZero(s); }
    } wiper{converted};
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        if (text.size() % 2 != 0) return fail(0, "odd length for UTF-16");
        std::u16string wide;
        wide.reserve(text.size() / 2);
        for (std::size_t i = 2; i < text.size(); i += 2) {
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                                 static_cast<unsigned char>(text[i + 1]) << 8));
        }
        converted = codepage::Utf16ToUtf8(wide);
        sc::SecureZero(wide.data(), wide.size() * sizeof(char16_t));
        text = converted;
    } else if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (text.find('\0') != std::string_view::npos || !codepage::IsValidUtf8(text)) {
        return fail(0, "not UTF-8 text");
    }

    HiveStore store(hive);
    const HiveNames names = NamesOf(hive);
    Lines lines(text);
    std::string_view line;
    bool sawHeader = false;
    Key* current = nullptr;
    bool inRoot = false;
    std::string name;
    std::string str;
    while (lines.Next(line)) {
        const std::size_t n = lines.number();
        const std::string_view t = Trim(line);
        if (t.empty() || t.front() == ';') continue;
        if (!sawHeader) {
            if (t != kHeader) return fail(n, "missing header line");
            sawHeader = true;
            continue;
        }
        if (t.front() == '[') {
            if (t.back() != ']' || t.size() < 3) return fail(n, "bad key line");
            const std::string_view inner = t.substr(1, t.size() - 2);
            const std::size_t slash = inner.find('\\');
            const std::string_view root = inner.substr(0, slash);
            if (!EqualsAsciiNoCase(root, names.full) &&
                !EqualsAsciiNoCase(root, names.abbreviation)) {
                return fail(n, "key outside this hive");
            }
            current = nullptr;
            inRoot = slash == std::string_view::npos;
            if (inRoot) continue;
            const std::string_view path = inner.substr(slash + 1);
            if (!ValidKeyPath(path)) return fail(n, "bad key path");
            current = store.EnsureKey(path);  // valid until the next section grows keys_
            if (current == nullptr) return fail(n, "too many keys");
            continue;
        }
        if (t.front() != '"' && t.front() != '@') return fail(n, "unexpected line");
        if (current == nullptr) {
            return fail(n, inRoot ? "value at the hive root" : "value outside a key");
        }
        std::size_t pos = 0;
        if (t.front() == '@') {
            name.clear();
            pos = 1;
        } else if (!ParseQuoted(t, pos, name)) {
            return fail(n, "bad value name");
        }
        if (!ValidValueName(name)) return fail(n, "bad value name");
        std::string_view rest = Trim(t.substr(pos));
        if (rest.empty() || rest.front() != '=') return fail(n, "missing '='");
        rest = Trim(rest.substr(1));

        Value value;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t end = 0;
            if (!ParseQuoted(rest, end, str) || !Trim(rest.substr(end)).empty()) {
                return fail(n, "bad string value");
            }
            value = Value(kTypeString, std::vector<std::uint8_t>(str.begin(), str.end()));
            sc::SecureZero(str);
        } else if (EqualsAsciiNoCase(rest.substr(0, 6), "dword:")) {
            std::uint32_t v = 0;
            if (!ParseHex32(rest.substr(6), v)) return fail(n, "bad dword value");
            value = Value::Dword(v);
        } else if (EqualsAsciiNoCase(rest.substr(0, 3), "hex")) {
            rest.remove_prefix(3);
            std::uint32_t type = kTypeBinary;
            if (!rest.empty() && rest.front() == '(') {
                const std::size_t close = rest.find(')');
                if (close == std::string_view::npos ||
                    !ParseHex32(rest.substr(1, close - 1), type)) {
                    return fail(n, "bad hex type");
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return fail(n, "bad hex value");
            std::vector<std::uint8_t> bytes;
            if (!ParseHexList(rest.substr(1), lines, bytes)) {
                sc::SecureZero(bytes.data(), bytes.size());
                return fail(n, "bad hex value");
            }
            if (type == kTypeString || type == kTypeExpandString) {
                // Stored as UTF-16LE with a terminator; kept here as UTF-8 without it.
                if (bytes.size() % 2 != 0) return fail(n, "odd length for UTF-16");
                std::u16string wide;
                wide.reserve(bytes.size() / 2);
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    wide.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
                }
                if (!wide.empty() && wide.back() == 0) wide.pop_back();
                str = codepage::Utf16ToUtf8(wide);
                sc::SecureZero(wide.data(), wide.size() * sizeof(char16_t));
                sc::SecureZero(bytes.data(), bytes.size());
                bytes.assign(str.begin(), str.end());
                sc::SecureZero(str);
            }
            value = Value(type, std::move(bytes));
        } else {
            return fail(n, "unsupported value");
        }
        if (value.size() > kMaxValueDataBytes) return fail(n, "value too large");
        Key& key = *current;
        const auto [it, inserted] = key.index.try_emplace(Fold(name), key.values.size());
        if (inserted) {
            key.values.push_back(NamedValue{name, std::move(value)});
        } else {
            key.values[it->second].value = std::move(value);
        }
    }
    return store;
}

std::string HiveStore::Serialize() const {
    const std::string_view root = NamesOf(hive_).full;
    std::size_t estimate = kHeader.size() + 4;
    for (const Key& k : keys_) {
        estimate += root.size() + k.path.size() + 8;
        for (const NamedValue& v : k.values)
            estimate += v.name.size() * 2 + v.value.size() * 8 + 64;
    }
    std::string out;
    out.reserve(estimate);  // one allocation: no stray copies of secret data on the heap
    out.append(kHeader).append("\n\n");
    char hex[24];
    for (const Key& k : keys_) {
        out.append("[").append(root).append("\\").append(k.path).append("]\n");
        for (const NamedValue& nv : k.values) {
            const std::size_t lineStart = out.size();
            if (nv.name.empty()) {
                out.push_back('@');
            } else {
                AppendQuoted(out, nv.name);
            }
            out.push_back('=');
            const Value& v = nv.value;
            const auto d = v.data();
            const std::string_view asText(reinterpret_cast<const char*>(d.data()), d.size());
            if (v.type() == kTypeString && !HasControlChar(asText)) {
                AppendQuoted(out, asText);
                out.push_back('\n');
                continue;
            }
            if (const auto dw = v.AsDword()) {
                std::snprintf(hex, sizeof hex, "dword:%08x", *dw);
                out.append(hex).push_back('\n');
                continue;
            }
            std::vector<std::uint8_t> utf16;
            std::span<const std::uint8_t> bytes = d;
            if (v.type() == kTypeString || v.type() == kTypeExpandString) {
                utf16 = Utf8ToUtf16LeZ(d);
                bytes = utf16;
            }
            if (v.type() == kTypeBinary) {
                out.append("hex:");
            } else {
                std::snprintf(hex, sizeof hex, "hex(%x):", v.type());
                out.append(hex);
            }
            // Lines wrapped near 80 columns the way regedit does.
            std::size_t column = out.size() - lineStart;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                out.push_back(kHexDigits[bytes[i] >> 4]);
                out.push_back(kHexDigits[bytes[i] & 0xF]);
                column += 2;
                if (i + 1 < bytes.size()) {
                    out.push_back(',');
                    ++column;
                    if (column > 76) {
                        out.append("\\\n  ");
                        column = 2;
                    }
                }
            }
            out.push_back('\n');
            sc::SecureZero(utf16.data(), utf16.size());
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace sc::reg
