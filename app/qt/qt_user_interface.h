#pragma once
// The window's UserInterface: message boxes and the dialogs of app/qt/dialogs, on the GUI thread
// (the window marshals calls from the worker that runs an operation).
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "app/qt/dialogs/dialog_support.h"
#include "app/qt/dialogs/progress_dialogs.h"

namespace sc::qt {

class QtUserInterface : public sc::app::UserInterface {
  public:
    // `settings` is not kept: the one value the dialogs need (the AES-128 notice's "don't show
    // again") is read and written in the user's hive when it is needed.
    QtUserInterface(const sc::app::StringTable& texts, sc::app::AppSettings& settings,
                    QWidget* parent = nullptr);
    ~QtUserInterface() override;
    QtUserInterface(const QtUserInterface&) = delete;
    QtUserInterface& operator=(const QtUserInterface&) = delete;

    // The window the dialogs are modal to.
    void SetParentWindow(QWidget* parent) { parent_ = parent; }
    QWidget* ParentWindow() const { return parent_; }
    // Opens a help page by context id (F1 and the Help buttons); by default the page of the
    // texts' language in the desktop's browser.
    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }
    // The clock of the progress window's one-second rule.
    void SetClock(MillisecondClock clock) { clock_ = std::move(clock); }

    // The About box.
    void ShowAbout();
    // The progress window of the running operation, if there is one.
    ProgressDialog* ProgressWindow() const { return progress_.data(); }

    void ShowMessage(std::string_view text, sc::app::Icon icon) override;
    sc::app::Answer Ask(std::string_view text, bool yesNoCancel) override;
    sc::app::Answer AskOverwrite(std::string_view name) override;
    sc::app::Answer AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                                    std::string_view line, std::string_view question,
                                    bool showYesToAll) override;
    bool Progress(const sc::app::ProgressReport& report) override;
    void CloseProgress() override;
    void DelayWait(int seconds, std::string_view text) override;
    void BeginWait() override;
    void EndWait() override;
    bool AskOpenPassword(std::string_view archive, std::string& password) override;
    bool AskDecrypt(std::string_view archive, sc::app::DecryptRequest& request) override;
    bool AskDecryptTarget(std::string_view archive, sc::app::DecryptRequest& request) override;
    bool AskSaveEncrypted(sc::app::SaveRequest& request) override;
    bool AskAlgorithmNotice() override;
    bool AskHistoryPassword(sc::app::HistoryPasswordRequest& request) override;
    bool AskNewHistoryPassword(sc::app::HistoryPasswordRequest& request) override;

    // The window's file and folder choosers (native where the desktop has its own).
    // An existing archive to open.
    bool AskOpenArchivePath(std::string& path) override;
    // Existing files to add, one or several.
    bool AskAddFiles(std::vector<std::string>& paths) override;
    // A folder to add with everything in it.
    bool AskAddFolder(std::string& folder) override;

  private:
    const sc::app::StringTable& texts_;
    QPointer<QWidget> parent_;
    HelpOpener help_;
    MillisecondClock clock_;
    QPointer<ProgressDialog> progress_;
    int waitDepth_ = 0;
};

}  // namespace sc::qt
