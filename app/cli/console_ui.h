#pragma once
// The user interface of the program without a window.
//
// Until SetInteractive(true), and always when there is no terminal to ask on:
// - Questions are not shown: each is answered Yes, or Yes to All where the question offers it.
// - Input dialogs are not available: each reports "cancelled".
// Interactive, on the terminal (terminal_input.h):
// - Questions are asked with the letters of their answers (y, n, a for all, c for cancel).
// - The input dialogs ask for what a terminal run lacks: a password that was not given (echo
//   off; a new one twice and checked against the minimum-length policy), the passwords of the
//   password history. Target, folder and options stay as the command line gave them.
// - Messages are written to the error stream, prefixed with "sealcase: ", one line each (a text
//   that holds line breaks continues on the following lines); nothing in quiet mode.
// - Progress is one line (terminal_progress.h: bytes, rate, time left and the current file, or
//   percentage and action) redrawn in place, only when the error stream is a terminal and
//   quiet mode is off; CloseProgress clears it. At the end of an operation that counted bytes
//   a summary line follows (files, bytes, time), and "Cancelled." after a cancellation.
// - The wrong-password wait sleeps; the countdown is shown like the progress line.
// Control characters of file names are shown as '?', so a hostile name cannot drive the terminal.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/cli/terminal_input.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "engine/password_delay.h"

namespace sc::app {

inline constexpr char kMessagePrefix[] = "sealcase: ";

struct ConsoleUiOptions {
    std::FILE* stream = stderr;
    // -1: ask the system whether `stream` is a terminal; 0: it is not; 1: it is.
    int terminal = -1;
    // Width of the progress line; 0: the terminal's width (80 when unknown).
    int columns = 0;
    // Clock of the wrong-password wait; nullptr members: the system clock.
    DelayClock clock{};
    // Where questions are asked once interactive; nullptr: the user's terminal.
    TerminalInput* input = nullptr;
    // Texts of the prompts; nullptr: the built-in English ones.
    const StringTable* texts = nullptr;
};

class ConsoleUi final : public UserInterface {
  public:
    explicit ConsoleUi(ConsoleUiOptions options = {});
    ~ConsoleUi() override;
    ConsoleUi(const ConsoleUi&) = delete;
    ConsoleUi& operator=(const ConsoleUi&) = delete;

    // Quiet mode as a fixed value, or read from its owner at every use (the quiet option can be
    // seen while the command line is still being read).
    void SetQuiet(bool quiet);
    void SetQuiet(std::function<bool()> isQuiet);
    [[nodiscard]] bool Quiet() const;

    // Whether a terminal could be asked (the input is opened on first use).
    [[nodiscard]] bool CanAsk();
    // Questions and input dialogs reach the terminal from now on (when there is one).
    void SetInteractive(bool interactive) { interactive_ = interactive; }
    [[nodiscard]] bool Interactive() { return interactive_ && CanAsk(); }
    // The texts of the messages, progress and summary lines (English until set); they must
    // outlive this.
    void SetTexts(const StringTable* texts) { options_.texts = texts; }

    // Async-signal-safe: makes every later Progress call answer "cancel" (e.g. from SIGINT).
    static void RequestCancel() noexcept;
    static void ClearCancel() noexcept;

    void ShowMessage(std::string_view text, Icon icon) override;
    Answer Ask(std::string_view text, bool yesNoCancel) override;
    Answer AskOverwrite(std::string_view name) override;
    Answer AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                           std::string_view line, std::string_view question,
                           bool showYesToAll) override;
    bool Progress(const ProgressReport& report) override;
    void CloseProgress() override;
    void OperationEnded(OperationOutcome outcome) override;
    void DelayWait(int seconds, std::string_view text) override;
    void BeginWait() override {}
    void EndWait() override {}

    bool AskOpenPassword(std::string_view archive, std::string& password) override;
    bool AskDecrypt(std::string_view archive, DecryptRequest& request) override;
    bool AskDecryptTarget(std::string_view archive, DecryptRequest& request) override;
    bool AskSaveEncrypted(SaveRequest& request) override;
    bool AskAlgorithmNotice() override;
    bool AskHistoryPassword(HistoryPasswordRequest& request) override;
    bool AskNewHistoryPassword(HistoryPasswordRequest& request) override;

  private:
    [[nodiscard]] bool ShowsProgress() const;
    [[nodiscard]] std::string Text(int id) const;
    template <class... A>
    [[nodiscard]] std::string Format(int id, const A&... args) const;
    // Asks until one of the offered answers is typed; Cancel at the end of input.
    Answer Choose(std::string_view question, bool offersAll, bool offersCancel);
    // A password typed once, or (`confirm`) twice alike and long enough; false: given up.
    bool ReadPassword(std::string_view prompt, bool confirm, std::string& password);
    [[nodiscard]] int Columns() const;
    [[nodiscard]] const StringTable& Texts() const;
    void ClearLine();

    ConsoleUiOptions options_;
    bool terminal_ = false;
    std::function<bool()> isQuiet_;
    std::string line_;  // progress line on screen; empty: none
    // The operation under way, for the rate and the summary: start time (valid when `started_`),
    // files seen, the last file and the bytes in all.
    bool started_ = false;
    std::uint64_t startMs_ = 0;
    std::size_t files_ = 0;
    std::string file_;
    std::uint64_t bytesTotal_ = 0;
    // What the line on screen shows and when it was drawn.
    std::string shownFile_;
    std::string shownAction_;
    std::uint64_t drawnMs_ = 0;
    bool interactive_ = false;
    std::unique_ptr<TerminalInput> ownInput_;
    TerminalInput* input_ = nullptr;
    bool inputOpened_ = false;
    static volatile std::sig_atomic_t cancelRequested_;
};

}  // namespace sc::app
