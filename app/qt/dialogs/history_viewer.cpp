#include "app/qt/dialogs/history_viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/window_texts.h"
#include "app/qt/dialogs/history_file_dialog.h"
#include "app/qt/dialogs/progress_dialogs.h"
#include "platform/secure_memory.h"

namespace sc::qt {

using sc::app::DialogText;
using sc::app::HistoryRecord;
using sc::app::StringTable;

namespace {
constexpr int kColumnTexts[] = {61264, 61265, 61266, 61267};
constexpr int kColumnWidths[] = {150, 80, 110, 170};
constexpr int kMaxHistoryPathChars = 4096;
// Clipboard managers of the desktop keep no history of data marked so.
constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
}  // namespace

// ---- the records ------------------------------------------------------------------------------

int HistoryRecordModel::ColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kColumnWidths[column] : 0;
}

HistoryRecordModel::HistoryRecordModel(const StringTable& texts, QObject* parent)
    : QAbstractTableModel(parent), texts_(texts) {}

void HistoryRecordModel::SetRecords(std::vector<HistoryRecord> records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

void HistoryRecordModel::SetPasswordsShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (!records_.empty()) {
        Q_EMIT dataChanged(index(0, kPassword), index(rowCount() - 1, kPassword));
    }
}

int HistoryRecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryRecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant HistoryRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    const HistoryRecord& record = records_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case kArchive:
            return FromUtf8(record.archive);
        case kPassword:
            // No tooltip: it would show the password where the column does not.
            if (role == Qt::ToolTipRole) return {};
            return shown_ ? FromUtf8(record.password) : QString::fromUtf8(kMaskedPassword);
        case kCreated:
            return FromUtf8(record.created);
        case kComment:
            return FromUtf8(record.comment);
        default:
            return {};
    }
}

QVariant HistoryRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount) {
        return {};
    }
    return TextOf(texts_, kColumnTexts[section]);
}

// ---- the login --------------------------------------------------------------------------------

HistoryLoginDialog::HistoryLoginDialog(const StringTable& texts, std::string_view path,
                                       QWidget* parent)
    : SealDialog(texts, kHelpHistoryViewer, parent) {
    setObjectName("historyLoginDialog");
    setWindowTitle(Text(DialogText(235, 0)));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    password_ = AddField(form, DialogText(235, 1071), kMaxPasswordChars, "password");
    MakePasswordField(password_);

    file_ = new QLineEdit(this);
    file_->setObjectName("file");
    file_->setMaxLength(kMaxHistoryPathChars);
    file_->setText(FromUtf8(path));
    file_->setMinimumWidth(320);
    auto* fileLabel = new QLabel(Text(DialogText(235, 1117)), this);
    fileLabel->setBuddy(file_);
    file_->setAccessibleName(WithoutMnemonic(fileLabel->text()));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName("browse");
    browse->setAccessibleName(WithoutMnemonic(Text(DialogText(200, 9005))));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &HistoryLoginDialog::Browse);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    form->addRow(fileLabel, fileRow);

    layout->addLayout(form);
    layout->addWidget(MakeButtons());
    password_->setFocus();
}

void HistoryLoginDialog::Browse() {
    const QString chosen = AskHistoryFile(this, texts_, file_->text());
    if (!chosen.isEmpty()) file_->setText(chosen);
    password_->setFocus();
}

void HistoryLoginDialog::TakeResult(std::string& path, std::string& password) {
    path = ToUtf8(file_->text());
    sc::SecureZero(password);
    password = TakeSecret(password_);
}

// ---- the viewer -------------------------------------------------------------------------------

HistoryViewerDialog::HistoryViewerDialog(const StringTable& texts, std::string_view path,
                                         std::vector<HistoryRecord> records, bool gridLines,
                                         QWidget* parent)
    : SealDialog(texts, kHelpHistoryViewer, parent) {
    setObjectName("historyViewerDialog");
    setWindowTitle(Text(DialogText(234, 0)));
    auto* layout = new QVBoxLayout(this);

    auto* pathLabel = new QLabel(Text(DialogText(234, 1062)), this);
    auto* pathText = new QLabel(FromUtf8(path), this);
    pathText->setObjectName("path");
    pathText->setTextFormat(Qt::PlainText);
    pathText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pathText->setAccessibleName(WithoutMnemonic(pathLabel->text()));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(pathText, 1);
    layout->addLayout(pathRow);

    model_ = new HistoryRecordModel(texts, this);
    model_->SetRecords(std::move(records));
    list_ = new QTableView(this);
    list_->setObjectName("records");
    list_->setAccessibleName(WithoutMnemonic(Text(DialogText(234, 0))));
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(gridLines);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < HistoryRecordModel::kColumnCount; ++column) {
        header->resizeSection(column, HistoryRecordModel::ColumnWidth(column));
    }
    // The locale decides how long a date is ("12/31/2026 11:59:58 PM"): the Created column is at
    // least as wide as its longest text, so that no part of a time is cut off.
    const QFontMetrics metrics = list_->fontMetrics();
    int created = HistoryRecordModel::ColumnWidth(HistoryRecordModel::kCreated);
    for (const HistoryRecord& record : model_->Records()) {
        created = std::max(created, metrics.horizontalAdvance(FromUtf8(record.created)) +
                                        2 * metrics.averageCharWidth());
    }
    header->resizeSection(HistoryRecordModel::kCreated, created);
    header->setStretchLastSection(true);
    list_->setMinimumSize(560, 220);
    layout->addWidget(list_, 1);

    show_ = new QCheckBox(Text(DialogText(234, 9000)), this);
    show_->setObjectName("showPasswords");
    show_->setAccessibleName(WithoutMnemonic(show_->text()));
    connect(show_, &QCheckBox::toggled, model_, &HistoryRecordModel::SetPasswordsShown);
    copy_ = new QPushButton(Text(DialogText(234, 1065)), this);
    copy_->setObjectName("copy");
    copy_->setAccessibleName(WithoutMnemonic(copy_->text()));
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, &HistoryViewerDialog::CopyToClipboard);
    auto* optionsRow = new QHBoxLayout;
    optionsRow->addWidget(show_);
    optionsRow->addStretch(1);
    optionsRow->addWidget(copy_);
    layout->addLayout(optionsRow);

    // OK and Help; the viewer changes nothing, so there is nothing to cancel.
    QDialogButtonBox* buttons = MakeButtons();
    if (auto* cancel = buttons->findChild<QPushButton*>("cancel")) {
        buttons->removeButton(cancel);
        delete cancel;
    }
    layout->addWidget(buttons);

    connect(model_, &QAbstractItemModel::modelReset, this, &HistoryViewerDialog::UpdateCopy);
    UpdateCopy();
    resize(720, 360);
}

void HistoryViewerDialog::UpdateCopy() {
    copy_->setEnabled(model_->rowCount() > 0);
}

void HistoryViewerDialog::CopyToClipboard() {
    if (model_->rowCount() == 0) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        RefuseWith(Text(140), nullptr);
        return;
    }
    std::string utf8 = sc::app::HistoryClipboardText(model_->Records());
    QString text = FromUtf8(utf8);
    sc::SecureZero(utf8);
    auto* data = new QMimeData;
    data->setText(text);
    WipeString(text);
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

// ---- asking for access ------------------------------------------------------------------------

WindowHistoryUi::WindowHistoryUi(const StringTable& texts, HelpOpener help, QWidget* parent)
    : texts_(texts), help_(std::move(help)), parent_(parent) {}

WindowHistoryUi::~WindowHistoryUi() {
    while (waitDepth_ > 0) EndWait();
}

bool WindowHistoryUi::AskLogin(std::string& path, std::string& password) {
    HistoryLoginDialog dialog(texts_, path, parent_);
    dialog.SetHelpOpener(help_);
    if (dialog.Run() != QDialog::Accepted) return false;
    dialog.TakeResult(path, password);
    return true;
}

void WindowHistoryUi::ShowMessage(std::string_view text, sc::app::Icon icon) {
    const QMessageBox::Icon boxIcon = icon == sc::app::Icon::Stop          ? QMessageBox::Critical
                                      : icon == sc::app::Icon::Exclamation ? QMessageBox::Warning
                                      : icon == sc::app::Icon::Question    ? QMessageBox::Question
                                                                        : QMessageBox::Information;
    ShowMessageBox(parent_, boxIcon, FromUtf8(text), QMessageBox::Ok, QMessageBox::Ok);
}

void WindowHistoryUi::DelayWait(int seconds, std::string_view text) {
    if (waiter_) {
        waiter_(seconds, text);
        return;
    }
    CountdownDialog dialog(texts_, seconds, text, parent_);
    dialog.Run();
}

void WindowHistoryUi::BeginWait() {
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WindowHistoryUi::EndWait() {
    if (waitDepth_ == 0) return;
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}

void RunHistoryViewer(sc::app::HistoryAccessUi& ui, const StringTable& texts,
                      const std::string& historyFile, bool gridLines, const HelpOpener& help,
                      QWidget* parent) {
    std::string path = historyFile;
    std::vector<HistoryRecord> records;
    if (!sc::app::OpenHistory(ui, texts, path, records)) return;
    HistoryViewerDialog viewer(texts, path, std::move(records), gridLines, parent);
    viewer.SetHelpOpener(help);
    (void)viewer.Run();
}

}  // namespace sc::qt
