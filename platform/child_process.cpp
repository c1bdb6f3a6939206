#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"

extern char** environ;

namespace sc {
namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

class SpawnActions {
  public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&a_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

  private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

}  // namespace

std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (IsExecutableFile(path)) return path;
        return std::nullopt;
    }
    while (true) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view dir = searchPath.substr(0, colon);
        if (!dir.empty()) {
            std::string path(dir);
            if (path.back() != '/') path += '/';
            path += name;
            if (IsExecutableFile(path)) return path;
        }
        if (colon == std::string_view::npos) break;
        searchPath.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> FindProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    return FindProgram(name, path != nullptr ? path : "");
}

ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       bool captureOutput) {
    ChildResult result;
    SpawnActions actions;
    if (!actions.ok()) return result;
    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
        0) {
        return result;
    }
    if (captureOutput &&
        ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0) {
        return result;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, args.data(), environ) != 0) {
        return result;
    }
    result.started = true;
    writeEnd.Reset();
    if (captureOutput) {
        char buf[4096];
        while (true) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const std::size_t room = kMaxOutput - result.output.size();
            result.output.append(buf, std::min(room, static_cast<std::size_t>(n)));
        }
    }
    int status = 0;
    pid_t w;
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w == pid && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace sc
