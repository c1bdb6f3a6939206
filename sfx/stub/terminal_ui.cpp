#include "sfx/stub/terminal_ui.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "engine/password_delay.h"
#include "platform/secure_memory.h"
#include "sfx/stub/stub_signals.h"

namespace sc::sfx::stub {
namespace {

constexpr std::size_t kMaxLine = 4096;

// Leading and trailing blanks of the dialog captions.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// At most `chars` characters.
std::string_view Utf8Prefix(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == chars) break;
            ++n;
        }
    }
    return text.substr(0, i);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Printable(std::string_view text, bool keepBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keepBreaks) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';  // C1 control
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TerminalUi::TerminalUi(const StringTable& texts) : texts_(texts) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty >= 0) {
        inFd_ = tty;
        ownIn_ = true;
        const int outFd = ::dup(tty);
        std::FILE* out = outFd >= 0 ? ::fdopen(outFd, "w") : nullptr;
        if (out != nullptr) {
            out_ = out;
            ownOut_ = true;
        } else if (outFd >= 0) {
            ::close(outFd);
        }
    }
    terminal_ = ::isatty(::fileno(out_)) != 0;
}

TerminalUi::~TerminalUi() {
    ClearProgress();
    if (ownOut_) std::fclose(out_);
    if (ownIn_) ::close(inFd_);
}

int TerminalUi::Columns() const {
    struct winsize ws {};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void TerminalUi::Print(std::string_view text) {
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void TerminalUi::ClearProgress() {
    if (!progressShown_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    progressShown_ = false;
}

bool TerminalUi::ReadLine(std::string_view prompt, std::string& line, bool secret) {
    ClearProgress();
    SecureZero(line);
    std::fwrite(prompt.data(), 1, prompt.size(), out_);
    std::fflush(out_);

    struct termios saved {};
    const bool echoOff = secret && ::tcgetattr(inFd_, &saved) == 0;
    if (echoOff) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        RememberTerminal(inFd_, saved);
        (void)::tcsetattr(inFd_, TCSAFLUSH, &quiet);
    }
    bool gotLine = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(inFd_, &c, 1);
        if (n < 0 && errno == EINTR && !QuitRequested()) continue;
        if (n <= 0) break;
        if (c == '\n') {
            gotLine = true;
            break;
        }
        if (c == '\r') continue;
        if (line.size() < kMaxLine) line += c;
        gotLine = true;  // a last line without a line break still counts
    }
    if (echoOff) {
        (void)::tcsetattr(inFd_, TCSAFLUSH, &saved);
        ForgetTerminal();
    } else if (secret) {
        std::fputc('\n', out_);
    }
    if (!gotLine) std::fputc('\n', out_);
    std::fflush(out_);
    return gotLine;
}

void TerminalUi::Run(Extractor& extractor, const std::string& stubPath) {
    Print(std::string(Trimmed(texts_.Text(text::kMainTitle))) + " [" +
          Printable(BaseName(stubPath), false) + "]");
    Print(FormatText(texts_.Text(text::kVersionNotice), {kStubVersion}));
    Print(WithoutAccelerator(texts_.ControlText(text::kSourceLabel)) + " " +
          Printable(stubPath, false));
    Print(texts_.ControlText(text::kAesNotice));

    const std::string passwordPrompt =
        WithoutAccelerator(texts_.ControlText(text::kPasswordLabel)) + " ";
    std::string targetLabel = WithoutAccelerator(texts_.ControlText(text::kTargetLabel));
    // "Target Directory:" -> "Target Directory [default]: "
    while (!targetLabel.empty() && (targetLabel.back() == ':' || targetLabel.back() == ' '))
        targetLabel.pop_back();
    std::string password;
    std::string target = Extractor::DefaultTarget(stubPath);
    bool askPassword = true;
    bool askTarget = true;
    for (;;) {
        if (askPassword) {
            // Extract needs a password: an empty answer asks again.
            do {
                if (!ReadLine(passwordPrompt, password, true)) {
                    SecureZero(password);
                    return;
                }
            } while (password.empty());
        }
        if (askTarget) {
            std::string answer;
            if (!ReadLine(targetLabel + " [" + Printable(target, false) + "]: ", answer, false)) {
                SecureZero(password);
                return;
            }
            if (!answer.empty()) target = answer;
        }
        const AfterAttempt next = extractor.Extract(password, target);
        if (QuitRequested()) break;
        if (next == AfterAttempt::End) break;
        askPassword = next == AfterAttempt::RetryPassword;
        askTarget = next == AfterAttempt::RetryTarget;
        if (askPassword) SecureZero(password);
    }
    SecureZero(password);
}

void TerminalUi::ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) {
    (void)caption;
    (void)kind;
    if (QuitRequested()) return;
    Print(Printable(text, true));
}

void TerminalUi::DelayWait(int seconds, std::string_view text) {
    ClearProgress();
    if (!terminal_) Print(Printable(text, false));
    DelayWaitHeadless(seconds, Printable(text, false), SystemDelayClock(),
                      terminal_ ? out_ : nullptr);
}

bool TerminalUi::Progress(std::string_view overall, std::string_view file, int permille) {
    (void)permille;
    if (!file.empty()) fileLine_ = Printable(file, false);
    if (QuitRequested()) return false;
    if (!terminal_) return true;
    std::string line(overall);
    if (!fileLine_.empty()) line += "  " + fileLine_;
    const std::size_t room = static_cast<std::size_t>(std::max(Columns() - 1, 10));
    if (Utf8Length(line) > room) line = std::string(Utf8Prefix(line, room));
    std::fputs("\r\x1b[K", out_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    progressShown_ = true;
    return true;
}

void TerminalUi::CloseProgress() {
    ClearProgress();
    fileLine_.clear();
}

OverwriteAnswer TerminalUi::AskOverwrite(std::string_view question) {
    if (QuitRequested()) return OverwriteAnswer::Cancel;
    Print(Printable(question, true));
    const std::string choices =
        WithoutAccelerator(texts_.ControlText(text::kYesButton)) + " [y] / " +
        WithoutAccelerator(texts_.ControlText(text::kNoButton)) + " [n] / " +
        WithoutAccelerator(texts_.ControlText(text::kYesToAllButton)) + " [a] / " +
        WithoutAccelerator(texts_.ControlText(text::kCancelButton)) + " [c]";
    const std::string prompt =
        std::string(texts_.ControlText(text::kOverwriteQuestion)) + " " + choices + ": ";
    std::string answer;
    for (;;) {
        if (!ReadLine(prompt, answer, false)) return OverwriteAnswer::Cancel;
        std::string_view a = Trimmed(answer);
        if (a.size() == 1) {
            switch (a[0]) {
                case 'y':
                case 'Y':
                    return OverwriteAnswer::Yes;
                case 'n':
                case 'N':
                    return OverwriteAnswer::No;
                case 'a':
                case 'A':
                    return OverwriteAnswer::YesToAll;
                case 'c':
                case 'C':
                    return OverwriteAnswer::Cancel;
                default:
                    break;
            }
        }
    }
}

void TerminalUi::ExtractionRunning(bool running) {
    SetExtracting(running);
}

void TerminalUi::NoteWrongPassword(std::string_view note) {
    if (QuitRequested() || note.empty()) return;
    Print(Printable(note, false));
}

}  // namespace sc::sfx::stub
