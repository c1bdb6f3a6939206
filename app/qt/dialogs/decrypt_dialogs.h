#pragma once
// Decrypt (password, target folder, delete option, with an expanding options part) and Decrypt
// target (folder and delete option only, for archives of the older format).
#include <string_view>

#include "app/core/user_interface.h"
#include "app/qt/dialogs/dialog_support.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace sc::qt {

// The folder chooser of both dialogs; empty when cancelled.
QString ChooseFolder(QWidget* parent, const sc::app::StringTable& texts, const QString& start);

class DecryptDialog : public SealDialog {
    Q_OBJECT
  public:
    DecryptDialog(const sc::app::StringTable& texts, std::string_view archive,
                  const sc::app::DecryptRequest& in, QWidget* parent);
    // Shows the options part from the start.
    void SetExpanded(bool expanded);
    bool Expanded() const;
    // After Accepted: password (the caller's to wipe), folder and delete option.
    void TakeResult(sc::app::DecryptRequest& out);

    void accept() override;

  private:
    QLineEdit* password_;
    QLineEdit* folder_;
    QCheckBox* deleteAfter_;
    QGroupBox* options_;
    QPushButton* toggle_;
};

class DecryptTargetDialog : public SealDialog {
    Q_OBJECT
  public:
    DecryptTargetDialog(const sc::app::StringTable& texts, std::string_view archive,
                        const sc::app::DecryptRequest& in, QWidget* parent);
    // The caller may forbid deleting the archive.
    void SetDeleteAllowed(bool allowed);
    void TakeResult(sc::app::DecryptRequest& out);

    void accept() override;

  private:
    QLineEdit* folder_;
    QCheckBox* deleteAfter_;
};

}  // namespace sc::qt
