#pragma once
// What every dialog of the window shares: texts from the string table, password fields that keep
// no copies, message boxes with the program's caption, Help through the window's callback, and
// modal runs that the dialog seam can reach.
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "app/core/string_table.h"

class QBoxLayout;
class QCheckBox;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace sc::qt {

// Opens the help page of a dialog's context id.
using HelpOpener = std::function<void(int contextId)>;

// Field limits in characters.
inline constexpr int kMaxPasswordChars = 32;
inline constexpr int kMaxCommentChars = 64;
inline constexpr int kMaxTargetFileChars = 255;
inline constexpr int kMaxDecryptFolderChars = 248;
inline constexpr int kMaxDecryptTargetFolderChars = 255;

// Help context ids of the dialogs.
inline constexpr int kHelpDecrypt = 4;
inline constexpr int kHelpDecryptTarget = 3;
inline constexpr int kHelpOpen = 5;
inline constexpr int kHelpSaveEncrypted = 6;
inline constexpr int kHelpHistoryPassword = 10;
inline constexpr int kHelpNewHistoryPassword = 11;

QString TextOf(const sc::app::StringTable& texts, int id);
// A label without its mnemonic marks, as a screen reader should say it.
QString WithoutMnemonic(QString text);
inline std::string ToUtf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
inline QString FromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Hidden echo, no input-method caching or prediction, the given limit.
void MakePasswordField(QLineEdit* edit, int maxChars = kMaxPasswordChars);
// Overwrites the characters of `s` (after making its buffer its own) and empties it.
void WipeString(QString& s);
// The field's text as UTF-8 (the caller's to wipe); the field is emptied and the copies this
// takes are overwritten.
std::string TakeSecret(QLineEdit* edit);
// Puts a secret into a field and wipes the temporary copy.
void PutSecret(QLineEdit* edit, std::string_view utf8);

// A filter of the string table ("Description (*.ivc)|*.ivc||") in QFileDialog's form.
QString FileDialogFilter(const QString& tableFilter);

// The target name with the extension of its kind: a self-extractor ends in ".run" (".ivc" and
// ".exe" become ".run", anything else gets ".run" appended); an archive ends in ".ivc" (".run"
// and ".exe" become ".ivc", anything else gets ".ivc" appended). Letter case is ignored.
std::string NormaliseDialogTarget(std::string_view target, bool selfExtractor);

// Runs a modal dialog; the dialog seam gets it once it is shown.
int RunModal(QDialog& dialog);
// A message box with the program's caption.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);

// Base of the modal dialogs: the texts, OK / Cancel / Help, F1, validation messages.
class SealDialog : public QDialog {
    Q_OBJECT
  public:
    // `helpContext` 0: no Help button.
    SealDialog(const sc::app::StringTable& texts, int helpContext, QWidget* parent);
    // Wipes what is left in the password fields (a cancelled run hands nothing back).
    ~SealDialog() override;

    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }
    int HelpContext() const { return helpContext_; }
    // Shows the dialog modally; QDialog::Accepted or Rejected.
    int Run() { return RunModal(*this); }

  protected:
    QString Text(int id) const { return TextOf(texts_, id); }
    // A labelled line edit in a form; the label's mnemonic focuses it.
    QLineEdit* AddField(QFormLayout* form, int labelId, int maxChars, const QString& name);
    QCheckBox* AddCheck(QBoxLayout* layout, int labelId, const QString& name);
    // OK, Cancel and (with a help context) Help; OK is the default button.
    QDialogButtonBox* MakeButtons();
    // The stop message of a failed check; the focus goes to `field`.
    void RefuseWith(const QString& message, QWidget* field);
    void OpenHelp();

    void keyPressEvent(QKeyEvent* event) override;

    const sc::app::StringTable& texts_;
    QPushButton* okButton_ = nullptr;

  private:
    int helpContext_;
    HelpOpener help_;
};

}  // namespace sc::qt
