#pragma once
// A recording stand-in for the program, and environment changes undone at the end of a test.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/files.h"

namespace sc::test {

// Sets or unsets environment variables for the life of the object.
class EnvChange {
  public:
    EnvChange() = default;
    EnvChange(const EnvChange&) = delete;
    EnvChange& operator=(const EnvChange&) = delete;
    ~EnvChange() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A script standing in for sealcase: it writes its arguments (each ended by a NUL byte) to
// "<folder>/argv" and a copy of the command file it is given ("@file") to "<folder>/cmd". The
// argument file appears whole, by a rename.
inline std::string WriteRecordingProgram(const std::filesystem::path& folder) {
    const std::string program = (folder / "record.sh").string();
    const std::string out = (folder / "argv").string();
    WriteText(program,
              "#!/bin/sh\n"
              "out='" +
                  out +
                  "'\n"
                  ": > \"$out.part\"\n"
                  "for a in \"$@\"; do\n"
                  "  printf '%s\\0' \"$a\" >> \"$out.part\"\n"
                  "  case \"$a\" in @*) cat -- \"${a#@}\" > '" +
                  (folder / "cmd").string() +
                  "' ;; esac\n"
                  "done\n"
                  "mv \"$out.part\" \"$out\"\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

// Waits (up to 30 s) for a file to exist.
inline bool WaitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The arguments the recording program saw after its own name.
inline std::vector<std::string> RecordedArguments(const std::filesystem::path& folder) {
    if (!WaitForFile(folder / "argv")) return {};
    const std::string all = ReadText(folder / "argv");
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t nul = all.find('\0'); nul != std::string::npos; nul = all.find('\0', start)) {
        args.push_back(all.substr(start, nul - start));
        start = nul + 1;
    }
    return args;
}

}  // namespace sc::test
