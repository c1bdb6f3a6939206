#include "platform/language_choice.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/codepage.h"
#include "platform/errlog.h"
#include "platform/registry.h"

namespace sc {
namespace {

// Longest MultiUILanguageId read, terminator included.
constexpr std::size_t kMaxUiLanguageBytes = 260;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint16_t Low16(std::uint32_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

}  // namespace

std::optional<std::uint32_t> ParseHexScanf(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" is a prefix only when a hex digit follows; otherwise the "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        any = true;
        value = value * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (!any) return std::nullopt;
    std::uint32_t v = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    if (negative && !overflow) v = 0u - v;
    return v;
}

std::uint16_t PolicyLanguage(reg::Hive hive) {
    const auto v = reg::ReadDword(hive, kLanguagePolicyKey, kLanguagePolicyValue);
    return v ? Low16(*v) : 0;
}

std::uint16_t UserInterfaceLanguage() {
    const auto s = reg::ReadString(reg::Hive::CurrentUser, kDesktopKey, kMultiUiLanguageValue);
    if (!s || s->size() >= kMaxUiLanguageBytes) return 0;
    const auto v = ParseHexScanf(*s);
    return v ? Low16(*v) : 0;
}

std::uint16_t DetermineLanguage(const LocaleEnvironment& env) {
    if (const auto id = PolicyLanguage(reg::Hive::CurrentUser)) return id;
    if (const auto id = PolicyLanguage(reg::Hive::LocalMachine)) return id;
    if (const auto id = UserInterfaceLanguage()) return id;
    // A variable naming a language without a Windows id leaves the choice to the next one.
    if (const auto id = LocaleLanguage(env, UnknownLocale::kSkipped)) return id;
    return kLanguageEnglishUs;
}

std::string LanguageModuleFileName(std::string_view baseName, std::uint16_t lang) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(baseName);
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(lang >> shift) & 0xF];
    return name + kLanguageModuleExtension;
}

std::vector<LanguageModuleChoice> LanguageModuleCandidates(std::uint16_t lang,
                                                           std::string_view baseName,
                                                           std::span<const std::string> folders) {
    std::vector<LanguageModuleChoice> found;
    if (lang == 0 || lang == kLanguageEnglishUs) return found;
    const std::uint16_t primary = PrimaryLanguageFallback(lang);
    std::vector<std::uint16_t> ids{lang};
    if (primary != lang) ids.push_back(primary);
    for (const std::uint16_t id : ids) {
        for (const std::string& folder : folders) {
            if (folder.empty()) continue;
            std::string path = folder;
            if (path.back() != '/') path += '/';
            path += LanguageModuleFileName(baseName, id);
            if (IsRegularFile(path)) found.push_back({id, std::move(path)});
        }
    }
    return found;
}

bool ReadLanguageModuleFile(const std::string& path, std::string& content) {
    content.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        content.append(buf, static_cast<std::size_t>(in.gcount()));
        if (content.size() > kMaxLanguageModuleBytes) {
            ErrLogWrite(1, "SCLANG", "LoadModule", 1, DTWERR_BUFFER_SIZE,
                        "Language module %s is too large", path.c_str());
            content.clear();
            return false;
        }
    }
    if (in.bad()) {
        content.clear();
        return false;
    }
    return true;
}

std::vector<int> ParseLanguageModule(std::string_view content, const LanguageLineSink& sink) {
    std::vector<int> rejected;
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    int lineNo = 0;
    while (!content.empty()) {
        const std::size_t nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') {
            continue;
        }
        const std::size_t tab = line.find('\t');
        int id = 0;
        const std::string_view idText = line.substr(0, tab);
        const auto res = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        const bool idOk = tab != std::string_view::npos && !idText.empty() &&
                          res.ec == std::errc() && res.ptr == idText.data() + idText.size() &&
                          idText.front() != '-';
        const std::string_view raw = idOk ? line.substr(tab + 1) : std::string_view();
        const bool ok = idOk && codepage::IsValidUtf8(raw) && !HasControlCharacters(raw) &&
                        sink(id, Unescape(raw));
        if (!ok) rejected.push_back(lineNo);
    }
    return rejected;
}

}  // namespace sc
