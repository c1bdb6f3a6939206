#include "app/qt/dialogs/options_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/core/window_texts.h"
#include "app/qt/dialogs/decrypt_dialogs.h"
#include "app/qt/dialogs/history_file_dialog.h"
#include "app/qt/dialogs/notice_dialogs.h"

namespace sc::qt {

using sc::app::AppSettings;
using sc::app::DialogText;
using sc::app::StringTable;

namespace {

constexpr int kTextCaption = 61216;
constexpr int kTextMyDocuments = 61227;
constexpr int kTextSameAsSource = 61228;
constexpr int kTextAes128 = 61332;
constexpr int kTextAes256 = 61333;
constexpr int kPageEncryption = 106;
constexpr int kPageDecryption = 129;
constexpr int kPageHistory = 130;

// A stored text of more than kMaxSettingStringBytes - 1 bytes could not be read back (and would
// stop the reading of the values after it); three UTF-8 bytes per UTF-16 unit at most.
constexpr int kMaxSettingChars = static_cast<int>((sc::app::kMaxSettingStringBytes - 1) / 3);

constexpr int kAlgorithmAes128 = sc::StoredValue(sc::Algorithm::kAes128);
constexpr int kAlgorithmAes256 = sc::StoredValue(sc::Algorithm::kAes256);

// A button that never takes Enter from the sheet's OK.
void NoAutoDefault(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
}

QPushButton* BrowseButton(QWidget* page, const StringTable& texts, const QString& name) {
    auto* browse = new QPushButton(QStringLiteral("..."), page);
    browse->setObjectName(name);
    NoAutoDefault(browse);
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
    browse->setAccessibleName(WithoutMnemonic(TextOf(texts, DialogText(200, 9005))));
    browse->setToolTip(browse->accessibleName());
    return browse;
}

}  // namespace

OptionsSheet::OptionsSheet(const StringTable& texts, OptionsSheetInput in, QWidget* parent)
    : QDialog(parent),
      texts_(texts),
      in_(std::move(in)),
      storedAlgorithm_(in_.settings.algorithm),
      keptSelfExtractor_(in_.settings.createSfx) {
    setObjectName("optionsSheet");
    setWindowTitle(Text(kTextCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pages");
    pages_->addTab(BuildEncryptionPage(), Text(DialogText(kPageEncryption, 0)));
    pages_->addTab(BuildDecryptionPage(), Text(DialogText(kPageDecryption, 0)));
    pages_->addTab(BuildHistoryPage(), Text(DialogText(kPageHistory, 0)));
    layout->addWidget(pages_);

    // OK, Cancel and Help; no Apply: nothing is taken over before OK.
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(Text(DialogText(200, 1)), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setAccessibleName(WithoutMnemonic(ok->text()));
    auto* cancel = buttons->addButton(Text(DialogText(200, 2)), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    cancel->setAccessibleName(WithoutMnemonic(cancel->text()));
    auto* help = buttons->addButton(Text(DialogText(200, 9)), QDialogButtonBox::HelpRole);
    help->setObjectName("help");
    help->setAccessibleName(WithoutMnemonic(help->text()));
    NoAutoDefault(help);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &OptionsSheet::OpenHelp);
    layout->addWidget(buttons);

    pages_->setCurrentIndex(0);
    algorithm_->setFocus();
}

QComboBox* OptionsSheet::AddFolderRow(QWidget* page, QFormLayout* form, int labelId,
                                      const QString& name) {
    auto* folder = new QComboBox(page);
    folder->setObjectName(name);
    folder->setEditable(true);
    folder->setInsertPolicy(QComboBox::NoInsert);
    folder->lineEdit()->setMaxLength(kMaxSettingChars);
    // The row is there only when the desktop names a documents folder.
    if (in_.settings.MyDocuments()) folder->addItem(Text(kTextMyDocuments));
    folder->addItem(Text(kTextSameAsSource));
    // Long paths stretch the field, not the sheet.
    folder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    folder->setMinimumContentsLength(28);
    auto* browse = BrowseButton(page, texts_, name + QStringLiteral("Browse"));
    auto* row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(browse);
    auto* label = new QLabel(Text(labelId), page);
    label->setBuddy(folder);
    folder->setAccessibleName(WithoutMnemonic(label->text()));
    form->addRow(label, row);
    connect(browse, &QPushButton::clicked, this, [this, folder] {
        // Placeholders start the chooser in the folder they stand for.
        const std::string start =
            in_.settings.FolderForStorage(ToUtf8(folder->currentText()), texts_);
        const QString chosen = ChooseFolder(this, texts_, FromUtf8(start));
        if (!chosen.isEmpty()) folder->setCurrentText(chosen);
    });
    return folder;
}

QCheckBox* OptionsSheet::AddCheck(QWidget* page, QBoxLayout* layout, int labelId,
                                  const QString& name) {
    auto* box = new QCheckBox(Text(labelId), page);
    box->setObjectName(name);
    box->setAccessibleName(WithoutMnemonic(box->text()));
    layout->addWidget(box);
    return box;
}

QPushButton* OptionsSheet::AddDefaultButton(QWidget* page, QBoxLayout* layout, int labelId,
                                            const QString& name) {
    auto* button = new QPushButton(Text(labelId), page);
    button->setObjectName(name);
    button->setAccessibleName(WithoutMnemonic(button->text()));
    NoAutoDefault(button);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    layout->addStretch(1);
    layout->addLayout(row);
    return button;
}

void OptionsSheet::SetFolder(QComboBox* folder, const std::string& stored) {
    folder->setCurrentText(FromUtf8(in_.settings.FolderForDisplay(stored, texts_)));
}

void OptionsSheet::SetAlgorithm(int stored) {
    storedAlgorithm_ = stored;
    // A stored value of neither algorithm selects no row and is kept as it is.
    algorithm_->setCurrentIndex(stored == kAlgorithmAes128   ? 0
                                : stored == kAlgorithmAes256 ? 1
                                                             : -1);
}

QWidget* OptionsSheet::BuildEncryptionPage() {
    auto* page = new QWidget(this);
    page->setObjectName("encryptionPage");
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    algorithm_ = new QComboBox(page);
    algorithm_->setObjectName("algorithm");
    algorithm_->addItem(Text(kTextAes128));
    algorithm_->addItem(Text(kTextAes256));
    auto* algorithmLabel = new QLabel(Text(DialogText(kPageEncryption, 1121)), page);
    algorithmLabel->setBuddy(algorithm_);
    algorithm_->setAccessibleName(WithoutMnemonic(algorithmLabel->text()));
    form->addRow(algorithmLabel, algorithm_);
    // A chosen row is the algorithm at once (an unknown stored value is then gone).
    connect(algorithm_, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0) storedAlgorithm_ = row == 0 ? kAlgorithmAes128 : kAlgorithmAes256;
    });

    encryptFolder_ = AddFolderRow(page, form, DialogText(kPageEncryption, 9000),
                                  QStringLiteral("encryptFolder"));
    compress_ = AddCheck(page, layout, DialogText(kPageEncryption, 1004), "compress");
    selfExtractor_ = AddCheck(page, layout, DialogText(kPageEncryption, 1016), "selfExtractor");
    deleteSource_ = AddCheck(page, layout, DialogText(kPageEncryption, 1015), "deleteSource");
    auto* defaults =
        AddDefaultButton(page, layout, DialogText(kPageEncryption, 1009), "encryptionDefault");

    SetAlgorithm(in_.settings.algorithm);
    SetFolder(encryptFolder_, in_.settings.encryptFolder);
    compress_->setChecked(in_.settings.compress);
    deleteSource_->setChecked(in_.settings.deleteSourceAfterEncryption);
    // Greyed by the policy, the box shows what new archives get: no self-extractor.
    const bool sfxAllowed = !in_.settings.sfxDisabledByPolicy;
    selfExtractor_->setEnabled(sfxAllowed);
    selfExtractor_->setChecked(sfxAllowed && in_.settings.createSfx);

    connect(defaults, &QPushButton::clicked, this, &OptionsSheet::EncryptionDefaults);
    return page;
}

QWidget* OptionsSheet::BuildDecryptionPage() {
    auto* page = new QWidget(this);
    page->setObjectName("decryptionPage");
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    decryptFolder_ = AddFolderRow(page, form, DialogText(kPageDecryption, 9000),
                                  QStringLiteral("decryptFolder"));
    deleteArchive_ = AddCheck(page, layout, DialogText(kPageDecryption, 1022), "deleteArchive");
    auto* defaults =
        AddDefaultButton(page, layout, DialogText(kPageDecryption, 1018), "decryptionDefault");

    SetFolder(decryptFolder_, in_.settings.decryptFolder);
    deleteArchive_->setChecked(in_.settings.deleteSourceAfterDecryption);
    connect(defaults, &QPushButton::clicked, this, &OptionsSheet::DecryptionDefaults);
    return page;
}

QWidget* OptionsSheet::BuildHistoryPage() {
    auto* page = new QWidget(this);
    page->setObjectName("historyPage");
    auto* layout = new QVBoxLayout(page);
    logEnabled_ = AddCheck(page, layout, DialogText(kPageHistory, 1002), "logEnabled");

    auto* form = new QFormLayout;
    layout->addLayout(form);
    historyFile_ = new QLineEdit(page);
    historyFile_->setObjectName("historyFile");
    historyFile_->setMaxLength(kMaxSettingChars);
    historyFile_->setMinimumWidth(historyFile_->fontMetrics().averageCharWidth() * 36);
    auto* browse = BrowseButton(page, texts_, QStringLiteral("historyFileBrowse"));
    auto* row = new QHBoxLayout;
    row->addWidget(historyFile_, 1);
    row->addWidget(browse);
    auto* label = new QLabel(Text(DialogText(kPageHistory, 9000)), page);
    label->setBuddy(historyFile_);
    historyFile_->setAccessibleName(WithoutMnemonic(label->text()));
    form->addRow(label, row);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = AskHistoryFile(this, texts_, historyFile_->text());
        if (!chosen.isEmpty()) historyFile_->setText(chosen);
    });

    storePassword_ = AddCheck(page, layout, DialogText(kPageHistory, 1003), "storePassword");
    keyringNote_ = new QLabel(Text(DialogText(kPageHistory, 9001)), page);
    keyringNote_->setObjectName("keyringNote");
    keyringNote_->setTextFormat(Qt::PlainText);
    keyringNote_->setWordWrap(true);
    keyringNote_->setVisible(!in_.keyringAvailable);
    // Indented under the box it explains.
    keyringNote_->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                     0, 0, 0);
    layout->addWidget(keyringNote_);
    auto* defaults =
        AddDefaultButton(page, layout, DialogText(kPageHistory, 1024), "historyDefault");

    logEnabled_->setChecked(in_.settings.logEnabled);
    storePassword_->setChecked(in_.settings.logStorePassword);
    historyFile_->setText(FromUtf8(in_.settings.HistoryFilePath(texts_)));
    historyFile_->setCursorPosition(0);
    UpdateStoreBox();
    connect(logEnabled_, &QCheckBox::toggled, this, &OptionsSheet::UpdateStoreBox);
    connect(defaults, &QPushButton::clicked, this, &OptionsSheet::HistoryDefaults);
    return page;
}

void OptionsSheet::EncryptionDefaults() {
    const AppSettings defaults;
    SetAlgorithm(defaults.algorithm);
    SetFolder(encryptFolder_, defaults.encryptFolder);
    compress_->setChecked(defaults.compress);
    selfExtractor_->setChecked(defaults.createSfx);
    keptSelfExtractor_ = defaults.createSfx;
    deleteSource_->setChecked(defaults.deleteSourceAfterEncryption);
    // Back to AES-128 by default: its notice is due again, whatever closes the sheet.
    if (in_.showAlgorithmNoticeAgain) {
        in_.showAlgorithmNoticeAgain();
    } else {
        SetAlgorithmNoticeSuppressed(false);
    }
}

void OptionsSheet::DecryptionDefaults() {
    const AppSettings defaults;
    SetFolder(decryptFolder_, defaults.decryptFolder);
    deleteArchive_->setChecked(defaults.deleteSourceAfterDecryption);
}

void OptionsSheet::HistoryDefaults() {
    const AppSettings defaults;
    logEnabled_->setChecked(defaults.logEnabled);
    storePassword_->setChecked(defaults.logStorePassword);
    // The path an empty setting stands for, as the settings work it out.
    AppSettings unset = in_.settings;
    unset.logFile.clear();
    historyFile_->setText(FromUtf8(unset.HistoryFilePath(texts_)));
    historyFile_->setCursorPosition(0);
    UpdateStoreBox();
}

void OptionsSheet::UpdateStoreBox() {
    storePassword_->setEnabled(logEnabled_->isChecked());
}

void OptionsSheet::TakeResult(AppSettings& settings) const {
    settings.algorithm = storedAlgorithm_;
    settings.encryptFolder =
        in_.settings.FolderForStorage(ToUtf8(encryptFolder_->currentText()), texts_);
    settings.compress = compress_->isChecked();
    settings.createSfx =
        selfExtractor_->isEnabled() ? selfExtractor_->isChecked() : keptSelfExtractor_;
    settings.deleteSourceAfterEncryption = deleteSource_->isChecked();
    settings.decryptFolder =
        in_.settings.FolderForStorage(ToUtf8(decryptFolder_->currentText()), texts_);
    settings.deleteSourceAfterDecryption = deleteArchive_->isChecked();
    settings.logEnabled = logEnabled_->isChecked();
    settings.logStorePassword = storePassword_->isChecked();
    settings.logFile = ToUtf8(historyFile_->text());
}

int OptionsSheet::HelpContext() const {
    constexpr int kContexts[] = {kHelpOptionsEncryption, kHelpOptionsDecryption,
                                 kHelpOptionsHistory};
    const int page = pages_->currentIndex();
    return page >= 0 && page < 3 ? kContexts[page] : kHelpOptionsEncryption;
}

void OptionsSheet::OpenHelp() {
    if (help_) help_(HelpContext());
}

void OptionsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        OpenHelp();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace sc::qt
