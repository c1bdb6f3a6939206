#pragma once
// A temporary folder tree for tests, removed with everything in it at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace sc::app::testing {

class TempTree {
  public:
    TempTree() {
        const char* base = std::getenv("TMPDIR");
        std::string templ =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sc_app_XXXXXX";
        if (::mkdtemp(templ.data()) != nullptr) root_ = templ;
    }
    ~TempTree() {
        if (root_.empty()) return;
        // Read-only files and folders must not block the clean-up.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
        }
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Creates the file (and its folders) with `content`; returns its full path.
    std::string File(const std::string& relative, const std::string& content = "x") const {
        const std::string p = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string Folder(const std::string& relative) const {
        const std::string p = Path(relative);
        std::filesystem::create_directories(p);
        return p;
    }
    std::string Link(const std::string& relative, const std::string& target) const {
        const std::string p = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }
    bool Exists(const std::string& relative) const {
        struct ::stat st {};
        return ::lstat(Path(relative).c_str(), &st) == 0;
    }

  private:
    std::string root_;
};

// The whole content of a file (empty when it cannot be read).
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// n pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Makes `folder` the working folder until the end of the scope.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::filesystem::path old_;
};

}  // namespace sc::app::testing
