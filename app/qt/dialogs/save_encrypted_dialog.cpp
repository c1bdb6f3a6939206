#include "app/qt/dialogs/save_encrypted_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/password_dialogs.h"
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::DialogText;
using sc::app::SaveMode;
using sc::app::SaveRequest;
using sc::app::StringTable;

namespace {
// Longest initial name handed to the file chooser.
constexpr int kMaxChooserName = 260;
}  // namespace

SaveEncryptedDialog::SaveEncryptedDialog(const StringTable& texts, const SaveRequest& in,
                                         QWidget* parent)
    : SealDialog(texts, kHelpSaveEncrypted, parent) {
    setObjectName("saveEncryptedDialog");
    switch (in.mode) {
        case SaveMode::SaveAs:
            setWindowTitle(Text(61329));
            break;
        case SaveMode::Send:
            setWindowTitle(Text(61330));
            break;
        case SaveMode::Save:
            setWindowTitle(Text(DialogText(236, 0)));
            break;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* passwordGroup = new QGroupBox(Text(DialogText(236, 9000)).trimmed(), this);
    auto* passwordForm = new QFormLayout(passwordGroup);
    password_ = AddField(passwordForm, DialogText(236, 1075), kMaxPasswordChars, "password");
    MakePasswordField(password_);
    confirmation_ =
        AddField(passwordForm, DialogText(236, 1076), kMaxPasswordChars, "confirmation");
    MakePasswordField(confirmation_);
    PutSecret(password_, in.password);
    PutSecret(confirmation_, in.confirmation);
    // Arriving equal and non-empty: the archive already has its password.
    if (!in.password.empty() && in.password == in.confirmation) {
        password_->setEnabled(false);
        confirmation_->setEnabled(false);
    }
    layout->addWidget(passwordGroup);

    auto* targetGroup = new QGroupBox(Text(DialogText(236, 9006)).trimmed(), this);
    auto* targetForm = new QFormLayout(targetGroup);
    target_ = new QLineEdit(this);
    target_->setObjectName("target");
    target_->setMaxLength(kMaxTargetFileChars);
    target_->setText(FromUtf8(in.target));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName("browse");
    browse->setAutoDefault(false);
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
    browse->setAccessibleName(WithoutMnemonic(Text(DialogText(200, 9005))));
    browse->setToolTip(browse->accessibleName());
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(target_, 1);
    targetRow->addWidget(browse);
    auto* targetLabel = new QLabel(Text(DialogText(236, 1077)), this);
    targetLabel->setBuddy(target_);
    target_->setAccessibleName(WithoutMnemonic(targetLabel->text()));
    targetForm->addRow(targetLabel, targetRow);
    layout->addWidget(targetGroup);

    auto* buttons = MakeButtons();
    toggle_ = buttons->addButton(Text(DialogText(200, 9002)), QDialogButtonBox::ActionRole);
    toggle_->setObjectName("options");
    toggle_->setAutoDefault(false);
    layout->addWidget(buttons);

    options_ = new QGroupBox(Text(DialogText(236, 9001)).trimmed(), this);
    auto* optionsLayout = new QVBoxLayout(options_);
    selfExtractor_ = AddCheck(optionsLayout, DialogText(236, 1079), "selfExtractor");
    selfExtractor_->setChecked(in.selfExtractor);
    selfExtractor_->setEnabled(!in.selfExtractorDisabled);
    deleteSource_ = AddCheck(optionsLayout, DialogText(236, 1080), "deleteSource");
    deleteSource_->setChecked(in.deleteSource);
    compress_ = AddCheck(optionsLayout, DialogText(236, 1081), "compress");
    compress_->setChecked(in.compress);
    recordHistory_ = AddCheck(optionsLayout, DialogText(236, 1082), "recordHistory");
    recordHistory_->setChecked(in.recordHistory);
    auto* algorithmForm = new QFormLayout;
    algorithm_ = new QComboBox(this);
    algorithm_->setObjectName("algorithm");
    algorithm_->addItem(Text(61332));
    algorithm_->addItem(Text(61333));
    if (in.algorithm == sc::Algorithm::kAes128) algorithm_->setCurrentIndex(0);
    if (in.algorithm == sc::Algorithm::kAes256) algorithm_->setCurrentIndex(1);
    // An algorithm this build does not know selects no row.
    if (!in.algorithm) algorithm_->setCurrentIndex(-1);
    algorithm_->setEnabled(in.mode != SaveMode::SaveAs);
    auto* algorithmLabel = new QLabel(Text(DialogText(236, 1120)), this);
    algorithmLabel->setBuddy(algorithm_);
    algorithm_->setAccessibleName(WithoutMnemonic(algorithmLabel->text()));
    algorithmForm->addRow(algorithmLabel, algorithm_);
    optionsLayout->addLayout(algorithmForm);
    layout->addWidget(options_);

    connect(toggle_, &QPushButton::clicked, this, [this] { SetExpanded(!Expanded()); });
    connect(browse, &QPushButton::clicked, this, &SaveEncryptedDialog::Browse);
    connect(selfExtractor_, &QCheckBox::clicked, this, &SaveEncryptedDialog::SelfExtractorClicked);

    setTabOrder(password_, confirmation_);
    setTabOrder(confirmation_, target_);
    setTabOrder(target_, browse);
    setTabOrder(browse, selfExtractor_);
    setTabOrder(selfExtractor_, deleteSource_);
    setTabOrder(deleteSource_, compress_);
    setTabOrder(compress_, recordHistory_);
    setTabOrder(recordHistory_, algorithm_);
    setTabOrder(algorithm_, okButton_);
    SetExpanded(false);
    if (password_->isEnabled()) {
        password_->setFocus();
    } else {
        target_->setFocus();
    }
}

void SaveEncryptedDialog::SetExpanded(bool expanded) {
    options_->setVisible(expanded);
    toggle_->setText(Text(DialogText(200, expanded ? 9003 : 9002)));
    toggle_->setAccessibleName(WithoutMnemonic(toggle_->text()));
}

bool SaveEncryptedDialog::Expanded() const {
    return !options_->isHidden();
}

void SaveEncryptedDialog::SetTarget(const QString& target) {
    target_->setText(target);
}

void SaveEncryptedDialog::SelfExtractorClicked() {
    const QString current = target_->text();
    if (current.isEmpty()) return;
    SetTarget(FromUtf8(NormaliseDialogTarget(ToUtf8(current), selfExtractor_->isChecked())));
}

void SaveEncryptedDialog::Browse() {
    const bool sfx = selfExtractor_->isChecked();
    QFileDialog chooser(this, Text(61269));
    chooser.setObjectName("fileChooser");
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(FileDialogFilter(Text(sfx ? DialogText(236, 9007) : 61241)));
    chooser.setDefaultSuffix(sfx ? QStringLiteral("run") : QStringLiteral("ivc"));
    chooser.setOption(QFileDialog::ReadOnly, false);
    // The overwrite question is ours, so that it speaks our texts and a test can answer it.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (DialogSeam::Installed()) chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    const QString current = target_->text().left(kMaxChooserName);
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        if (!info.path().isEmpty() && info.path() != QStringLiteral(".")) {
            chooser.setDirectory(info.path());
        }
        chooser.selectFile(info.fileName());
    }
    if (RunModal(chooser) != QDialog::Accepted) return;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) return;
    const QString file = chosen.front();
    const QFileInfo info(file);
    if (info.exists() && !info.isDir()) {
        const QString question = FromUtf8(texts_.Format(61242, ToUtf8(file)));
        if (ShowMessageBox(this, QMessageBox::Question, question,
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        confirmedTarget_ = file;
    }
    SetTarget(file);
}

void SaveEncryptedDialog::accept() {
    if (password_->text().isEmpty()) {
        RefuseWith(Text(141), password_);
        return;
    }
    if (!PasswordLongEnough(password_->text())) {
        RefuseWith(Text(183), password_);
        return;
    }
    if (password_->text() != confirmation_->text()) {
        RefuseWith(Text(142), confirmation_);
        return;
    }
    if (target_->text().isEmpty()) {
        RefuseWith(Text(144), target_);
        return;
    }
    const QString target =
        FromUtf8(NormaliseDialogTarget(ToUtf8(target_->text()), selfExtractor_->isChecked()));
    SetTarget(target);
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir()) {
            RefuseWith(Text(184), target_);
            return;
        }
        if (target != confirmedTarget_) {
            const QString question = FromUtf8(texts_.Format(61242, ToUtf8(target)));
            if (ShowMessageBox(this, QMessageBox::Question, question,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::No) {
                target_->setFocus();
                return;
            }
            confirmedTarget_ = target;
        }
    }
    SealDialog::accept();
}

void SaveEncryptedDialog::TakeResult(SaveRequest& out) {
    sc::SecureZero(out.password);
    sc::SecureZero(out.confirmation);
    out.password = TakeSecret(password_);
    std::string confirmation = TakeSecret(confirmation_);
    sc::SecureZero(confirmation);
    out.confirmation.clear();
    out.target = ToUtf8(target_->text());
    out.selfExtractor = selfExtractor_->isChecked();
    out.deleteSource = deleteSource_->isChecked();
    out.compress = compress_->isChecked();
    out.recordHistory = recordHistory_->isChecked();
    switch (algorithm_->currentIndex()) {
        case 0:
            out.algorithm = sc::Algorithm::kAes128;
            break;
        case 1:
            out.algorithm = sc::Algorithm::kAes256;
            break;
        default:
            out.algorithm.reset();
            break;
    }
}

}  // namespace sc::qt
