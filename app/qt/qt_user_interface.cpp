#include "app/qt/qt_user_interface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/core/help_pages.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/decrypt_dialogs.h"
#include "app/qt/dialogs/notice_dialogs.h"
#include "app/qt/dialogs/password_dialogs.h"
#include "app/qt/dialogs/save_encrypted_dialog.h"
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::Answer;
using sc::app::DecryptRequest;
using sc::app::HistoryPasswordRequest;
using sc::app::Icon;
using sc::app::SaveRequest;

QtUserInterface::QtUserInterface(const sc::app::StringTable& texts,
                                 sc::app::AppSettings& /*settings*/, QWidget* parent)
    : texts_(texts), parent_(parent), clock_(SteadyMilliseconds()) {
    help_ = [&texts](int contextId) {
        const std::string url = sc::app::HelpPageUrl(contextId, texts.languageId());
        if (!url.empty())
            QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
    };
}

QtUserInterface::~QtUserInterface() {
    CloseProgress();
    while (waitDepth_ > 0) EndWait();
}

void QtUserInterface::ShowAbout() {
    AboutDialog about(texts_, parent_);
    about.Run();
}

void QtUserInterface::ShowMessage(std::string_view text, Icon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    switch (icon) {
        case Icon::Stop:
            boxIcon = QMessageBox::Critical;
            break;
        case Icon::Exclamation:
            boxIcon = QMessageBox::Warning;
            break;
        case Icon::Information:
            boxIcon = QMessageBox::Information;
            break;
        case Icon::Question:
            boxIcon = QMessageBox::Question;
            break;
    }
    ShowMessageBox(parent_, boxIcon, FromUtf8(text), QMessageBox::Ok, QMessageBox::Ok);
}

Answer QtUserInterface::Ask(std::string_view text, bool yesNoCancel) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (yesNoCancel) buttons |= QMessageBox::Cancel;
    switch (
        ShowMessageBox(parent_, QMessageBox::Question, FromUtf8(text), buttons, QMessageBox::Yes)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        default:
            return Answer::No;
    }
}

Answer QtUserInterface::AskOverwrite(std::string_view name) {
    OverwriteDialog dialog(texts_, name, {}, true, parent_);
    return dialog.Run();
}

Answer QtUserInterface::AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                                        std::string_view line, std::string_view question,
                                        bool showYesToAll) {
    OverwriteDialog dialog(texts_, line, {caption, groupTitle, line, question}, showYesToAll,
                           parent_);
    return dialog.Run();
}

bool QtUserInterface::Progress(const sc::app::ProgressReport& report) {
    if (!progress_) progress_ = new ProgressDialog(texts_, clock_, parent_);
    return progress_->Report(report);
}

void QtUserInterface::CloseProgress() {
    if (!progress_) return;
    progress_->hide();
    delete progress_.data();
}

void QtUserInterface::DelayWait(int seconds, std::string_view text) {
    CountdownDialog dialog(texts_, seconds, text, parent_);
    dialog.Run();
}

void QtUserInterface::BeginWait() {
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtUserInterface::EndWait() {
    if (waitDepth_ == 0) return;
    if (--waitDepth_ == 0) QApplication::restoreOverrideCursor();
}

bool QtUserInterface::AskOpenPassword(std::string_view archive, std::string& password) {
    OpenDialog dialog(texts_, archive, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    sc::SecureZero(password);
    password = dialog.TakePassword();
    return true;
}

bool QtUserInterface::AskDecrypt(std::string_view archive, DecryptRequest& request) {
    DecryptDialog dialog(texts_, archive, request, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(request);
    return true;
}

bool QtUserInterface::AskDecryptTarget(std::string_view archive, DecryptRequest& request) {
    DecryptTargetDialog dialog(texts_, archive, request, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(request);
    return true;
}

bool QtUserInterface::AskSaveEncrypted(SaveRequest& request) {
    SaveEncryptedDialog dialog(texts_, request, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(request);
    return true;
}

bool QtUserInterface::AskAlgorithmNotice() {
    if (AlgorithmNoticeSuppressed()) return true;
    AlgorithmNoticeDialog dialog(texts_, parent_);
    return dialog.Run() == QDialog::Accepted;
}

bool QtUserInterface::AskHistoryPassword(HistoryPasswordRequest& request) {
    HistoryPasswordDialog dialog(texts_, request, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(request);
    return true;
}

bool QtUserInterface::AskNewHistoryPassword(HistoryPasswordRequest& request) {
    NewHistoryPasswordDialog dialog(texts_, request, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(request);
    return true;
}

namespace {

// A chooser of existing files; the seam cannot reach a desktop's own dialog, so tests get Qt's.
QStringList ChooseExisting(QWidget* parent, const QString& title, const QString& filter,
                           QFileDialog::FileMode mode) {
    QFileDialog chooser(parent, title);
    chooser.setObjectName(mode == QFileDialog::ExistingFiles ? "addFilesChooser" : "openChooser");
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(mode);
    chooser.setNameFilter(filter);
    if (DialogSeam::Installed()) chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    if (RunModal(chooser) != QDialog::Accepted) return {};
    return chooser.selectedFiles();
}

}  // namespace

bool QtUserInterface::AskOpenArchivePath(std::string& path) {
    const QString filter = FileDialogFilter(TextOf(texts_, 61241)) + QStringLiteral(";;") +
                           FileDialogFilter(TextOf(texts_, 61225));
    const QStringList chosen =
        ChooseExisting(parent_, TextOf(texts_, 61261), filter, QFileDialog::ExistingFile);
    if (chosen.isEmpty()) return false;
    path = ToUtf8(chosen.front());
    return true;
}

bool QtUserInterface::AskAddFiles(std::vector<std::string>& paths) {
    const QStringList chosen =
        ChooseExisting(parent_, TextOf(texts_, 61226), FileDialogFilter(TextOf(texts_, 61225)),
                       QFileDialog::ExistingFiles);
    if (chosen.isEmpty()) return false;
    paths.clear();
    for (const QString& file : chosen) paths.push_back(ToUtf8(file));
    return true;
}

bool QtUserInterface::AskAddFolder(std::string& folder) {
    const QString chosen = ChooseFolder(parent_, texts_, {});
    if (chosen.isEmpty()) return false;
    folder = ToUtf8(chosen);
    return true;
}

}  // namespace sc::qt
