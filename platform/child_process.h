#pragma once
// Starting helper programs directly (posix_spawn, never a shell), so file names reach them as
// single arguments whatever characters they hold.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sc {

// The full path of an executable regular file: `name` itself when it holds a '/', else the first
// match in the ':'-separated `searchPath` (empty entries are skipped, so the current folder is
// never searched implicitly). Nothing when there is none.
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);
// The same over $PATH.
std::optional<std::string> FindProgram(std::string_view name);

struct ChildResult {
    bool started = false;  // the program could be started
    bool exited = false;   // it ended normally (not by a signal)
    int exitCode = -1;     // its exit code when it ended normally
    std::string output;    // standard output, when captured (at most 64 KiB kept)
};

// Runs `path` with `argv` (argv[0] included) and the current environment, standard input from
// /dev/null, and waits for it. Standard output is captured when `captureOutput` is set,
// otherwise inherited.
ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       bool captureOutput);

}  // namespace sc
