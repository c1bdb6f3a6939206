#include "app/core/help_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/core/language_module.h"

namespace sc::app {
namespace {

constexpr std::uint16_t kPrimaryGerman = 0x07;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string HelpPageFileName(int contextId) {
    const bool known = std::find(std::begin(kHelpContextIds), std::end(kHelpContextIds),
                                 contextId) != std::end(kHelpContextIds);
    if (!known || contextId == 0) return "index.html";
    return "context-" + std::to_string(contextId) + ".html";
}

std::string_view HelpLanguageFolder(std::uint16_t language) {
    return (language & 0x3FF) == kPrimaryGerman ? "de" : "en";
}

std::string FileUrl(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + absolutePath.size() * 3);
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || c == '/') {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

std::string HelpPageUrl(int contextId, std::uint16_t language,
                        std::span<const std::string> folders) {
    std::vector<std::string_view> languages{HelpLanguageFolder(language)};
    if (languages.front() != "en") languages.push_back("en");
    std::vector<std::string> pages{HelpPageFileName(contextId)};
    if (pages.front() != "index.html") pages.push_back("index.html");
    for (const std::string& page : pages) {
        for (const std::string_view lang : languages) {
            for (const std::string& folder : folders) {
                if (folder.empty()) continue;
                std::string path = folder;
                if (path.back() != '/') path += '/';
                path += "help/";
                path += lang;
                path += '/';
                path += page;
                if (!IsRegularFile(path)) continue;
                std::error_code ec;
                const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
                return FileUrl(ec ? path : absolute.string());
            }
        }
    }
    return {};
}

std::string HelpPageUrl(int contextId, std::uint16_t language) {
    const std::string folders[] = {ExecutableFolder(), InstalledDataFolder()};
    return HelpPageUrl(contextId, language, folders);
}

}  // namespace sc::app
