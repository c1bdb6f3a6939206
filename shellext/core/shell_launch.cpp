#include "shellext/core/shell_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"

extern char** environ;

namespace sc::shell {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// In a child of a possibly multi-threaded process only async-signal-safe calls are allowed:
// these two write the failure to the parent and leave.
[[noreturn]] void ReportAndExit(int fd, int error) {
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

std::string CommandFileFolder() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] == '/') return value;
    }
    return "/tmp";
}

bool CommandFileCarries(std::string_view path) {
    return !path.empty() && path.find('"') == std::string_view::npos &&
           path.find('\0') == std::string_view::npos;
}

bool ArgumentCarries(std::string_view argument) {
    if (argument.empty() || argument.find('\0') != std::string_view::npos) return false;
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (i > 0 && !blank(argument[i - 1])) continue;
        const std::string_view rest = argument.substr(i);
        if (rest.size() < 2 || rest[0] != '-' || (rest[1] != 'q' && rest[1] != 'Q')) continue;
        if (rest.size() == 2 || blank(rest[2]) || rest[2] == '+') return false;
    }
    return true;
}

std::string CommandFileContent(std::span<const std::string> paths) {
    std::string content = "-shell ";
    for (const std::string& p : paths) {
        content += '"';
        content += p;
        content += "\" ";
    }
    return content;
}

std::string WriteCommandFile(const std::string& folder, std::string_view content) {
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += "SC_XXXXXX";
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return {};
    if (!WriteAll(fd.get(), content) || fd.Close() != 0) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

std::optional<std::vector<std::string>> CommandArguments(const std::string& program,
                                                         MenuCommand command,
                                                         std::span<const std::string> paths,
                                                         const std::string& folder) {
    std::vector<std::string> args{program};
    if (command == MenuCommand::Decrypt) {
        if (paths.size() != 1) return std::nullopt;
        const std::string option = "-d" + paths.front();
        if (ArgumentCarries(option)) {
            args.push_back(option);
            return args;
        }
        if (!CommandFileCarries(paths.front())) return std::nullopt;
        // In a command file a quoted token is one word, whatever blanks it holds.
        const std::string file = WriteCommandFile(folder, "-shell \"" + option + "\" ");
        if (!file.empty()) args.push_back("@" + file);
        return args;
    }
    if (command == MenuCommand::EncryptAndSend) args.emplace_back("-m");
    if (command == MenuCommand::Encrypt || command == MenuCommand::EncryptAndSend) {
        args.emplace_back("-e");
    }
    if (command == MenuCommand::SecureDelete) args.emplace_back("-w");
    if (paths.empty()) return args;

    const auto every = [paths](bool (*carries)(std::string_view)) {
        return std::all_of(paths.begin(), paths.end(),
                           [carries](const std::string& p) { return carries(p); });
    };
    const bool asArguments = every(&ArgumentCarries);
    const bool inFile = every(&CommandFileCarries);
    if (asArguments && (paths.size() == 1 || !inFile)) {
        args.insert(args.end(), paths.begin(), paths.end());
        return args;
    }
    if (!inFile) return std::nullopt;
    const std::string file = WriteCommandFile(folder, CommandFileContent(paths));
    if (!file.empty()) args.push_back("@" + file);
    return args;
}

int StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    // Everything the children need is made here: after fork they may not allocate.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    sigset_t none;
    sigemptyset(&none);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);

    // A child that starts the program and ends at once: the program is then nobody's child here,
    // so the file manager neither waits for it nor keeps a zombie.
    const pid_t middle = ::fork();
    if (middle < 0) return errno;
    if (middle == 0) {
        const pid_t program = ::fork();
        if (program < 0) ReportAndExit(writeEnd.get(), errno);
        if (program > 0) ::_exit(0);
        ::setsid();
        // The program starts as from a desktop launcher, not with the file manager's signal
        // settings (an ignored signal stays ignored across exec).
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::sigaction(SIGPIPE, &byDefault, nullptr);
        if (devNull.valid()) ::dup2(devNull.get(), STDIN_FILENO);
        // Descriptors the file manager left inheritable are none of the program's business.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(args[0], args.data(), environ);
        ReportAndExit(writeEnd.get(), errno);
    }
    writeEnd.Reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // End of file without a word: the program's exec closed the pipe.
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace sc::shell
