#include "app/cli/console_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "app/cli/terminal_progress.h"
#include "app/core/front_end_texts.h"
#include "app/core/sealcase_app.h"
#include "engine/password_delay.h"
#include "platform/secure_memory.h"

namespace sc::app {

volatile std::sig_atomic_t ConsoleUi::cancelRequested_ = 0;

namespace {

constexpr char kClearToEnd[] = "\x1b[K";
constexpr std::uint64_t kRedrawMs = 100;

// The clock of a delay that a signal may cut short: it sleeps in slices and looks for a
// cancellation between them.
struct InterruptibleSleep {
    DelayClock inner;
    const volatile std::sig_atomic_t* cancel;
    bool interrupted = false;
};

// Once interrupted the clock runs a day ahead, so that the countdown ends at once instead of
// asking for the time until the wait is over.
std::uint64_t InterruptibleNow(void* context) {
    const auto* sleep = static_cast<InterruptibleSleep*>(context);
    constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;
    return sleep->inner.nowMs(sleep->inner.context) + (sleep->interrupted ? kDayMs : 0);
}

void InterruptibleSleepMs(std::uint32_t ms, void* context) {
    auto* sleep = static_cast<InterruptibleSleep*>(context);
    constexpr std::uint32_t kSlice = 100;
    while (ms > 0 && !sleep->interrupted) {
        const std::uint32_t step = ms < kSlice ? ms : kSlice;
        sleep->inner.sleepMs(step, sleep->inner.context);
        ms -= step;
        if (*sleep->cancel != 0) sleep->interrupted = true;
    }
}

}  // namespace

ConsoleUi::ConsoleUi(ConsoleUiOptions options) : options_(options) {
    if (options_.stream == nullptr) options_.stream = stderr;
    if (options_.terminal < 0) {
        terminal_ = ::isatty(::fileno(options_.stream)) == 1;
    } else {
        terminal_ = options_.terminal != 0;
    }
    if (options_.clock.nowMs == nullptr || options_.clock.sleepMs == nullptr) {
        options_.clock = SystemDelayClock();
    }
}

ConsoleUi::~ConsoleUi() {
    CloseProgress();
}

void ConsoleUi::SetQuiet(bool quiet) {
    isQuiet_ = [quiet] { return quiet; };
}

void ConsoleUi::SetQuiet(std::function<bool()> isQuiet) {
    isQuiet_ = std::move(isQuiet);
}

bool ConsoleUi::Quiet() const {
    return isQuiet_ && isQuiet_();
}

void ConsoleUi::RequestCancel() noexcept {
    cancelRequested_ = 1;
}

void ConsoleUi::ClearCancel() noexcept {
    cancelRequested_ = 0;
}

bool ConsoleUi::ShowsProgress() const {
    return terminal_ && !Quiet();
}

int ConsoleUi::Columns() const {
    if (options_.columns > 0) return options_.columns;
    winsize ws{};
    if (::ioctl(::fileno(options_.stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

void ConsoleUi::ClearLine() {
    if (line_.empty()) return;
    std::fputs("\r", options_.stream);
    std::fputs(kClearToEnd, options_.stream);
    std::fflush(options_.stream);
    line_.clear();
}

void ConsoleUi::ShowMessage(std::string_view text, Icon /*icon*/) {
    if (Quiet()) return;
    ClearLine();
    std::string shown = PrintableText(text, true);
    while (!shown.empty() &&
           (shown.back() == '\n' || shown.back() == ' ' || shown.back() == '\t')) {
        shown.pop_back();
    }
    std::fprintf(options_.stream, "%s%s\n", kMessagePrefix, shown.c_str());
    std::fflush(options_.stream);
}

Answer ConsoleUi::Ask(std::string_view text, bool yesNoCancel) {
    if (!Interactive()) return Answer::Yes;
    return Choose(text, false, yesNoCancel);
}

Answer ConsoleUi::AskOverwrite(std::string_view name) {
    if (!Interactive()) return Answer::YesToAll;
    return Choose(Format(kTextPromptOverwrite, name), true, true);
}

Answer ConsoleUi::AskSecureDelete(std::string_view /*caption*/, std::string_view /*groupTitle*/,
                                  std::string_view line, std::string_view question,
                                  bool showYesToAll) {
    if (!Interactive()) return showYesToAll ? Answer::YesToAll : Answer::Yes;
    std::string text(line);
    text += ' ';
    text += question;
    return Choose(text, showYesToAll, true);
}

bool ConsoleUi::Progress(const ProgressReport& report) {
    const std::uint64_t now = options_.clock.nowMs(options_.clock.context);
    if (!started_) {
        started_ = true;
        startMs_ = now;
    }
    if (!report.file.empty() && report.file != file_) {
        ++files_;
        file_.assign(report.file);
    }
    if (report.bytesTotal > 0) bytesTotal_ = report.bytesTotal;
    // A new step or file is shown at once; the figures of the same one at most ten times a
    // second, so that a fast operation does not spend its time drawing.
    const bool sameStep = report.file == shownFile_ && report.action == shownAction_;
    if (ShowsProgress() && !(sameStep && !line_.empty() && now - drawnMs_ < kRedrawMs)) {
        ProgressFigures figures;
        figures.permille = report.permille;
        figures.bytesDone = report.bytesDone;
        figures.bytesTotal = report.bytesTotal;
        figures.elapsedMs = now - startMs_;
        figures.file = report.file;
        figures.action = report.action;
        std::string line = ProgressLine(figures, static_cast<std::size_t>(Columns()), Texts());
        if (line != line_) {
            std::fputs("\r", options_.stream);
            std::fputs(line.c_str(), options_.stream);
            std::fputs(kClearToEnd, options_.stream);
            std::fflush(options_.stream);
            line_ = std::move(line);
            drawnMs_ = now;
            shownFile_.assign(report.file);
            shownAction_.assign(report.action);
        }
    }
    return cancelRequested_ == 0;
}

void ConsoleUi::CloseProgress() {
    ClearLine();
}

void ConsoleUi::OperationEnded(OperationOutcome outcome) {
    ClearLine();
    const bool counted = started_ && bytesTotal_ > 0;
    const std::uint64_t elapsed = options_.clock.nowMs(options_.clock.context) - startMs_;
    const std::size_t files = files_;
    const std::uint64_t bytes = bytesTotal_;
    started_ = false;
    files_ = 0;
    file_.clear();
    bytesTotal_ = 0;
    if (!ShowsProgress()) return;
    std::string line;
    if (outcome == OperationOutcome::Cancelled) {
        line = Texts().Text(kTextCancelledLine);
    } else if (outcome == OperationOutcome::Completed && counted) {
        line = SummaryLine(files, bytes, elapsed, Texts());
    }
    if (line.empty()) return;
    std::fprintf(options_.stream, "%s\n", line.c_str());
    std::fflush(options_.stream);
}

const StringTable& ConsoleUi::Texts() const {
    static const StringTable english;
    return options_.texts != nullptr ? *options_.texts : english;
}

void ConsoleUi::DelayWait(int seconds, std::string_view text) {
    ClearLine();
    const std::string shown = PrintableText(text, false);
    InterruptibleSleep sleep{options_.clock, &cancelRequested_};
    const DelayClock clock{&InterruptibleNow, &InterruptibleSleepMs, &sleep};
    std::FILE* display = ShowsProgress() ? options_.stream : nullptr;
    if (*sleep.cancel == 0) DelayWaitHeadless(seconds, shown, clock, display);
    if (display != nullptr && *sleep.cancel == 0) {
        // The countdown is over: what follows (a message, the next prompt) starts on a clean line.
        std::fputs("\r", display);
        std::fputs(kClearToEnd, display);
        std::fflush(display);
    }
    if (*sleep.cancel != 0) {
        // Nothing is being written while a delay is served, so a signal ends the program at
        // once; the wait it cut short stays on record and is served at the next attempt.
        if (display != nullptr) std::fputs("\n", display);
        std::fflush(nullptr);
        std::_Exit(kExitCancelled);
    }
}

// ---- asking on the terminal ------------------------------------------------------------------

bool ConsoleUi::CanAsk() {
    if (!inputOpened_) {
        inputOpened_ = true;
        if (options_.input != nullptr) {
            input_ = options_.input;
        } else {
            ownInput_ = std::make_unique<TerminalInput>(&cancelRequested_);
            input_ = ownInput_.get();
        }
    }
    return input_ != nullptr && input_->Available();
}

std::string ConsoleUi::Text(int id) const {
    if (options_.texts != nullptr) return options_.texts->Text(id);
    return std::string(EnglishText(id));
}

template <class... A>
std::string ConsoleUi::Format(int id, const A&... args) const {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatText(Text(id), std::span<const FormatArg>(list, sizeof...(A)));
}

Answer ConsoleUi::Choose(std::string_view question, bool offersAll, bool offersCancel) {
    ClearLine();
    const int answers =
        offersAll ? kTextAnswersAll : (offersCancel ? kTextAnswersCancel : kTextAnswersYesNo);
    std::string prompt = PrintableText(question, false);
    while (!prompt.empty() && prompt.back() == ' ') prompt.pop_back();
    prompt += Text(answers);
    std::string line;
    while (input_->ReadLine(prompt, false, line)) {
        const std::size_t first = line.find_first_not_of(" \t");
        const char c =
            first == std::string::npos
                ? '\0'
                : static_cast<char>(std::tolower(static_cast<unsigned char>(line[first])));
        // "j" is the German yes; the letters of the English prompt are understood everywhere.
        if (c == 'y' || c == 'j') return Answer::Yes;
        if (c == 'n') return Answer::No;
        if (c == 'a' && offersAll) return Answer::YesToAll;
        if (c == 'c' && offersCancel) return Answer::Cancel;
    }
    // No more input (or a signal): nothing is done that was not agreed to.
    return offersCancel ? Answer::Cancel : Answer::No;
}

bool ConsoleUi::ReadPassword(std::string_view prompt, bool confirm, std::string& password) {
    ClearLine();
    constexpr int kAttempts = 3;
    std::string again;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!input_->ReadLine(prompt, true, password)) break;
        if (password.empty()) {
            ShowMessage(Text(141), Icon::Exclamation);
            continue;
        }
        if (!confirm) return true;
        if (!CheckPasswordLength(password)) {
            ShowMessage(Text(183), Icon::Exclamation);
            continue;
        }
        const bool typed = input_->ReadLine(Text(kTextPromptConfirm), true, again);
        const bool same = typed && again == password;
        SecureZero(again);
        if (!typed) break;
        if (same) return true;
        ShowMessage(Text(61268), Icon::Exclamation);
    }
    SecureZero(password);
    password.clear();
    return false;
}

bool ConsoleUi::AskOpenPassword(std::string_view archive, std::string& password) {
    if (!Interactive()) return false;
    if (!password.empty()) return true;
    return ReadPassword(Format(kTextPromptPassword, archive), false, password);
}

bool ConsoleUi::AskDecrypt(std::string_view archive, DecryptRequest& request) {
    if (!Interactive()) return false;
    if (!request.password.empty()) return true;
    return ReadPassword(Format(kTextPromptPassword, archive), false, request.password);
}

bool ConsoleUi::AskDecryptTarget(std::string_view, DecryptRequest&) {
    return Interactive();
}

bool ConsoleUi::AskSaveEncrypted(SaveRequest& request) {
    if (!Interactive()) return false;
    if (!request.password.empty()) return true;
    // Adding to an archive needs its password once; a new one is typed twice.
    std::error_code ec;
    const bool exists = std::filesystem::exists(request.target, ec);
    const std::string prompt =
        Format(exists ? kTextPromptPassword : kTextPromptNewPassword, request.target);
    if (!ReadPassword(prompt, !exists, request.password)) return false;
    request.confirmation = request.password;
    return true;
}

bool ConsoleUi::AskAlgorithmNotice() {
    // The command line names AES-128 on purpose (-aes128); there is nothing to confirm.
    return Interactive();
}

bool ConsoleUi::AskHistoryPassword(HistoryPasswordRequest& request) {
    if (!Interactive()) return false;
    if (!request.password.empty()) return true;
    return ReadPassword(Text(kTextPromptHistory), false, request.password);
}

bool ConsoleUi::AskNewHistoryPassword(HistoryPasswordRequest& request) {
    if (!Interactive()) return false;
    if (!request.password.empty()) return true;
    if (!ReadPassword(Text(kTextPromptNewHistory), true, request.password)) return false;
    request.confirmation = request.password;
    return true;
}

}  // namespace sc::app
