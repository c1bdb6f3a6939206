#include "engine/entry_name.h"

#include "engine/archive_format.h"
#include "platform/codepage.h"

namespace sc {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Safety rules on the decoded (UTF-8) form, where the byte-order mark no longer hides a
// leading component.
bool IsSafe(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return false;
    if (IsSeparator(text.front())) return false;
    const char first = text.front();
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (text.size() >= 2 && letter && text[1] == ':') return false;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = begin;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view component = text.substr(begin, end - begin);
        if (component.empty() || component == "." || component == "..") return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

bool EntryNameFromUtf8(std::string_view utf8, std::string& name) {
    name.clear();
    if (!codepage::IsValidUtf8(utf8)) return false;
    std::string ansi;
    // A Windows-1252 form that starts with the mark's three bytes would read back as UTF-8.
    if (codepage::Utf8ToAnsi(utf8, ansi) && !ansi.starts_with(kUtf8Bom)) {
        name = std::move(ansi);
    } else {
        name.reserve(kUtf8Bom.size() + utf8.size());
        name.append(kUtf8Bom);
        name.append(utf8);
    }
    return true;
}

std::string EntryNameToUtf8(std::string_view name) {
    if (name.starts_with(kUtf8Bom)) {
        const std::string_view rest = name.substr(kUtf8Bom.size());
        if (codepage::IsValidUtf8(rest)) return std::string(rest);
    }
    return codepage::AnsiToUtf8(name);
}

Status CheckEntryName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return DTWERR_SC_BAD_FILE;
    if (name.find('\0') != std::string_view::npos) return DTWERR_SC_BAD_FILE;
    return IsSafe(EntryNameToUtf8(name)) ? DTWERR_OK : DTWERR_SC_BAD_FILE;
}

Status EntryNameFromPath(std::string_view relativePath, std::string& name) {
    name.clear();
    // A backslash inside a Linux component would turn into a separator in the archive.
    if (relativePath.find('\\') != std::string_view::npos || !IsSafe(relativePath)) {
        return DTWERR_SC_BAD_FILE;
    }
    std::string text(relativePath);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    std::string stored;
    if (!EntryNameFromUtf8(text, stored) || CheckEntryName(stored) != DTWERR_OK) {
        return DTWERR_SC_BAD_FILE;
    }
    name = std::move(stored);
    return DTWERR_OK;
}

Status EntryNameToPath(std::string_view name, std::string& relativePath) {
    relativePath.clear();
    if (const Status status = CheckEntryName(name); status != DTWERR_OK) return status;
    std::string text = EntryNameToUtf8(name);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    relativePath = std::move(text);
    return DTWERR_OK;
}

}  // namespace sc
