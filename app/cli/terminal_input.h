#pragma once
// Reading answers and passwords from the user's terminal: the controlling terminal
// (/dev/tty), or standard input when that is a terminal. A password is read with the echo
// switched off, and the terminal's modes are restored before the call returns, also when a
// signal cancels the run meanwhile.
#include <csignal>
#include <string>
#include <string_view>

namespace sc::app {

class TerminalInput {
  public:
    // `cancel` is polled while waiting for input (a signal handler sets it); may be null.
    explicit TerminalInput(const volatile std::sig_atomic_t* cancel = nullptr);
    // A given descriptor pair (tests: a pseudo-terminal); the descriptors stay the caller's.
    TerminalInput(int inputFd, int outputFd, const volatile std::sig_atomic_t* cancel);
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Whether there is a terminal to ask on.
    [[nodiscard]] bool Available() const noexcept { return in_ >= 0; }

    // Writes `prompt` and reads one line (without its line end) into `line`, which is wiped
    // first. With `secret` the line is not echoed. False at the end of input, on a read error
    // or when cancelled; `line` is then empty. Lines longer than kMaxLine are cut.
    bool ReadLine(std::string_view prompt, bool secret, std::string& line);

    static constexpr std::size_t kMaxLine = 1024;

  private:
    void Write(std::string_view text) const;

    int in_ = -1;
    int out_ = -1;
    bool own_ = false;
    const volatile std::sig_atomic_t* cancel_;
};

}  // namespace sc::app
