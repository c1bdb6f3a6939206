#include "app/qt/dialogs/password_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/core/window_texts.h"
#include "engine/password_delay.h"
#include "platform/codepage.h"
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::DialogText;
using sc::app::HistoryPasswordRequest;
using sc::app::StringTable;

bool PasswordLongEnough(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    std::string ansi;
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const bool ok = sc::codepage::Utf8ToAnsi(bytes, ansi) ? sc::CheckPasswordLength(ansi)
                                                          : sc::CheckPasswordLength(bytes);
    sc::SecureZero(ansi);
    if (!utf8.isEmpty()) sc::SecureZero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return ok;
}

namespace {
// Compares two fields without leaving copies behind.
bool SameText(QLineEdit* a, QLineEdit* b) {
    QString x = a->text();
    QString y = b->text();
    const bool same = x == y;
    x = QString();
    y = QString();
    return same;
}
}  // namespace

OpenDialog::OpenDialog(const StringTable& texts, std::string_view archive, QWidget* parent)
    : SealDialog(texts, kHelpOpen, parent) {
    setObjectName("openDialog");
    setWindowTitle(Text(DialogText(241, 0)));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Text(DialogText(241, 9000)).trimmed(), this);
    auto* form = new QFormLayout(group);
    auto* archiveLine = new QLabel(FromUtf8(texts.Format(DialogText(241, 9001), archive)), group);
    archiveLine->setTextFormat(Qt::PlainText);
    archiveLine->setWordWrap(true);
    form->addRow(archiveLine);
    password_ = AddField(form, DialogText(241, 1040), kMaxPasswordChars, "password");
    MakePasswordField(password_);
    layout->addWidget(group);
    layout->addWidget(MakeButtons());
    password_->setFocus();
}

std::string OpenDialog::TakePassword() {
    return TakeSecret(password_);
}

HistoryPasswordDialog::HistoryPasswordDialog(const StringTable& texts,
                                             const HistoryPasswordRequest& in, QWidget* parent)
    : SealDialog(texts, kHelpHistoryPassword, parent) {
    setObjectName("historyPasswordDialog");
    setWindowTitle(Text(DialogText(239, 0)));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Text(DialogText(239, 9000)).trimmed(), this);
    auto* form = new QFormLayout(group);
    password_ = AddField(form, DialogText(239, 1113), kMaxPasswordChars, "password");
    MakePasswordField(password_);
    comment_ = AddField(form, DialogText(239, 1111), kMaxCommentChars, "comment");
    comment_->setText(FromUtf8(in.comment));
    layout->addWidget(group);
    layout->addWidget(MakeButtons());
    if (!in.password.empty()) {
        PutSecret(password_, in.password);
        password_->setEnabled(false);
        comment_->setFocus();
    } else {
        password_->setFocus();
    }
}

void HistoryPasswordDialog::TakeResult(HistoryPasswordRequest& out) {
    sc::SecureZero(out.password);
    out.password = TakeSecret(password_);
    out.comment = ToUtf8(comment_->text());
}

NewHistoryPasswordDialog::NewHistoryPasswordDialog(const StringTable& texts,
                                                   const HistoryPasswordRequest& in,
                                                   QWidget* parent)
    : SealDialog(texts, kHelpNewHistoryPassword, parent) {
    setObjectName("newHistoryPasswordDialog");
    setWindowTitle(Text(DialogText(237, 0)));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Text(DialogText(237, 9000)).trimmed(), this);
    auto* form = new QFormLayout(group);
    password_ = AddField(form, DialogText(237, 1068), kMaxPasswordChars, "password");
    MakePasswordField(password_);
    confirmation_ = AddField(form, DialogText(237, 1069), kMaxPasswordChars, "confirmation");
    MakePasswordField(confirmation_);
    comment_ = AddField(form, DialogText(237, 1005), kMaxCommentChars, "comment");
    comment_->setText(FromUtf8(in.comment));
    layout->addWidget(group);
    layout->addWidget(MakeButtons());
    PutSecret(password_, in.password);
    PutSecret(confirmation_, in.confirmation);
    if (!in.password.empty() && in.password == in.confirmation) {
        password_->setEnabled(false);
        confirmation_->setEnabled(false);
        comment_->setFocus();
    } else {
        password_->setFocus();
    }
}

void NewHistoryPasswordDialog::accept() {
    if (!SameText(password_, confirmation_)) {
        RefuseWith(Text(142), confirmation_);
        return;
    }
    if (!PasswordLongEnough(password_->text())) {
        RefuseWith(Text(183), password_);
        return;
    }
    SealDialog::accept();
}

void NewHistoryPasswordDialog::TakeResult(HistoryPasswordRequest& out) {
    sc::SecureZero(out.password);
    sc::SecureZero(out.confirmation);
    out.password = TakeSecret(password_);
    out.confirmation = TakeSecret(confirmation_);
    out.comment = ToUtf8(comment_->text());
}

}  // namespace sc::qt
