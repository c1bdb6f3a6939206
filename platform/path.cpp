#include "platform/path.h"

#include <filesystem>
#include <system_error>

namespace sc {

std::string MakeFullPath(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    if (p.is_relative()) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    std::string full = p.lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

}  // namespace sc
