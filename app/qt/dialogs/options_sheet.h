#pragma once
// The Options sheet: the user's defaults for encryption, decryption and the password history on
// three pages. It edits its own copy of the settings; only TakeResult after OK hands the values
// back (the caller saves them). The one exception is page 1's Default, which makes the AES-128
// notice show again at once, also when the sheet is then cancelled.
#include <QDialog>
#include <functional>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "app/qt/dialogs/dialog_support.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace sc::qt {

// Help context ids of the pages, in page order.
inline constexpr int kHelpOptionsEncryption = 7;
inline constexpr int kHelpOptionsDecryption = 8;
inline constexpr int kHelpOptionsHistory = 9;

struct OptionsSheetInput {
    // The values the pages start with; also where "[My documents]" and the default history file
    // come from.
    sc::app::AppSettings settings;
    // False: a stored history password can only be kept in the settings file, and the history
    // page says so.
    bool keyringAvailable = true;
    // Page 1's Default: the AES-128 notice is to be shown again. Empty: the notice's own setting
    // is cleared (SetAlgorithmNoticeSuppressed(false)).
    std::function<void()> showAlgorithmNoticeAgain;
};

class OptionsSheet : public QDialog {
    Q_OBJECT
  public:
    OptionsSheet(const sc::app::StringTable& texts, OptionsSheetInput in, QWidget* parent);

    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }
    // Shows the sheet modally; QDialog::Accepted (OK) or Rejected.
    int Run() { return RunModal(*this); }
    // After Accepted: the page values into `settings`, the folders in their stored form. The
    // self-extractor choice is kept as it was while the policy greys its box (unless Default
    // was pressed). Values the sheet does not show are left alone.
    void TakeResult(sc::app::AppSettings& settings) const;

    QTabWidget* Pages() const { return pages_; }
    // The help context of the page in front.
    int HelpContext() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString Text(int id) const { return TextOf(texts_, id); }
    QWidget* BuildEncryptionPage();
    QWidget* BuildDecryptionPage();
    QWidget* BuildHistoryPage();
    // An editable folder list with its "..." button.
    QComboBox* AddFolderRow(QWidget* page, QFormLayout* form, int labelId, const QString& name);
    QCheckBox* AddCheck(QWidget* page, QBoxLayout* layout, int labelId, const QString& name);
    QPushButton* AddDefaultButton(QWidget* page, QBoxLayout* layout, int labelId,
                                  const QString& name);
    void SetFolder(QComboBox* folder, const std::string& stored);
    void SetAlgorithm(int stored);
    void EncryptionDefaults();
    void DecryptionDefaults();
    void HistoryDefaults();
    void UpdateStoreBox();
    void OpenHelp();

    const sc::app::StringTable& texts_;
    OptionsSheetInput in_;
    HelpOpener help_;
    QTabWidget* pages_ = nullptr;
    // Page 1.
    QComboBox* algorithm_ = nullptr;
    int storedAlgorithm_;
    QComboBox* encryptFolder_ = nullptr;
    QCheckBox* compress_ = nullptr;
    QCheckBox* selfExtractor_ = nullptr;
    bool keptSelfExtractor_;
    QCheckBox* deleteSource_ = nullptr;
    // Page 2.
    QComboBox* decryptFolder_ = nullptr;
    QCheckBox* deleteArchive_ = nullptr;
    // Page 3.
    QCheckBox* logEnabled_ = nullptr;
    QLineEdit* historyFile_ = nullptr;
    QCheckBox* storePassword_ = nullptr;
    QLabel* keyringNote_ = nullptr;
};

}  // namespace sc::qt
