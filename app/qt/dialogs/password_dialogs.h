#pragma once
// The password dialogs: Open (the archive's password) and the two of the password history.
#include <string>
#include <string_view>

#include "app/core/user_interface.h"
#include "app/qt/dialogs/dialog_support.h"

class QLineEdit;

namespace sc::qt {

// The password of an archive to open. The controller tries it and asks again after a wrong one.
class OpenDialog : public SealDialog {
    Q_OBJECT
  public:
    OpenDialog(const sc::app::StringTable& texts, std::string_view archive, QWidget* parent);
    // After Accepted: the password (UTF-8, the caller's to wipe); the field is emptied.
    std::string TakePassword();

  private:
    QLineEdit* password_;
};

// The password of the existing password history, with a comment. A password given on entry is
// shown locked and the comment gets the focus. OK checks nothing: the caller verifies.
class HistoryPasswordDialog : public SealDialog {
    Q_OBJECT
  public:
    HistoryPasswordDialog(const sc::app::StringTable& texts,
                          const sc::app::HistoryPasswordRequest& in, QWidget* parent);
    // After Accepted: password and comment into `out` (the confirmation is left alone).
    void TakeResult(sc::app::HistoryPasswordRequest& out);

  private:
    QLineEdit* password_;
    QLineEdit* comment_;
};

// A new password (with confirmation) and a comment for a history file that does not exist yet.
class NewHistoryPasswordDialog : public SealDialog {
    Q_OBJECT
  public:
    NewHistoryPasswordDialog(const sc::app::StringTable& texts,
                             const sc::app::HistoryPasswordRequest& in, QWidget* parent);
    void TakeResult(sc::app::HistoryPasswordRequest& out);

    void accept() override;

  private:
    QLineEdit* password_;
    QLineEdit* confirmation_;
    QLineEdit* comment_;
};

// CheckPasswordLength on the form the engine sees (the ANSI bytes; UTF-8 when there is none).
bool PasswordLongEnough(const QString& password);

}  // namespace sc::qt
