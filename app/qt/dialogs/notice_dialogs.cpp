#include "app/qt/dialogs/notice_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/app_settings.h"
#include "app/core/window_texts.h"
#include "platform/registry.h"

namespace sc::qt {

using sc::app::Answer;
using sc::app::DialogText;
using sc::app::StringTable;

namespace {
#ifdef SC_PROGRAM_VERSION
constexpr char kVersion[] = SC_PROGRAM_VERSION;
#else
constexpr char kVersion[] = "";
#endif
constexpr char kAppIcon[] = ":/icons/sealcase.svg";
// Captions that are the product's name in every language.
constexpr char kOverwriteCaption[] = "Ironvault\u00ae Sealedchamber";
constexpr char kNoticeCaption[] = "Sealedchamber";
}  // namespace

bool AlgorithmNoticeSuppressed() {
    return sc::reg::ReadDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                              sc::app::kValueShowAlgInfoNotAgain)
               .value_or(0) != 0;
}

void SetAlgorithmNoticeSuppressed(bool suppressed) {
    // A setting that cannot be written only means the notice comes again next time.
    (void)sc::reg::WriteDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                              sc::app::kValueShowAlgInfoNotAgain, suppressed ? 1 : 0);
}

AlgorithmNoticeDialog::AlgorithmNoticeDialog(const StringTable& texts, QWidget* parent)
    : SealDialog(texts, 0, parent) {
    setObjectName("algorithmNoticeDialog");
    setWindowTitle(QString::fromUtf8(kNoticeCaption));
    auto* layout = new QVBoxLayout(this);
    auto* body =
        new QLabel(Text(DialogText(255, 9000)) + QStringLiteral("\n\n") +
                       Text(DialogText(255, 9001)).trimmed() + u'\n' + Text(DialogText(255, 9002)),
                   this);
    body->setObjectName("text");
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);
    notAgain_ = AddCheck(layout, DialogText(255, 1002), "notAgain");
    notAgain_->setChecked(AlgorithmNoticeSuppressed());
    connect(notAgain_, &QCheckBox::clicked, this,
            [](bool checked) { SetAlgorithmNoticeSuppressed(checked); });
    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(Text(DialogText(255, 9003)), QDialogButtonBox::AcceptRole);
    okButton_->setObjectName("ok");
    okButton_->setDefault(true);
    okButton_->setAccessibleName(WithoutMnemonic(okButton_->text()));
    auto* cancel = buttons->addButton(Text(DialogText(200, 2)), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    cancel->setAccessibleName(WithoutMnemonic(cancel->text()));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    okButton_->setFocus();
}

int AlgorithmNoticeDialog::RunUnlessSuppressed() {
    if (AlgorithmNoticeSuppressed()) return QDialog::Accepted;
    return Run();
}

OverwriteDialog::OverwriteDialog(const StringTable& texts, std::string_view name,
                                 const OverwriteTexts& replaced, bool showYesToAll, QWidget* parent)
    : QDialog(parent) {
    setObjectName("overwriteDialog");
    const auto pick = [&texts](std::string_view given, int id) {
        return given.empty() ? TextOf(texts, id) : FromUtf8(given);
    };
    setWindowTitle(replaced.caption.empty() ? QString::fromUtf8(kOverwriteCaption)
                                            : FromUtf8(replaced.caption));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(pick(replaced.groupTitle, DialogText(245, 1095)).trimmed(), this);
    group->setObjectName("group");
    auto* groupLayout = new QVBoxLayout(group);
    // The template's line is "%s": the file name itself, unless a body text replaces it.
    auto* line = new QLabel(replaced.body.empty() ? FromUtf8(sc::app::PrintableText(name, false))
                                                  : FromUtf8(replaced.body),
                            group);
    line->setObjectName("line");
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    auto* question = new QLabel(pick(replaced.question, DialogText(245, 1115)), group);
    question->setObjectName("question");
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    groupLayout->addWidget(line);
    groupLayout->addWidget(question);
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    const auto add = [&](int id, const char* objectName, Answer answer) {
        auto* button =
            buttons->addButton(TextOf(texts, DialogText(200, id)), QDialogButtonBox::ActionRole);
        button->setObjectName(objectName);
        button->setAccessibleName(WithoutMnemonic(button->text()));
        connect(button, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            done(QDialog::Accepted);
        });
        return button;
    };
    QPushButton* yes = add(6, "yes", Answer::Yes);
    add(7, "no", Answer::No);
    add(2, "cancel", Answer::Cancel);
    QPushButton* yesToAll = add(8, "yesToAll", Answer::YesToAll);
    yesToAll->setVisible(showYesToAll);
    yes->setDefault(true);
    layout->addWidget(buttons);
    setAccessibleDescription(line->text() + u' ' + question->text());
    yes->setFocus();
}

Answer OverwriteDialog::Run() {
    answer_ = Answer::Cancel;
    RunModal(*this);
    return answer_;
}

AboutDialog::AboutDialog(const StringTable& texts, QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle(TextOf(texts, DialogText(100, 0)));
    auto* layout = new QHBoxLayout(this);
    if (QFile::exists(kAppIcon)) {
        auto* picture = new QLabel(this);
        picture->setObjectName("icon");
        picture->setPixmap(QIcon(kAppIcon).pixmap(64, 64));
        picture->setAccessibleName(QString::fromUtf8(sc::app::kCaption));
        layout->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    auto* name = new QLabel(TextOf(texts, DialogText(100, 9000)), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);
    auto* version = new QLabel(FromUtf8(texts.Format(DialogText(100, 9001), kVersion)), this);
    version->setObjectName("version");
    column->addWidget(version);
    column->addWidget(new QLabel(TextOf(texts, DialogText(100, 9004)), this));
    const QString url = QString::fromUtf8(kHomepageUrl);
    auto* link = new QLabel(
        TextOf(texts, DialogText(100, 9002)).toHtmlEscaped() +
            QStringLiteral(" <a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped()),
        this);
    link->setObjectName("homepage");
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    link->setAccessibleName(WithoutMnemonic(TextOf(texts, DialogText(100, 9002))) + u' ' + url);
    column->addWidget(link);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(TextOf(texts, DialogText(200, 1)), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setAccessibleName(WithoutMnemonic(ok->text()));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    layout->addLayout(column);
    ok->setFocus();
}

}  // namespace sc::qt
