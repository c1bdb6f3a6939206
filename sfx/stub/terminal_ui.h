#pragma once
// The extractor on a terminal, for runs without a display.
//
// Prompts, messages and the progress line go to the controlling terminal (/dev/tty), answers
// are read from it; without one, output goes to standard error and answers come from standard
// input. The password is read with echo off. The target folder is asked with the default in
// brackets (an empty answer keeps it). After a wrong password its note is printed as a line of
// its own, so it stays above the next prompt. The overwrite question takes y, n, a or c. Progress
// is one line redrawn in place, shown only on a terminal. Control characters of texts that come
// from the archive are shown as '?', so a hostile entry name cannot drive the terminal.
#include <cstdio>
#include <string>

#include "sfx/extractor.h"
#include "sfx/string_table.h"

namespace sc::sfx::stub {

class TerminalUi final : public ExtractorUi {
  public:
    explicit TerminalUi(const StringTable& texts);
    ~TerminalUi() override;
    TerminalUi(const TerminalUi&) = delete;
    TerminalUi& operator=(const TerminalUi&) = delete;

    // The main dialog: asks for the password and the target until an attempt ends it or the
    // input ends.
    void Run(Extractor& extractor, const std::string& stubPath);

    void ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) override;
    void DelayWait(int seconds, std::string_view text) override;
    bool Progress(std::string_view overall, std::string_view file, int permille) override;
    void CloseProgress() override;
    OverwriteAnswer AskOverwrite(std::string_view question) override;
    void ExtractionRunning(bool running) override;
    void NoteWrongPassword(std::string_view note) override;

  private:
    // One line of input; false at the end of the input. With `secret` echo is off.
    bool ReadLine(std::string_view prompt, std::string& line, bool secret);
    void Print(std::string_view text);
    void ClearProgress();
    [[nodiscard]] int Columns() const;

    const StringTable& texts_;
    int inFd_ = 0;
    bool ownIn_ = false;
    std::FILE* out_ = stderr;
    bool ownOut_ = false;
    bool terminal_ = false;
    std::string fileLine_;
    bool progressShown_ = false;
};

// `text` with control characters (C0, DEL and the C1 range) as '?'; line breaks are kept when
// `keepBreaks`.
[[nodiscard]] std::string Printable(std::string_view text, bool keepBreaks);

}  // namespace sc::sfx::stub
