#pragma once
// The extractor's dialogs on an X display, built with FLTK: the main dialog (password, target
// folder with a browse button, Extract and Cancel, a note after a wrong password), the
// wrong-password wait, the progress window with Cancel, the overwrite question and message boxes
// (after a successful extraction with "Open Folder", which hands the folder to xdg-open). Every
// text comes from the string table in the user's language; controls without a translation keep
// their English template text. Dialogs open in the middle of the main dialog (it in the middle
// of the screen). The folder chooser is the desktop's where FLTK can reach it (GTK), else
// FLTK's own, whose labels and buttons come from the string table too.
#include <memory>
#include <string>

#include "sfx/extractor.h"
#include "sfx/string_table.h"

namespace sc::sfx::stub {

class MainDialog;
class ProgressWindow;

class WindowUi final : public ExtractorUi {
  public:
    // Connects to the display named by DISPLAY; false when there is none or it refuses.
    [[nodiscard]] static bool OpenDisplay();

    explicit WindowUi(const StringTable& texts);
    ~WindowUi() override;
    WindowUi(const WindowUi&) = delete;
    WindowUi& operator=(const WindowUi&) = delete;

    // Shows the main dialog and runs it until it ends.
    void Run(Extractor& extractor, const std::string& stubPath);

    void ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) override;
    void DelayWait(int seconds, std::string_view text) override;
    bool Progress(std::string_view overall, std::string_view file, int permille) override;
    void CloseProgress() override;
    OverwriteAnswer AskOverwrite(std::string_view question) override;
    void BeginBusy() override;
    void EndBusy() override;
    void ExtractionRunning(bool running) override;
    void ShowExtracted(std::string_view caption, std::string_view text,
                       const std::string& folder) override;
    void NoteWrongPassword(std::string_view note) override;
    void NoteCleared() override;

  private:
    // A message box; with `folder` it also offers to open that folder.
    void MessageBox(std::string_view caption, std::string_view text, MessageKind kind,
                    const std::string* folder);

    const StringTable& texts_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<ProgressWindow> progress_;
};

}  // namespace sc::sfx::stub
