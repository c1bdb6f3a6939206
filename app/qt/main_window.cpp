#include "app/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/core/controller.h"
#include "app/core/document_commands.h"
#include "app/core/entry_list_format.h"
#include "app/core/help_pages.h"
#include "app/core/viewing_copies.h"
#include "app/qt/archive_list_model.h"
#include "app/qt/dialogs/history_file_dialog.h"
#include "app/qt/dialogs/history_viewer.h"
#include "app/qt/dialogs/options_sheet.h"
#include "app/qt/operation_runner.h"

namespace sc::qt {

using sc::app::Command;

namespace {

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A menu text without the shortcut after its tab: the action shows its real shortcut, in the
// words of Qt's own translation.
QString MenuLabel(const std::string& text) {
    const std::size_t tab = text.find('\t');
    return Q(tab == std::string::npos ? text : text.substr(0, tab));
}

QIcon Icon(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

// The toolbar's buttons: command, icon, text and tooltip ids; 0 stands for a separator.
struct ToolButton {
    Command command;
    const char* icon;
    int text;
    int tooltip;
};
constexpr ToolButton kToolButtons[] = {
    {sc::app::kCommandNew, "new", 61204, 61278},
    {sc::app::kCommandOpen, "open", 61205, 61279},
    {Command(0), nullptr, 0, 0},
    {sc::app::kCommandSave, "save", 61206, 61280},
    {sc::app::kCommandDecrypt, "decrypt", 61207, 61282},
    {sc::app::kCommandSend, "send", 61223, 61281},
    {Command(0), nullptr, 0, 0},
    {sc::app::kCommandOptions, "options", 61210, 61283},
    {Command(0), nullptr, 0, 0},
    {sc::app::kCommandHelpTopics, "help", 61211, 61285},
};
constexpr int kTextAboutTooltip = 61284;
constexpr int kTextAddButton = 61286;
constexpr int kTextRemoveButton = 61287;
constexpr int kTextColumnFile = 61212;
// 2107-12-31 23:59:58, the last time a DOS stamp holds: the longest date a locale writes.
constexpr std::uint16_t kLatestDosDate = (127 << 9) | (12 << 5) | 31;
constexpr std::uint16_t kLatestDosTime = (23 << 11) | (59 << 5) | 29;

// The menus, in order; Command(0) stands for a separator.
struct MenuPlan {
    int title;  // MenuText(title)
    std::vector<Command> items;
};

const std::vector<MenuPlan>& Menus() {
    static const std::vector<MenuPlan> plan = {
        {0,
         {sc::app::kCommandNew, sc::app::kCommandOpen, sc::app::kCommandClose, Command(0),
          sc::app::kCommandSave, sc::app::kCommandSaveAs, sc::app::kCommandDecrypt, Command(0),
          sc::app::kCommandSend, Command(0), sc::app::kCommandExit}},
        {1,
         {sc::app::kCommandAdd, sc::app::kCommandAddDirectory, sc::app::kCommandRemove, Command(0),
          sc::app::kCommandSelectAll}},
        {2, {sc::app::kCommandToolbar, sc::app::kCommandStatusBar, sc::app::kCommandGridlines}},
        {3, {sc::app::kCommandViewHistory, Command(0), sc::app::kCommandOptions}},
        {4,
         {sc::app::kCommandHelpTopics, Command(0), sc::app::kCommandHomepage,
          sc::app::kCommandAbout}},
    };
    return plan;
}

// The Options sheet; its OK hands the values to the controller.
void ShowOptions(sc::app::SealcaseApp& app, QWidget* parent) {
    // Asked once: a keyring that does not answer costs its time limit.
    const bool keyringAvailable =
        app.GetController().StoredHistoryPasswordPlace() == sc::app::HistoryPasswordPlace::kKeyring;
    OptionsSheet sheet(app.Texts(), {app.Settings(), keyringAvailable, {}}, parent);
    sheet.SetHelpOpener([&app](int contextId) {
        const std::string url = sc::app::HelpPageUrl(contextId, app.Texts().languageId());
        if (!url.empty())
            QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
    });
    if (sheet.Run() != QDialog::Accepted) return;
    sc::app::AppSettings edited = app.Settings();
    sheet.TakeResult(edited);
    // The values apply even when they cannot be saved; the user learns that they will not
    // outlast this run.
    const sc::Status saved = app.GetController().ApplyOptions(edited);
    app.GetController().ShowStatusMessage(saved);
}

}  // namespace

// Grid lines between the cells of the list, when the setting asks for them.
class GridDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool shown = true;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!shown) return;
        painter->save();
        QColor line = option.palette.color(QPalette::Mid);
        line.setAlpha(110);
        painter->setPen(line);
        const QRect r = option.rect;
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
};

MainWindow::MainWindow(sc::app::SealcaseApp& app, sc::app::UserInterface& ui, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      ui_(ui),
      runner_(std::make_unique<OperationRunner>(ui, app.Texts(), this)) {
    commands_ = std::make_unique<sc::app::DocumentCommands>(
        app.GetController(), app.Document(), ui, app.Texts(), app.Settings(), runner_.get());
    viewing_ = std::make_unique<sc::app::ViewingCopies>(app.Texts(), app.Settings());

    setObjectName(QStringLiteral("mainWindow"));
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildView();

    idle_ = new QLabel(this);
    idle_->setObjectName(QStringLiteral("idleText"));
    statusBar()->addWidget(idle_, 1);
    statusBar()->setVisible(app_.Settings().viewStatusbar);
    toolBar_->setVisible(app_.Settings().viewToolbar);
    grid_->shown = app_.Settings().viewGrid;

    connect(runner_.get(), &OperationRunner::busyChanged, this, &MainWindow::OnBusy);
    dropLater_.setSingleShot(true);
    dropLater_.setInterval(0);
    connect(&dropLater_, &QTimer::timeout, this, [this] { DropUrls(std::exchange(dropped_, {})); });
    setAcceptDrops(true);
    resize(650, 520);

    app_.Document().SetView(this);
    app_.Document().SetPath({});
    RefreshList();
    SetHistoryFileDialogTexts(&app_.Texts());
}

MainWindow::~MainWindow() {
    SetHistoryFileDialogTexts(nullptr);
    app_.Document().SetView(nullptr);
}

QAction* MainWindow::MakeAction(Command command, const QKeySequence& shortcut) {
    const sc::app::StringTable& texts = app_.Texts();
    auto* action = new QAction(MenuLabel(texts.Text(sc::app::MenuText(command))), this);
    action->setObjectName(QStringLiteral("command%1").arg(static_cast<int>(command)));
    action->setStatusTip(Q(texts.Text(command)));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    actions_[command] = action;
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    return action;
}

void MainWindow::BuildActions() {
    MakeAction(sc::app::kCommandNew, QKeySequence(Qt::CTRL | Qt::Key_N));
    MakeAction(sc::app::kCommandOpen, QKeySequence(Qt::CTRL | Qt::Key_O));
    MakeAction(sc::app::kCommandClose);
    MakeAction(sc::app::kCommandSave, QKeySequence(Qt::CTRL | Qt::Key_S));
    MakeAction(sc::app::kCommandSaveAs);
    MakeAction(sc::app::kCommandDecrypt);
    MakeAction(sc::app::kCommandSend);
    MakeAction(sc::app::kCommandExit);
    MakeAction(sc::app::kCommandAdd, QKeySequence(Qt::Key_Insert));
    MakeAction(sc::app::kCommandAddDirectory, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    MakeAction(sc::app::kCommandRemove, QKeySequence(Qt::Key_Delete));
    MakeAction(sc::app::kCommandSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A));
    MakeAction(sc::app::kCommandViewHistory);
    MakeAction(sc::app::kCommandOptions);
    MakeAction(sc::app::kCommandHelpTopics, QKeySequence(Qt::Key_F1));
    MakeAction(sc::app::kCommandHomepage);
    MakeAction(sc::app::kCommandAbout)->setToolTip(Q(app_.Texts().Text(kTextAboutTooltip)));
    // The view toggles carry check marks and are not routed through Run.
    const std::pair<Command, bool> toggles[] = {
        {sc::app::kCommandToolbar, app_.Settings().viewToolbar},
        {sc::app::kCommandStatusBar, app_.Settings().viewStatusbar},
        {sc::app::kCommandGridlines, app_.Settings().viewGrid},
    };
    for (const auto& [command, on] : toggles) {
        auto* action = new QAction(MenuLabel(app_.Texts().Text(sc::app::MenuText(command))), this);
        action->setObjectName(QStringLiteral("command%1").arg(static_cast<int>(command)));
        action->setStatusTip(Q(app_.Texts().Text(command)));
        action->setCheckable(true);
        action->setChecked(on);
        actions_[command] = action;
        const Command c = command;
        connect(action, &QAction::toggled, this, [this, c](bool value) { ToggleView(c, value); });
    }
    for (const auto& [command, action] : actions_) {
        // Shortcuts work wherever the focus is in the window, also in the list.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

void MainWindow::BuildMenus() {
    for (const MenuPlan& plan : Menus()) {
        QMenu* menu =
            menuBar()->addMenu(MenuLabel(app_.Texts().Text(sc::app::MenuText(plan.title))));
        menu->setObjectName(QStringLiteral("menu%1").arg(plan.title));
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommands);
        for (const Command command : plan.items) {
            if (command == Command(0)) {
                menu->addSeparator();
            } else {
                menu->addAction(actions_.at(command));
            }
        }
    }
}

void MainWindow::BuildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    // Showing and hiding goes through the View menu, which keeps the setting.
    toolBar_->toggleViewAction()->setVisible(false);
    for (const ToolButton& button : kToolButtons) {
        if (button.command == Command(0)) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = actions_.at(button.command);
        action->setIcon(Icon(button.icon));
        action->setIconText(Q(app_.Texts().Text(button.text)));
        action->setToolTip(Q(app_.Texts().Text(button.tooltip)));
        toolBar_->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
    actions_.at(sc::app::kCommandAdd)->setIcon(Icon("add"));
    actions_.at(sc::app::kCommandRemove)->setIcon(Icon("remove"));
}

void MainWindow::BuildView() {
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* band = new QVBoxLayout;
    const auto makeButton = [&](Command command, int tooltip, const char* name) {
        auto* button = new QToolButton(central);
        button->setObjectName(QLatin1String(name));
        button->setIcon(actions_.at(command)->icon());
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setToolTip(Q(app_.Texts().Text(tooltip)));
        button->setAccessibleName(MenuLabel(app_.Texts().Text(sc::app::ContextMenuText(command)))
                                      .remove(QLatin1Char('&')));
        connect(button, &QToolButton::clicked, this, [this, command] { Run(command); });
        band->addWidget(button);
        return button;
    };
    addButton_ = makeButton(sc::app::kCommandAdd, kTextAddButton, "addButton");
    removeButton_ = makeButton(sc::app::kCommandRemove, kTextRemoveButton, "removeButton");
    band->addStretch(1);
    layout->addLayout(band);

    list_ = new QTreeView(central);
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setAccessibleName(Q(app_.Texts().Text(kTextColumnFile)));
    model_ = new ArchiveListModel(app_.Document(), app_.Texts(), list_);
    list_->setModel(model_);
    grid_ = new GridDelegate(list_);
    list_->setItemDelegate(grid_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);  // keeps a list of 100,000 rows quick
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setDragDropMode(QAbstractItemView::NoDragDrop);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);

    QHeaderView* header = list_->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    // The last column (Path) takes the room that is left.
    for (int column = 0; column + 1 < model_->columnCount(); ++column) {
        header->resizeSection(column, ArchiveListModel::ColumnWidth(column));
    }
    // The locale decides how long a date or a size is ("12/31/2026 11:59:58 PM"): the columns
    // are at least as wide as their longest text, so that no part of it is cut off.
    const QFontMetrics metrics = list_->fontMetrics();
    const int padding = 2 * metrics.averageCharWidth() +
                        4 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    const QString longest[] = {
        {},
        Q(sc::app::ExactSize(sc::app::kMaxDocumentContent - 1, sc::app::ThousandsSeparator())),
        Q(sc::app::EntryDateText(kLatestDosDate, kLatestDosTime)),
        {},
    };
    for (const int column : {sc::app::kColumnSize, sc::app::kColumnDate}) {
        header->resizeSection(column,
                              std::max(ArchiveListModel::ColumnWidth(column),
                                       metrics.horizontalAdvance(longest[column]) + padding));
    }
    // The list sorts by its own rules: a new column ascending, the same column the other way.
    connect(header, &QHeaderView::sectionClicked, model_, &ArchiveListModel::HeaderClicked);
    connect(model_, &ArchiveListModel::SortStateChanged, header,
            [header](int column, Qt::SortOrder order) { header->setSortIndicator(column, order); });

    connect(list_, &QTreeView::activated, this, &MainWindow::View);
    connect(list_, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowListMenu(list_->viewport()->mapToGlobal(pos)); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateCommands();
        UpdateIdleText();
    });
    layout->addWidget(list_, 1);
    setCentralWidget(central);
}

QAction* MainWindow::Action(Command command) const {
    const auto it = actions_.find(command);
    return it != actions_.end() ? it->second : nullptr;
}

bool MainWindow::GridShown() const {
    return grid_->shown;
}

std::vector<std::string> MainWindow::SelectedNames() const {
    QModelIndexList rows = list_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows) names.push_back(model_->EntryName(index.row()));
    return names;
}

QString MainWindow::IdleText() const {
    const sc::app::ArchiveDocument& document = app_.Document();
    std::uint64_t selectedBytes = 0;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        if (const sc::ArchiveEntry* entry = model_->Entry(index.row()))
            selectedBytes += entry->size;
    }
    return Q(sc::app::IdleStatusText(app_.Texts(), static_cast<std::size_t>(rows.size()),
                                     selectedBytes, document.Entries().size(),
                                     document.TotalSize()));
}

void MainWindow::UpdateIdleText() {
    idle_->setText(IdleText());
}

void MainWindow::UpdateCommands() {
    const bool busy = runner_->Busy();
    const std::size_t selected =
        static_cast<std::size_t>(list_->selectionModel()->selectedRows().size());
    for (const auto& [command, action] : actions_) {
        const auto c = static_cast<Command>(command);
        action->setEnabled(!busy && sc::app::CommandEnabled(c, app_.Document(), selected));
    }
    removeButton_->setEnabled(actions_.at(sc::app::kCommandRemove)->isEnabled());
    addButton_->setEnabled(actions_.at(sc::app::kCommandAdd)->isEnabled());
}

void MainWindow::OnBusy(bool busy) {
    (void)busy;
    UpdateCommands();
}

void MainWindow::RefreshList() {
    model_->Rebuild();
    UpdateCommands();
    UpdateIdleText();
}

void MainWindow::SetTitle(std::string_view title) {
    setWindowTitle(Q(std::string(title)).trimmed());
}

void MainWindow::BringToFront() {
    raise();
    activateWindow();
}

void MainWindow::ShowStatus(sc::Status status) {
    app_.GetController().ShowStatusMessage(status);
}

void MainWindow::Trigger(Command command) {
    QAction* action = Action(command);
    if (action == nullptr) return;
    UpdateCommands();
    if (action->isEnabled()) action->trigger();
}

void MainWindow::Run(Command command) {
    if (runner_->Busy()) return;
    switch (command) {
        case sc::app::kCommandNew:
            (void)commands_->New();
            break;
        case sc::app::kCommandOpen:
            (void)commands_->Open({});
            break;
        case sc::app::kCommandClose:
            (void)commands_->Close();
            break;
        case sc::app::kCommandSave:
            (void)commands_->Save();
            break;
        case sc::app::kCommandSaveAs:
            (void)commands_->SaveAs();
            break;
        case sc::app::kCommandDecrypt:
            (void)commands_->DecryptSelection(SelectedNames());
            break;
        case sc::app::kCommandSend:
            (void)commands_->Send();
            break;
        case sc::app::kCommandExit:
            close();
            return;
        case sc::app::kCommandAdd:
            (void)commands_->AddFiles();
            break;
        case sc::app::kCommandAddDirectory:
            (void)commands_->AddDirectory();
            break;
        case sc::app::kCommandRemove:
            Remove();
            break;
        case sc::app::kCommandSelectAll:
            list_->selectAll();
            break;
        case sc::app::kCommandOptions:
            ShowOptions(app_, this);
            break;
        case sc::app::kCommandViewHistory:
            ViewHistory();
            break;
        case sc::app::kCommandHelpTopics:
            OpenHelp();
            break;
        case sc::app::kCommandHomepage:
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomepageAddress)));
            break;
        case sc::app::kCommandAbout:
            ShowAbout();
            break;
        default:
            break;
    }
    UpdateCommands();
    UpdateIdleText();
}

void MainWindow::Remove() {
    QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    std::vector<int> rows;
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::map<std::string, int> rowOf;
    std::vector<std::string> names;
    for (const int row : rows) {
        names.push_back(model_->EntryName(row));
        rowOf.emplace(names.back(), row);
    }
    const std::vector<sc::app::RemoveChange> changes = commands_->ToggleRemove(names);
    std::vector<int> deleted;
    bool toggled = false;
    for (const sc::app::RemoveChange& change : changes) {
        const auto it = rowOf.find(change.name);
        if (it == rowOf.end()) continue;
        switch (change.action) {
            case sc::app::RemoveChange::Action::DeleteRow:
                deleted.push_back(it->second);
                break;
            case sc::app::RemoveChange::Action::RefreshRow:
                model_->RefreshRow(it->second);
                toggled = true;
                break;
            case sc::app::RemoveChange::Action::Missing:
                break;
        }
    }
    // From the bottom up, so that the rows still to go keep their numbers.
    std::sort(deleted.rbegin(), deleted.rend());
    for (const int row : deleted) model_->RemoveRowOnly(row);
    if (!toggled && !deleted.empty() && model_->rowCount() > 0) {
        const int row = std::min(rows.front(), model_->rowCount() - 1);
        list_->selectionModel()->select(
            model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    UpdateCommands();
    UpdateIdleText();
}

void MainWindow::View(const QModelIndex& index) {
    if (runner_->Busy() || !index.isValid()) return;
    const std::string name = model_->EntryName(index.row());
    ShowStatus(viewing_->View(app_.Document(), name, *runner_));
}

void MainWindow::ShowListMenu(const QPoint& globalPos) {
    if (runner_->Busy()) return;
    UpdateCommands();
    QMenu menu(this);
    const auto add = [&](Command command) {
        QAction* item =
            menu.addAction(MenuLabel(app_.Texts().Text(sc::app::ContextMenuText(command))));
        item->setEnabled(actions_.at(command)->isEnabled());
        connect(item, &QAction::triggered, this, [this, command] { Run(command); });
    };
    add(sc::app::kCommandAdd);
    add(sc::app::kCommandAddDirectory);
    if (list_->selectionModel()->hasSelection()) {
        menu.addSeparator();
        add(sc::app::kCommandRemove);
        add(sc::app::kCommandDecrypt);
    }
    menu.exec(globalPos);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // No menu of the bars: showing and hiding them goes through the View menu, which keeps the
    // setting.
    event->accept();
}

void MainWindow::ToggleView(Command command, bool on) {
    sc::app::AppSettings& settings = app_.Settings();
    switch (command) {
        case sc::app::kCommandToolbar:
            settings.viewToolbar = on;
            toolBar_->setVisible(on);
            break;
        case sc::app::kCommandStatusBar:
            settings.viewStatusbar = on;
            statusBar()->setVisible(on);
            break;
        case sc::app::kCommandGridlines:
            settings.viewGrid = on;
            grid_->shown = on;
            list_->viewport()->update();
            break;
        default:
            return;
    }
    ShowStatus(settings.SaveView());
}

void MainWindow::ViewHistory() {
    const sc::app::StringTable& texts = app_.Texts();
    const HelpOpener help = [&texts](int contextId) {
        QDesktopServices::openUrl(QUrl(Q(sc::app::HelpPageUrl(contextId, texts.languageId()))));
    };
    WindowHistoryUi access(texts, help, this);
    RunHistoryViewer(access, texts, app_.Settings().HistoryFilePath(texts),
                     app_.Settings().viewGrid, help, this);
}

void MainWindow::OpenHelp() {
    QDesktopServices::openUrl(QUrl(Q(sc::app::HelpPageUrl(0, app_.Texts().languageId()))));
}

void MainWindow::ShowAbout() {
    if (about_) about_();
}

sc::Status MainWindow::OpenArchive(const std::string& path) {
    const sc::Status status = commands_->Open(path);
    UpdateCommands();
    UpdateIdleText();
    return status;
}

void MainWindow::AddStartFiles(sc::ArchiveEntryMap& files) {
    ui_.BeginWait();
    (void)app_.Document().Merge(files, false);
    ui_.EndWait();
    UpdateCommands();
    UpdateIdleText();
}

bool MainWindow::AcceptsDrop(const QMimeData* data) const {
    return !runner_->Busy() && data != nullptr && data->hasUrls();
}

void MainWindow::DropUrls(const QList<QUrl>& urls) {
    if (runner_->Busy()) return;
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            ui_.ShowMessage(
                app_.Texts().Format(sc::app::kTextRemoteDrop, url.toDisplayString().toStdString()),
                sc::app::Icon::Exclamation);
            return;
        }
        paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    if (paths.empty()) return;
    (void)commands_->Drop(paths);
    UpdateCommands();
    UpdateIdleText();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrop(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrop(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!AcceptsDrop(event->mimeData())) return;
    event->acceptProposedAction();
    // The file manager waits for the drop to end: the questions come after it.
    dropped_ = event->mimeData()->urls();
    dropLater_.start();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        switch (event->type()) {
            case QEvent::DragEnter:
                dragEnterEvent(static_cast<QDragEnterEvent*>(event));
                return true;
            case QEvent::DragMove:
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
                return true;
            case QEvent::Drop:
                dropEvent(static_cast<QDropEvent*>(event));
                return true;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (runner_->Busy() || !commands_->CloseWindow()) {
        event->ignore();
        return;
    }
    (void)viewing_->CleanUp(ui_);
    event->accept();
}

}  // namespace sc::qt
