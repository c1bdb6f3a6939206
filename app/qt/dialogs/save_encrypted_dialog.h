#pragma once
// Save Encrypted: password and confirmation, the target, and the encryption options in an
// expanding part. Also Save Encrypted As and Send Encrypted.
#include "app/core/user_interface.h"
#include "app/qt/dialogs/dialog_support.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace sc::qt {

class SaveEncryptedDialog : public SealDialog {
    Q_OBJECT
  public:
    SaveEncryptedDialog(const sc::app::StringTable& texts, const sc::app::SaveRequest& in,
                        QWidget* parent);
    void SetExpanded(bool expanded);
    bool Expanded() const;
    // After Accepted: every field into `out` (the password is the caller's to wipe; the
    // confirmation is wiped and left empty).
    void TakeResult(sc::app::SaveRequest& out);

    // The checks in order: password given, long enough, confirmed, target given; then the
    // target is normalised and may not be a folder; an existing file is overwritten only when
    // the file chooser or the question confirmed it.
    void accept() override;

  private:
    void Browse();
    void SelfExtractorClicked();
    void SetTarget(const QString& target);

    QLineEdit* password_;
    QLineEdit* confirmation_;
    QLineEdit* target_;
    QCheckBox* selfExtractor_;
    QCheckBox* deleteSource_;
    QCheckBox* compress_;
    QCheckBox* recordHistory_;
    QComboBox* algorithm_;
    QGroupBox* options_;
    QPushButton* toggle_;
    // The target as it was last confirmed for overwriting (by the chooser or the question).
    QString confirmedTarget_;
};

}  // namespace sc::qt
