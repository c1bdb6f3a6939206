#include "app/cli/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/secure_memory.h"

namespace sc::app {

namespace {

constexpr int kPollSliceMs = 100;

}  // namespace

TerminalInput::TerminalInput(const volatile std::sig_atomic_t* cancel) : cancel_(cancel) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty >= 0) {
        in_ = tty;
        out_ = tty;
        own_ = true;
    } else if (::isatty(STDIN_FILENO) == 1) {
        in_ = STDIN_FILENO;
        out_ = ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : STDOUT_FILENO;
    }
}

TerminalInput::TerminalInput(int inputFd, int outputFd, const volatile std::sig_atomic_t* cancel)
    : in_(inputFd), out_(outputFd), cancel_(cancel) {}

TerminalInput::~TerminalInput() {
    if (own_ && in_ >= 0) ::close(in_);
}

void TerminalInput::Write(std::string_view text) const {
    while (!text.empty()) {
        const ssize_t n = ::write(out_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalInput::ReadLine(std::string_view prompt, bool secret, std::string& line) {
    SecureZero(line);
    line.clear();
    if (in_ < 0) return false;
    // Reserved once, so that no copy of a password is left behind by a reallocation.
    line.reserve(kMaxLine);

    termios saved{};
    const bool modes = ::tcgetattr(in_, &saved) == 0;
    if (secret && modes) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(in_, TCSAFLUSH, &quiet);
    }
    Write(prompt);

    bool ok = false;
    for (;;) {
        if (cancel_ != nullptr && *cancel_ != 0) break;
        pollfd p{in_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(in_, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // end of input
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        if (line.size() < kMaxLine) line.push_back(c);
    }
    if (secret && modes) (void)::tcsetattr(in_, TCSAFLUSH, &saved);
    if (!ok) {
        // The user's line did not end: whatever was typed is not an answer.
        Write("\n");
        SecureZero(line);
        line.clear();
    }
    return ok;
}

}  // namespace sc::app
