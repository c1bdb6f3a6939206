#pragma once
// Small dialogs: the notice before saving with AES-128, the Yes / No / Cancel / Yes to All
// question about one file, and the About box.
#include <optional>
#include <string_view>

#include "app/core/user_interface.h"
#include "app/qt/dialogs/dialog_support.h"

class QCheckBox;
class QPushButton;

namespace sc::qt {

// The program's homepage (About box, Help menu).
inline constexpr char kHomepageUrl[] = "https://sealedchamber.example.org/";

// The user's "don't show again" choice of the AES-128 notice, in the settings hive.
bool AlgorithmNoticeSuppressed();
void SetAlgorithmNoticeSuppressed(bool suppressed);

class AlgorithmNoticeDialog : public SealDialog {
    Q_OBJECT
  public:
    AlgorithmNoticeDialog(const sc::app::StringTable& texts, QWidget* parent);
    // Accepted (Continue) at once, without showing anything, when the user asked not to see it
    // again; else the dialog's answer.
    int RunUnlessSuppressed();

  private:
    QCheckBox* notAgain_;
};

// Texts that replace the template's; an empty one keeps the template text.
struct OverwriteTexts {
    std::string_view caption;
    std::string_view groupTitle;
    std::string_view body;  // replaces the line made from the file name
    std::string_view question;
};

class OverwriteDialog : public QDialog {
    Q_OBJECT
  public:
    OverwriteDialog(const sc::app::StringTable& texts, std::string_view name,
                    const OverwriteTexts& replaced, bool showYesToAll, QWidget* parent);
    // The answer of the button pressed; Escape and the frame answer Cancel.
    sc::app::Answer Run();

  private:
    sc::app::Answer answer_ = sc::app::Answer::Cancel;
};

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(const sc::app::StringTable& texts, QWidget* parent);
    int Run() { return RunModal(*this); }
};

}  // namespace sc::qt
