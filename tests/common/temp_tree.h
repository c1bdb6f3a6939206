#pragma once
// A temporary folder tree for tests, with helpers that make files, folders and links in it by
// relative path; removed with everything in it at the end.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/temp_folder.h"

namespace sc::test {

class TempTree {
  public:
    TempTree() = default;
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
    TempFolder folder_;
    std::string root_ = folder_.path().string();
};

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

}  // namespace sc::test
