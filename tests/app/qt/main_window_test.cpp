// The archive window: its menus, accelerators, prompts and toolbar, the enabling rules over the
// document's states, the view toggles kept in the settings at once, the status bar's idle text,
// Remove toggling, and drops of local files (a remote URL refused, one archive asked about).
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include "app/qt/main_window.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/sealcase_app.h"
#include "app/core/window_texts.h"
#include "app/qt/archive_list_model.h"
#include "app/qt/operation_runner.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

using namespace sc::app;
using sc::qt::MainWindow;
using testing::FakeUserInterface;
using Kind = FakeUserInterface::Kind;

namespace {

// Everything one window needs: its own settings hives and files, a scripted user interface.
struct Bench {
    sc::test::TempFolder dir;
    FakeUserInterface ui;
    std::unique_ptr<SealcaseApp> app;
    std::unique_ptr<MainWindow> window;

    Bench() {
        ::setenv("SEALEDCHAMBER_USER_REG", (dir / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (dir / "machine.reg").c_str(), 1);
        AppOptions options;
        options.loadSettings = false;
        app = std::make_unique<SealcaseApp>(ui, std::move(options));
        window = std::make_unique<MainWindow>(*app, ui);
    }
    ArchiveDocument& Document() { return app->Document(); }
    std::string File(const std::string& name, std::size_t size) {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        sc::test::WriteText(dir / name, std::string(size, 'x'));
        return dir / name;
    }
    // An archive on disk as the document shows it after opening: stored entries, no changes.
    void Opened(const std::map<std::string, std::uint64_t>& stored) {
        Document().SetPath(dir / "kept.ivc");
        for (const auto& [name, size] : stored) {
            sc::ArchiveEntry entry;
            entry.status = sc::ENTRY_STORED;
            entry.size = size;
            Document().Entries()[name] = entry;
        }
        Document().UpdateChanged(false);
        window->RefreshList();
    }
    int RowOf(const std::string& name) const { return window->Model().RowOf(name); }
    void Select(const std::vector<std::string>& names) {
        QItemSelectionModel* selection = window->List()->selectionModel();
        selection->clearSelection();
        for (const std::string& name : names) {
            selection->select(window->Model().index(RowOf(name), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    bool Enabled(Command command) { return window->Action(command)->isEnabled(); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& call : ui.Of(Kind::Message)) out.push_back(call.text);
        return out;
    }
};

QUrl Local(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// The items of a menu: texts, "-" for separators.
QStringList Items(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) {
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return out;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void MenusInOrderWithSeparators();
    void AcceleratorsAndPrompts();
    void ToolbarTextsUnderIconsWithTooltips();
    void EnablingFollowsTheDocument();
    void BusyDisablesEveryCommand();
    void ViewTogglesAreSavedAtOnce();
    void IdleTextFollowsSelectionAndDocument();
    void HeaderClicksSortWithTheArrow();
    void RemoveTogglesStoredAndDeletesNew();
    void KeyboardAloneSelectsAndRemoves();
    void DroppedLocalFilesJoinTheDocument();
    void RemoteUrlRefusesTheWholeDrop();
    void OneArchiveDroppedAsksFirst();
    void ClosingAsksToSaveAndCancelKeepsTheWindow();
};

void MainWindowTest::MenusInOrderWithSeparators() {
    Bench b;
    const QList<QAction*> menus = b.window->menuBar()->actions();
    QCOMPARE(menus.size(), 5);
    const QStringList expected[] = {
        {"&New", "&Open...", "&Close", "-", "&Save Encrypted", "Save Encrypted &As...",
         "&Decrypt...", "-", "En&crypt && Send...", "-", "E&xit"},
        {"&Add...", "Add &Directory...", "&Remove", "-", "&Select All"},
        {"&Toolbar", "&Status Bar", "&Gridlines"},
        {"&View Password History...", "-", "&Options..."},
        {"&Help Topics", "-", "&Ironvault\u00ae Sealedchamber Homepage...",
         "&About Ironvault\u00ae Sealedchamber..."},
    };
    const QString titles[] = {"&File", "&Edit", "&View", "&Tools", "&Help"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(menus[i]->text(), titles[i]);
        QCOMPARE(Items(menus[i]->menu()), expected[i]);
    }
    for (const Command toggle : {kCommandToolbar, kCommandStatusBar, kCommandGridlines}) {
        QVERIFY(b.window->Action(toggle)->isCheckable());
        QVERIFY(b.window->Action(toggle)->isChecked());
    }
}

void MainWindowTest::AcceleratorsAndPrompts() {
    Bench b;
    const std::pair<Command, QKeySequence> keys[] = {
        {kCommandNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {kCommandOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {kCommandSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {kCommandSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {kCommandRemove, QKeySequence(Qt::Key_Delete)},
        {kCommandAdd, QKeySequence(Qt::Key_Insert)},
        {kCommandAddDirectory, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {kCommandHelpTopics, QKeySequence(Qt::Key_F1)},
    };
    for (const auto& [command, key] : keys) QCOMPARE(b.window->Action(command)->shortcut(), key);

    // The prompt stands in the status bar while the item is highlighted, the idle text after.
    QAction* add = b.window->Action(kCommandAdd);
    add->showStatusText(b.window->menuBar());
    QCOMPARE(b.window->statusBar()->currentMessage(),
             QStringLiteral("Add files to the encrypted archive."));
    QAction* saveAs = b.window->Action(kCommandSaveAs);
    QVERIFY(saveAs->statusTip().isEmpty());
    b.window->statusBar()->clearMessage();
    QCOMPARE(b.window->IdleText(), QStringLiteral("No files in encrypted archive."));
}

void MainWindowTest::ToolbarTextsUnderIconsWithTooltips() {
    Bench b;
    QToolBar* bar = b.window->ToolBar();
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList texts;
    QStringList tips;
    for (QAction* action : bar->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->iconText());
        if (!action->isSeparator()) tips << action->toolTip();
    }
    QCOMPARE(texts, (QStringList{"New", "Open", "-", "Save", "Decrypt", "Send", "-", "Options", "-",
                                 "Help"}));
    QCOMPARE(tips,
             (QStringList{"Create new encrypted archive (Ctrl+N)",
                          "Open encrypted archive (Ctrl+O)", "Save encrypted archive (Ctrl+S)",
                          "Decrypt encrypted archive", "Encrypt and send encrypted archive",
                          "Change application settings", "Show online help"}));
    QCOMPARE(b.window->AddButton()->toolTip(),
             QStringLiteral("Add files to encrypted archive (Ins)"));
    QCOMPARE(b.window->RemoveButton()->toolTip(),
             QStringLiteral("Remove files from encrypted archive (Del)"));
}

void MainWindowTest::EnablingFollowsTheDocument() {
    enum State { Empty, Composed, Opened, OpenedSelected, OpenedChanged };
    const Command watched[] = {kCommandNew,  kCommandClose,     kCommandSave,    kCommandSaveAs,
                               kCommandSend, kCommandSelectAll, kCommandDecrypt, kCommandRemove};
    struct Row {
        State state;
        const char* name;
        std::vector<bool> enabled;  // in the order of `watched`
    } const rows[] = {
        {Empty, "empty untitled", {false, false, false, false, false, false, false, false}},
        {Composed, "untitled with new files", {true, true, true, true, true, true, false, false}},
        {Opened, "opened archive", {true, true, false, true, true, true, true, false}},
        {OpenedSelected,
         "opened, a row selected",
         {true, true, false, true, true, true, true, true}},
        {OpenedChanged,
         "opened, an entry removed",
         {true, true, true, true, true, true, true, true}},
    };
    for (const Row& row : rows) {
        Bench b;
        switch (row.state) {
            case Empty:
                break;
            case Composed:
                b.window->DropUrls({Local(b.File("a.txt", 10)), Local(b.File("b.txt", 20))});
                break;
            case Opened:
            case OpenedSelected:
            case OpenedChanged:
                b.Opened({{"report.doc", 100}, {"notes.txt", 50}});
                if (row.state != Opened) b.Select({"notes.txt"});
                if (row.state == OpenedChanged) b.window->Trigger(kCommandRemove);
                break;
        }
        for (std::size_t i = 0; i < std::size(watched); ++i) {
            if (b.Enabled(watched[i]) != row.enabled[i]) {
                QFAIL(qPrintable(QStringLiteral("%1: command %2 enabled %3")
                                     .arg(row.name)
                                     .arg(static_cast<int>(watched[i]))
                                     .arg(b.Enabled(watched[i]))));
            }
        }
        QCOMPARE(b.window->RemoveButton()->isEnabled(), b.Enabled(kCommandRemove));
        for (const Command always :
             {kCommandOpen, kCommandAdd, kCommandAddDirectory, kCommandToolbar, kCommandStatusBar,
              kCommandGridlines, kCommandHelpTopics, kCommandHomepage, kCommandAbout}) {
            QVERIFY2(b.Enabled(always), row.name);
        }
    }
}

void MainWindowTest::BusyDisablesEveryCommand() {
    Bench b;
    b.Opened({{"report.doc", 100}});
    b.Select({"report.doc"});
    std::vector<QString> enabledWhileBusy;
    bool removeButtonWhileBusy = true;
    connect(&b.window->Runner(), &sc::qt::OperationRunner::busyChanged, this, [&](bool busy) {
        if (!busy) return;
        for (QAction* action : b.window->actions()) {
            if (action->isEnabled()) enabledWhileBusy.push_back(action->text());
        }
        removeButtonWhileBusy = b.window->RemoveButton()->isEnabled();
    });
    (void)b.window->Runner().Run(
        [](OperationObserver&, const CancellationToken&) { return sc::Status(0); });
    QVERIFY2(enabledWhileBusy.empty(),
             qPrintable(enabledWhileBusy.empty() ? QString() : enabledWhileBusy.front()));
    QVERIFY(!removeButtonWhileBusy);
    // Afterwards the rules hold again.
    QVERIFY(b.Enabled(kCommandRemove));
    QVERIFY(b.Enabled(kCommandOpen));
}

void MainWindowTest::ViewTogglesAreSavedAtOnce() {
    struct Row {
        Command command;
        std::function<bool(const MainWindow&)> shown;
        bool AppSettings::*setting;
    } const rows[] = {
        {kCommandToolbar, [](const MainWindow& w) { return !w.ToolBar()->isHidden(); },
         &AppSettings::viewToolbar},
        {kCommandStatusBar, [](const MainWindow& w) { return !w.statusBar()->isHidden(); },
         &AppSettings::viewStatusbar},
        {kCommandGridlines, [](const MainWindow& w) { return w.GridShown(); },
         &AppSettings::viewGrid},
    };
    for (const Row& row : rows) {
        Bench b;
        for (const bool on : {false, true}) {
            b.window->Trigger(row.command);
            QCOMPARE(b.window->Action(row.command)->isChecked(), on);
            QCOMPARE(row.shown(*b.window), on);
            AppSettings stored;
            QCOMPARE(stored.Load(), sc::Status(0));
            QCOMPARE(stored.*row.setting, on);
        }
    }
    // A window made with the settings hidden starts hidden.
    Bench b;
    b.window->Trigger(kCommandToolbar);
    AppSettings stored;
    QCOMPARE(stored.Load(), sc::Status(0));
    b.app->Settings() = stored;
    MainWindow second(*b.app, b.ui);
    QVERIFY(second.ToolBar()->isHidden());
    QVERIFY(!second.Action(kCommandToolbar)->isChecked());
}

void MainWindowTest::IdleTextFollowsSelectionAndDocument() {
    Bench b;
    QCOMPARE(b.window->IdleText(), QStringLiteral("No files in encrypted archive."));
    b.window->DropUrls({Local(b.File("a.txt", 1000)), Local(b.File("b.bin", 2048))});
    auto* idle = b.window->statusBar()->findChild<QLabel*>(QStringLiteral("idleText"));
    QVERIFY(idle != nullptr);
    QCOMPARE(idle->text(), QStringLiteral("2 files in encrypted archive (3 KB)."));
    b.Select({"b.bin"});
    QCOMPARE(idle->text(), QStringLiteral("1 file selected (2 KB)."));
    b.window->Trigger(kCommandSelectAll);
    QCOMPARE(idle->text(), QStringLiteral("2 files selected (3 KB)."));
    b.window->List()->selectionModel()->clearSelection();
    QCOMPARE(idle->text(), QStringLiteral("2 files in encrypted archive (3 KB)."));
}

void MainWindowTest::HeaderClicksSortWithTheArrow() {
    Bench b;
    b.window->show();
    b.Opened({{"b.txt", 300}, {"a.txt", 100}, {"c.txt", 200}});
    QHeaderView* header = b.window->List()->header();
    const auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const auto first = [&] { return b.window->Model().EntryName(0); };
    struct Step {
        int column;
        Qt::SortOrder order;
        const char* first;
    } const steps[] = {
        {1, Qt::AscendingOrder, "a.txt"},   // a new column: ascending
        {1, Qt::DescendingOrder, "b.txt"},  // the same again: descending
        {0, Qt::AscendingOrder, "a.txt"},   // another column: ascending again
    };
    for (const Step& step : steps) {
        click(step.column);
        QCOMPARE(header->sortIndicatorSection(), step.column);
        QCOMPARE(header->sortIndicatorOrder(), step.order);
        QCOMPARE(first(), std::string(step.first));
    }
    // The document changed as a whole: map order, the arrow back on the first column.
    b.window->RefreshList();
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

void MainWindowTest::RemoveTogglesStoredAndDeletesNew() {
    Bench b;
    b.Opened({{"keep.txt", 10}, {"zeta.txt", 30}});
    b.window->DropUrls({Local(b.File("fresh.txt", 20))});
    QCOMPARE(b.window->Model().rowCount(), 3);
    auto status = [&](const char* name) { return b.Document().Entries().at(name).status; };

    b.Select({"keep.txt"});
    b.window->Trigger(kCommandRemove);
    QCOMPARE(status("keep.txt"), int(sc::ENTRY_REMOVED));
    QCOMPARE(b.window->Model().rowCount(), 3);
    QVERIFY(b.Document().Changed());
    b.window->Trigger(kCommandRemove);
    QCOMPARE(status("keep.txt"), int(sc::ENTRY_STORED));

    // A new entry leaves with its row; the row now in its place is selected.
    const int freshRow = b.RowOf("fresh.txt");
    b.Select({"fresh.txt"});
    b.window->Trigger(kCommandRemove);
    QCOMPARE(b.window->Model().rowCount(), 2);
    QCOMPARE(b.Document().Entries().count("fresh.txt"), std::size_t(0));
    QCOMPARE(b.RowOf("fresh.txt"), -1);
    const QModelIndexList selected = b.window->List()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front().row(), std::min(freshRow, 1));

    // The picture button does the same as the menu.
    b.Select({"zeta.txt"});
    QTest::mouseClick(b.window->RemoveButton(), Qt::LeftButton);
    QCOMPARE(status("zeta.txt"), int(sc::ENTRY_REMOVED));
}

void MainWindowTest::KeyboardAloneSelectsAndRemoves() {
    Bench b;
    b.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.window.get()));
    b.Opened({{"a.txt", 10}, {"b.txt", 20}});
    QTreeView* list = b.window->List();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    const std::string first = b.window->Model().EntryName(list->currentIndex().row());
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(b.Document().Entries().at(first).status, int(sc::ENTRY_REMOVED));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(b.window->IdleText(), QStringLiteral("2 files selected (0 KB)."));
}

void MainWindowTest::DroppedLocalFilesJoinTheDocument() {
    Bench b;
    const std::string a = b.File("a.txt", 5);
    b.File("photos/beach/c.jpg", 7);
    // A real drop event on the list: the files join after the drop has ended.
    auto* mime = new QMimeData;
    mime->setUrls({Local(a), Local(b.dir / "photos")});
    QWidget* viewport = b.window->List()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(b.Document().Entries().size(), std::size_t(2));
    delete mime;
    QCOMPARE(b.Document().Entries().at("a.txt").status, int(sc::ENTRY_NEW));
    QCOMPARE(b.Document().Entries().at("photos\\beach\\c.jpg").size, std::uint64_t(7));
    QCOMPARE(b.window->Model().rowCount(), 2);
    QVERIFY(b.Document().Changed());
    QVERIFY(b.Messages().empty());
}

void MainWindowTest::RemoteUrlRefusesTheWholeDrop() {
    Bench b;
    b.window->DropUrls({Local(b.File("a.txt", 5)), QUrl("https://example.org/share/b.txt")});
    QVERIFY(b.Document().Entries().empty());
    const std::vector<std::string> messages = b.Messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QVERIFY2(
        messages[0].rfind("https://example.org/share/b.txt is not a file on this computer", 0) == 0,
        messages[0].c_str());
    QVERIFY(b.ui.Of(Kind::Message)[0].icon == Icon::Exclamation);
}

void MainWindowTest::OneArchiveDroppedAsksFirst() {
    struct Row {
        const char* name;
        Answer answer;
        bool withOther;
        std::size_t questions;
        std::vector<std::string> entries;
    } const rows[] = {
        {"cancel", Answer::Cancel, false, 1, {}},
        {"yes adds it", Answer::Yes, false, 1, {"old.ivc"}},
        {"with another file: no question", Answer::Cancel, true, 0, {"a.txt", "old.ivc"}},
    };
    for (const Row& row : rows) {
        Bench b;
        const std::string archive = b.File("old.ivc", 64);
        QList<QUrl> urls{Local(archive)};
        if (row.withOther) urls << Local(b.File("a.txt", 3));
        b.ui.answers = {row.answer};
        b.window->DropUrls(urls);
        const auto asked = b.ui.Of(Kind::Ask);
        QVERIFY2(asked.size() == row.questions, row.name);
        if (!asked.empty()) {
            QVERIFY(asked[0].option);  // Yes / No / Cancel
            QVERIFY(asked[0].text.find(archive) != std::string::npos);
            QVERIFY(asked[0].text.find("Press NO if you want to open it") != std::string::npos);
        }
        std::vector<std::string> names;
        for (const auto& [name, entry] : b.Document().Entries()) names.push_back(name);
        QVERIFY2(names == row.entries, row.name);
    }
}

void MainWindowTest::ClosingAsksToSaveAndCancelKeepsTheWindow() {
    Bench b;
    b.window->show();
    b.window->DropUrls({Local(b.File("a.txt", 5))});
    b.ui.answers = {Answer::Cancel};
    QVERIFY(!b.window->close());
    QVERIFY(b.window->isVisible());
    QCOMPARE(b.ui.Of(Kind::Ask).size(), std::size_t(1));
    QVERIFY(b.ui.Of(Kind::Ask)[0].text.find("save the changes") != std::string::npos);
    b.ui.answers = {Answer::No};
    QVERIFY(b.window->close());
    QVERIFY(!b.window->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
