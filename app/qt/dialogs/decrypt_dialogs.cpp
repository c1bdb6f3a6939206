#include "app/qt/dialogs/decrypt_dialogs.h"

#include <QCheckBox>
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
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::DecryptRequest;
using sc::app::DialogText;
using sc::app::StringTable;

QString ChooseFolder(QWidget* parent, const StringTable& texts, const QString& start) {
    QFileDialog chooser(parent, TextOf(texts, 61229), start);
    chooser.setObjectName("folderChooser");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    // A test answers through the seam, which cannot reach a desktop's own chooser.
    if (DialogSeam::Installed()) chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    if (RunModal(chooser) != QDialog::Accepted) return {};
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

namespace {

// A target-folder row: the field and its "..." button.
QLineEdit* AddFolderRow(QWidget* owner, QFormLayout* form, const StringTable& texts, int maxChars) {
    auto* edit = new QLineEdit(owner);
    edit->setObjectName("folder");
    edit->setMaxLength(maxChars);
    auto* browse = new QPushButton(QStringLiteral("..."), owner);
    browse->setObjectName("browse");
    browse->setAutoDefault(false);
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
    browse->setAccessibleName(WithoutMnemonic(TextOf(texts, DialogText(200, 9005))));
    browse->setToolTip(browse->accessibleName());
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* label = new QLabel(TextOf(texts, DialogText(231, 1044)), owner);
    label->setBuddy(edit);
    edit->setAccessibleName(WithoutMnemonic(label->text()));
    form->addRow(label, row);
    QObject::connect(browse, &QPushButton::clicked, owner, [owner, edit, &texts] {
        const QString folder = ChooseFolder(owner, texts, edit->text());
        if (!folder.isEmpty()) edit->setText(folder);
    });
    return edit;
}

}  // namespace

DecryptDialog::DecryptDialog(const StringTable& texts, std::string_view archive,
                             const DecryptRequest& in, QWidget* parent)
    : SealDialog(texts, kHelpDecrypt, parent) {
    setObjectName("decryptDialog");
    setWindowTitle(Text(DialogText(231, 0)));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* passwordGroup = new QGroupBox(Text(DialogText(231, 9000)).trimmed(), this);
    auto* passwordForm = new QFormLayout(passwordGroup);
    auto* archiveLine =
        new QLabel(FromUtf8(texts.Format(DialogText(231, 9004), archive)), passwordGroup);
    archiveLine->setTextFormat(Qt::PlainText);
    archiveLine->setWordWrap(true);
    passwordForm->addRow(archiveLine);
    password_ = AddField(passwordForm, DialogText(231, 1040), kMaxPasswordChars, "password");
    MakePasswordField(password_);
    PutSecret(password_, in.password);
    layout->addWidget(passwordGroup);

    auto* buttons = MakeButtons();
    toggle_ = buttons->addButton(Text(DialogText(200, 9002)), QDialogButtonBox::ActionRole);
    toggle_->setObjectName("options");
    toggle_->setAutoDefault(false);
    layout->addWidget(buttons);

    options_ = new QGroupBox(Text(DialogText(231, 9001)).trimmed(), this);
    auto* optionsLayout = new QVBoxLayout(options_);
    auto* folderForm = new QFormLayout;
    optionsLayout->addLayout(folderForm);
    folder_ = AddFolderRow(this, folderForm, texts, kMaxDecryptFolderChars);
    folder_->setText(FromUtf8(in.folder));
    deleteAfter_ = AddCheck(optionsLayout, DialogText(231, 1046), "deleteAfter");
    deleteAfter_->setChecked(in.deleteAfter);
    layout->addWidget(options_);

    connect(toggle_, &QPushButton::clicked, this, [this] { SetExpanded(!Expanded()); });
    auto* browse = findChild<QPushButton*>("browse");
    setTabOrder(password_, folder_);
    setTabOrder(folder_, browse);
    setTabOrder(browse, deleteAfter_);
    setTabOrder(deleteAfter_, okButton_);
    SetExpanded(false);
    password_->setFocus();
}

void DecryptDialog::SetExpanded(bool expanded) {
    options_->setVisible(expanded);
    toggle_->setText(Text(DialogText(200, expanded ? 9003 : 9002)));
    toggle_->setAccessibleName(WithoutMnemonic(toggle_->text()));
}

bool DecryptDialog::Expanded() const {
    return !options_->isHidden();
}

void DecryptDialog::accept() {
    if (password_->text().isEmpty()) {
        RefuseWith(Text(141), password_);
        return;
    }
    SealDialog::accept();
}

void DecryptDialog::TakeResult(DecryptRequest& out) {
    sc::SecureZero(out.password);
    out.password = TakeSecret(password_);
    out.folder = ToUtf8(folder_->text());
    out.deleteAfter = deleteAfter_->isChecked();
}

DecryptTargetDialog::DecryptTargetDialog(const StringTable& texts, std::string_view archive,
                                         const DecryptRequest& in, QWidget* parent)
    : SealDialog(texts, kHelpDecryptTarget, parent) {
    setObjectName("decryptTargetDialog");
    setWindowTitle(Text(DialogText(243, 0)));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Text(DialogText(231, 9001)).trimmed(), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* archiveLine = new QLabel(FromUtf8(texts.Format(DialogText(231, 9004), archive)), group);
    archiveLine->setTextFormat(Qt::PlainText);
    archiveLine->setWordWrap(true);
    groupLayout->addWidget(archiveLine);
    auto* form = new QFormLayout;
    groupLayout->addLayout(form);
    folder_ = AddFolderRow(this, form, texts, kMaxDecryptTargetFolderChars);
    folder_->setText(FromUtf8(in.folder));
    deleteAfter_ = AddCheck(groupLayout, DialogText(231, 1046), "deleteAfter");
    deleteAfter_->setChecked(in.deleteAfter);
    layout->addWidget(group);
    layout->addWidget(MakeButtons());
    folder_->setFocus();
}

void DecryptTargetDialog::SetDeleteAllowed(bool allowed) {
    deleteAfter_->setEnabled(allowed);
    if (!allowed) deleteAfter_->setChecked(false);
}

void DecryptTargetDialog::accept() {
    const QString folder = folder_->text();
    if (folder.isEmpty()) {
        RefuseWith(Text(61273), folder_);
        return;
    }
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        RefuseWith(Text(61274), folder_);
        return;
    }
    SealDialog::accept();
}

void DecryptTargetDialog::TakeResult(DecryptRequest& out) {
    out.folder = ToUtf8(folder_->text());
    out.deleteAfter = deleteAfter_->isChecked();
}

}  // namespace sc::qt
