#include "app/qt/dialogs/dialog_support.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cctype>

#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::StringTable;

QString TextOf(const StringTable& texts, int id) {
    return FromUtf8(texts.Text(id));
}

QString WithoutMnemonic(QString text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&';
            ++i;
            if (i < text.size() && text[i] != u'&') out += text[i];
            continue;
        }
        out += text[i];
    }
    return out.trimmed();
}

void MakePasswordField(QLineEdit* edit, int maxChars) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    edit->setMaxLength(maxChars);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
}

void WipeString(QString& s) {
    if (s.isEmpty()) return;
    // data() detaches first, so only this copy's buffer is overwritten; the callers drop the other
    // holders (the field) before they wipe.
    sc::SecureZero(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
    s.clear();
}

namespace {
void WipeBytes(QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    sc::SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}
}  // namespace

std::string TakeSecret(QLineEdit* edit) {
    QString text = edit->text();
    // The field lets go of its buffer, so `text` is its only holder and the wipe reaches it.
    edit->clear();
    QByteArray bytes = text.toUtf8();
    std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    WipeBytes(bytes);
    WipeString(text);
    return out;
}

void PutSecret(QLineEdit* edit, std::string_view utf8) {
    // The field shares the converted buffer; TakeSecret wipes it when the text is handed back.
    edit->setText(FromUtf8(utf8));
}

QString FileDialogFilter(const QString& tableFilter) {
    const QStringList parts = tableFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        if (description.isEmpty()) break;
        // "*.*" of the table means every file, which on Linux is "*" (many have no dot).
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
        }
        const qsizetype open = description.lastIndexOf(QStringLiteral(" ("));
        if (open > 0 && description.endsWith(u')')) description.truncate(open);
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::string NormaliseDialogTarget(std::string_view target, bool selfExtractor) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = target.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot >= nameStart;
    const std::string_view extension = hasExtension ? target.substr(dot) : std::string_view{};
    const std::string_view stem = hasExtension ? target.substr(0, dot) : target;

    const std::string_view own = selfExtractor ? ".run" : ".ivc";
    const std::string_view others[] = {selfExtractor ? ".ivc" : ".run", ".exe"};
    if (EqualsNoCase(extension, own)) return std::string(target);
    for (std::string_view other : others) {
        if (EqualsNoCase(extension, other)) return std::string(stem) + std::string(own);
    }
    return std::string(target) + std::string(own);
}

int RunModal(QDialog& dialog) {
    DialogSeam::Offer(&dialog);
    return dialog.exec();
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QString::fromUtf8(sc::app::kCaption), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleName(QString::fromUtf8(sc::app::kCaption));
    box.setAccessibleDescription(text);
    RunModal(box);
    auto* clicked = box.clickedButton();
    if (clicked == nullptr) {
        // Closed with Escape or the frame: the escape button's answer, else Cancel or No.
        if (buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
        if (buttons & QMessageBox::No) return QMessageBox::No;
        return QMessageBox::Ok;
    }
    return box.standardButton(clicked);
}

SealDialog::SealDialog(const StringTable& texts, int helpContext, QWidget* parent)
    : QDialog(parent), texts_(texts), helpContext_(helpContext) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

SealDialog::~SealDialog() {
    for (auto* edit : findChildren<QLineEdit*>()) {
        if (edit->echoMode() != QLineEdit::Password) continue;
        std::string rest = TakeSecret(edit);
        sc::SecureZero(rest);
    }
}

QLineEdit* SealDialog::AddField(QFormLayout* form, int labelId, int maxChars, const QString& name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setMaxLength(maxChars);
    auto* label = new QLabel(Text(labelId), this);
    label->setBuddy(edit);
    edit->setAccessibleName(WithoutMnemonic(label->text()));
    form->addRow(label, edit);
    return edit;
}

QCheckBox* SealDialog::AddCheck(QBoxLayout* layout, int labelId, const QString& name) {
    auto* box = new QCheckBox(Text(labelId), this);
    box->setObjectName(name);
    box->setAccessibleName(WithoutMnemonic(box->text()));
    layout->addWidget(box);
    return box;
}

QDialogButtonBox* SealDialog::MakeButtons() {
    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(Text(sc::app::DialogText(200, 1)), QDialogButtonBox::AcceptRole);
    okButton_->setObjectName("ok");
    okButton_->setDefault(true);
    okButton_->setAccessibleName(WithoutMnemonic(okButton_->text()));
    auto* cancel =
        buttons->addButton(Text(sc::app::DialogText(200, 2)), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    cancel->setAccessibleName(WithoutMnemonic(cancel->text()));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (helpContext_ != 0) {
        auto* help =
            buttons->addButton(Text(sc::app::DialogText(200, 9)), QDialogButtonBox::HelpRole);
        help->setObjectName("help");
        help->setAccessibleName(WithoutMnemonic(help->text()));
        help->setAutoDefault(false);
        connect(buttons, &QDialogButtonBox::helpRequested, this, &SealDialog::OpenHelp);
    }
    return buttons;
}

void SealDialog::RefuseWith(const QString& message, QWidget* field) {
    ShowMessageBox(this, QMessageBox::Critical, message, QMessageBox::Ok, QMessageBox::Ok);
    if (field != nullptr) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
}

void SealDialog::OpenHelp() {
    if (helpContext_ != 0 && help_) help_(helpContext_);
}

void SealDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && helpContext_ != 0) {
        OpenHelp();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace sc::qt
