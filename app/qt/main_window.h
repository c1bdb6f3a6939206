#pragma once
// The archive window: menu, accelerators, toolbar, status bar and the file list of the archive
// document, with the Add and Remove buttons, drops from file managers and double-click viewing.
//
// The window's commands are carried out by DocumentCommands; their work steps run through the
// window's OperationRunner, so the window repaints while an archive is saved, opened or
// decrypted. While a step runs every command is disabled and drops, double clicks and closing
// are refused.
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/archive_document.h"
#include "app/core/sealcase_app.h"
#include "app/core/user_interface.h"
#include "app/core/window_texts.h"
#include "platform/status.h"

class QAction;
class QLabel;
class QMimeData;
class QToolBar;
class QToolButton;
class QTreeView;

namespace sc::app {
class DocumentCommands;
class ViewingCopies;
}  // namespace sc::app

namespace sc::qt {

class ArchiveListModel;
class GridDelegate;
class OperationRunner;

// Where the Homepage command leads.
inline constexpr char kHomepageAddress[] = "https://www.dravens.example/sealedchamber/";

class MainWindow : public QMainWindow, public sc::app::DocumentView {
    Q_OBJECT

  public:
    // `ui` shows this window's dialogs; it is used on the GUI thread only.
    MainWindow(sc::app::SealcaseApp& app, sc::app::UserInterface& ui, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start with an archive: opens it as the document (after the password).
    sc::Status OpenArchive(const std::string& path);
    // The start with files: they join the document as new entries (the replace question for
    // names it has).
    void AddStartFiles(sc::ArchiveEntryMap& files);

    // Local paths dropped on the window; a remote URL refuses the whole drop with a message.
    void DropUrls(const QList<QUrl>& urls);
    // What the About command shows (the front end's About box).
    void SetAboutBox(std::function<void()> show) { about_ = std::move(show); }
    // Runs one command as its menu item does (when it is enabled).
    void Trigger(sc::app::Command command);

    [[nodiscard]] QAction* Action(sc::app::Command command) const;
    [[nodiscard]] QTreeView* List() const { return list_; }
    [[nodiscard]] ArchiveListModel& Model() const { return *model_; }
    [[nodiscard]] QToolBar* ToolBar() const { return toolBar_; }
    [[nodiscard]] QToolButton* AddButton() const { return addButton_; }
    [[nodiscard]] QToolButton* RemoveButton() const { return removeButton_; }
    [[nodiscard]] OperationRunner& Runner() const { return *runner_; }
    [[nodiscard]] sc::app::ViewingCopies& Viewing() const { return *viewing_; }
    [[nodiscard]] bool GridShown() const;
    // The idle text the status bar shows when no prompt covers it.
    [[nodiscard]] QString IdleText() const;
    // The entry names (map keys) of the selected rows, in row order.
    [[nodiscard]] std::vector<std::string> SelectedNames() const;

    // DocumentView.
    void RefreshList() override;
    void SetTitle(std::string_view title) override;
    void BringToFront() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildView();
    QAction* MakeAction(sc::app::Command command, const QKeySequence& shortcut = {});

    void Run(sc::app::Command command);
    void Remove();
    void View(const QModelIndex& index);
    void ShowListMenu(const QPoint& globalPos);
    void ToggleView(sc::app::Command command, bool on);
    void OpenHelp();
    // Tools > View Password History: the login, then the records.
    void ViewHistory();
    void ShowAbout();
    void OnBusy(bool busy);
    // The enabling rules of the commands and the Remove button; the idle text.
    void UpdateCommands();
    void UpdateIdleText();
    void ShowStatus(sc::Status status);
    bool AcceptsDrop(const QMimeData* data) const;

    sc::app::SealcaseApp& app_;
    sc::app::UserInterface& ui_;
    std::unique_ptr<OperationRunner> runner_;
    std::unique_ptr<sc::app::DocumentCommands> commands_;
    std::unique_ptr<sc::app::ViewingCopies> viewing_;
    std::map<int, QAction*> actions_;
    QToolBar* toolBar_ = nullptr;
    QTreeView* list_ = nullptr;
    ArchiveListModel* model_ = nullptr;
    GridDelegate* grid_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QLabel* idle_ = nullptr;
    std::function<void()> about_;
    // A drop is taken in once the file manager's drag has ended.
    QList<QUrl> dropped_;
    QTimer dropLater_;
};

}  // namespace sc::qt
