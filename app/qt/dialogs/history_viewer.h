#pragma once
// The password history viewer: the login (history file and its password, with the delay of
// wrong passwords), then the list of every record with a copy of all of them to the clipboard.
// Passwords are masked in the list until the user asks to see them; the records live only
// while the viewer is open.
#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/history_access.h"
#include "app/core/string_table.h"
#include "app/qt/dialogs/dialog_support.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace sc::qt {

inline constexpr int kHelpHistoryViewer = 12;

// What a masked password shows, whatever its length.
inline constexpr char kMaskedPassword[] = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The records as a table: Archive, Password, Created, Comment.
class HistoryRecordModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kArchive, kPassword, kCreated, kComment, kColumnCount };
    // List widths of the columns.
    static int ColumnWidth(int column);

    HistoryRecordModel(const sc::app::StringTable& texts, QObject* parent);

    void SetRecords(std::vector<sc::app::HistoryRecord> records);
    [[nodiscard]] const std::vector<sc::app::HistoryRecord>& Records() const { return records_; }
    void SetPasswordsShown(bool shown);
    [[nodiscard]] bool PasswordsShown() const { return shown_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const sc::app::StringTable& texts_;
    std::vector<sc::app::HistoryRecord> records_;
    bool shown_ = false;
};

// The login: password (echo off, at most 32 characters) and the history file with "...".
class HistoryLoginDialog : public SealDialog {
    Q_OBJECT
  public:
    HistoryLoginDialog(const sc::app::StringTable& texts, std::string_view path, QWidget* parent);
    // After Accepted: the file and the password (UTF-8, the caller's to wipe); the field is
    // emptied.
    void TakeResult(std::string& path, std::string& password);

  private:
    void Browse();

    QLineEdit* password_;
    QLineEdit* file_;
};

// The list of records with OK, Help, "Show passwords" and the copy button.
class HistoryViewerDialog : public SealDialog {
    Q_OBJECT
  public:
    HistoryViewerDialog(const sc::app::StringTable& texts, std::string_view path,
                        std::vector<sc::app::HistoryRecord> records, bool gridLines,
                        QWidget* parent);

    [[nodiscard]] QTableView* List() const { return list_; }
    [[nodiscard]] HistoryRecordModel& Model() const { return *model_; }
    // Every record to the clipboard, one per line, marked as a secret for clipboard managers.
    void CopyToClipboard();

  private:
    void UpdateCopy();

    HistoryRecordModel* model_;
    QTableView* list_;
    QCheckBox* show_;
    QPushButton* copy_;
};

// The window's side of asking for access: the login dialog, message boxes, the wrong-password
// countdown (a local event loop, so the window behind it repaints) and the wait cursor.
class WindowHistoryUi : public sc::app::HistoryAccessUi {
  public:
    // Serves a wrong-password wait; by default the countdown dialog.
    using Waiter = std::function<void(int seconds, std::string_view text)>;

    WindowHistoryUi(const sc::app::StringTable& texts, HelpOpener help, QWidget* parent);
    ~WindowHistoryUi() override;
    WindowHistoryUi(const WindowHistoryUi&) = delete;
    WindowHistoryUi& operator=(const WindowHistoryUi&) = delete;

    void SetWaiter(Waiter waiter) { waiter_ = std::move(waiter); }

    bool AskLogin(std::string& path, std::string& password) override;
    void ShowMessage(std::string_view text, sc::app::Icon icon) override;
    void DelayWait(int seconds, std::string_view text) override;
    void BeginWait() override;
    void EndWait() override;

  private:
    const sc::app::StringTable& texts_;
    HelpOpener help_;
    QWidget* parent_;
    Waiter waiter_;
    int waitDepth_ = 0;
};

// View Password History: access to `historyFile` (from the settings), then the viewer until the
// user closes it. Nothing is written.
void RunHistoryViewer(sc::app::HistoryAccessUi& ui, const sc::app::StringTable& texts,
                      const std::string& historyFile, bool gridLines, const HelpOpener& help,
                      QWidget* parent);

}  // namespace sc::qt
