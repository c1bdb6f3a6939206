#pragma once
// Test scaffolding: a private temporary folder, hive files inside it, and environment variables
// that are put back when the test ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

namespace sc::app::testing {

class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Remember(name);
        ::unsetenv(name.c_str());
    }

  private:
    void Remember(const std::string& name) {
        if (saved_.count(name) != 0) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

using TempDir = test::TempFolder;

inline void WriteFile(const std::string& path, const std::string& content, int mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteText(path, content);
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

inline constexpr auto& ReadFile = test::ReadText;

// Both hives point into a fresh folder; the files start absent (empty hives).
class HiveFiles {
  public:
    HiveFiles() {
        env_.Set("SEALEDCHAMBER_USER_REG", user());
        env_.Set("SEALEDCHAMBER_MACHINE_REG", machine());
    }
    std::string user() const { return dir_ / "user.reg"; }
    std::string machine() const { return dir_ / "machine.reg"; }
    // Writes a hive file from its sections (without the version line).
    void SetUser(const std::string& body) const { WriteFile(user(), kHeader + body); }
    void SetMachine(const std::string& body) const { WriteFile(machine(), kHeader + body); }
    const TempDir& dir() const { return dir_; }
    ScopedEnv& env() { return env_; }

  private:
    static inline const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace sc::app::testing
