// The password history viewer: the records listed with their passwords masked until asked for,
// the copy button and what it puts on the clipboard, and Tools > View Password History from the
// window through the login (a missing file, a wrong password with its wait, the right one).
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include "app/qt/dialogs/history_viewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/controller.h"
#include "app/core/sealcase_app.h"
#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/main_window.h"
#include "engine/password_delay.h"
#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/registry.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/temp_folder.h"

using sc::app::HistoryRecord;

namespace sc::qt {
namespace {

constexpr char kHistoryPassword[] = "hist pw";

std::vector<HistoryRecord> TwoRecords() {
    std::vector<HistoryRecord> records(2);
    records[0].archive = "/home/ann/tax.ivc";
    records[0].password = "s3cret";
    records[0].created = "11/14/23 22:13:20";
    records[0].comment = "tax 2023";
    records[1].archive = "/home/ann/caf\xC3\xA9.ivc";
    records[1].password = "pw \xC3\xA9";
    records[1].comment = "holiday";
    return records;
}

QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, column).data().toString();
    return out;
}

template <class W>
W* Child(QWidget* parent, const char* name) {
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no child %s", name);
    return w;
}

}  // namespace

class HistoryViewerTest : public QObject {
    Q_OBJECT

  private:
    sc::test::TempFolder temp_;
    sc::app::StringTable texts_;

    std::string MakeHistory() {
        const std::string file = temp_ / "history.log";
        std::filesystem::remove(file);
        for (const auto& [archive, password] :
             {std::pair{"/srv/a.ivc", "first pw"}, std::pair{"/srv/b.ivc", "second pw"}}) {
            const history::HistoryEntry entry = history::MakeHistoryEntry(archive, password, "");
            if (history::AddEntry(&entry, file.c_str(), kHistoryPassword) != 0)
                qFatal("history not written");
        }
        return file;
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(!temp_.path().empty());
        ::setenv("SEALEDCHAMBER_USER_REG", (temp_ / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (temp_ / "machine.reg").c_str(), 1);
    }

    void ListsRecordsWithPasswordsMaskedUntilShown() {
        HistoryViewerDialog viewer(texts_, "/home/ann/history.log", TwoRecords(), true, nullptr);
        const HistoryRecordModel& model = viewer.Model();
        QCOMPARE(model.rowCount(), 2);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Archive", "Password", "Created", "Comment"}));
        QCOMPARE(
            Column(model, HistoryRecordModel::kArchive),
            (QStringList{"/home/ann/tax.ivc", QString::fromUtf8("/home/ann/caf\xC3\xA9.ivc")}));
        QCOMPARE(Column(model, HistoryRecordModel::kCreated),
                 (QStringList{"11/14/23 22:13:20", ""}));
        QCOMPARE(Column(model, HistoryRecordModel::kComment), (QStringList{"tax 2023", "holiday"}));
        QCOMPARE(Child<QLabel>(&viewer, "path")->text(), QString("/home/ann/history.log"));

        const QString mask = QString::fromUtf8(kMaskedPassword);
        QCOMPARE(Column(model, HistoryRecordModel::kPassword), (QStringList{mask, mask}));
        for (int row = 0; row < 2; ++row) {
            const QModelIndex cell = model.index(row, HistoryRecordModel::kPassword);
            QVERIFY(!cell.data(Qt::ToolTipRole).toString().contains("s3cret"));
            QVERIFY(!cell.data(Qt::AccessibleTextRole).toString().contains("s3cret"));
        }

        // The toggle is reachable from the keyboard (its mnemonic) and shows, then hides again.
        auto* show = Child<QCheckBox>(&viewer, "showPasswords");
        QVERIFY(show->text().contains('&'));
        QVERIFY(!show->isChecked());
        show->setChecked(true);
        QCOMPARE(Column(model, HistoryRecordModel::kPassword),
                 (QStringList{"s3cret", QString::fromUtf8("pw \xC3\xA9")}));
        show->setChecked(false);
        QCOMPARE(Column(model, HistoryRecordModel::kPassword), (QStringList{mask, mask}));

        // The list: the columns' widths, header clicks that do nothing, the grid setting.
        QTableView* list = viewer.List();
        const int widths[] = {150, 80};
        for (int c = 0; c < 2; ++c) QCOMPARE(list->horizontalHeader()->sectionSize(c), widths[c]);
        // Created: 110 or wider, so that the locale's longest time is not cut off.
        const int created = list->horizontalHeader()->sectionSize(HistoryRecordModel::kCreated);
        QVERIFY(created >= 110);
        QVERIFY(created > list->fontMetrics().horizontalAdvance("11/14/23 22:13:20"));
        QVERIFY(!list->horizontalHeader()->sectionsClickable());
        QVERIFY(list->showGrid());
        HistoryViewerDialog plain(texts_, "x", TwoRecords(), false, nullptr);
        QVERIFY(!plain.List()->showGrid());
        // OK and Help, nothing to cancel.
        QVERIFY(viewer.findChild<QPushButton*>("ok") != nullptr);
        QVERIFY(viewer.findChild<QPushButton*>("help") != nullptr);
        QVERIFY(viewer.findChild<QPushButton*>("cancel") == nullptr);
    }

    void CopyIsOfferedOnlyWithRowsAndCopiesEveryRecord() {
        HistoryViewerDialog empty(texts_, "x", {}, true, nullptr);
        QVERIFY(!Child<QPushButton>(&empty, "copy")->isEnabled());

        QApplication::clipboard()->setText("before");
        HistoryViewerDialog viewer(texts_, "x", TwoRecords(), true, nullptr);
        auto* copy = Child<QPushButton>(&viewer, "copy");
        QVERIFY(copy->isEnabled());
        // The clipboard carries the passwords even while the list masks them.
        copy->click();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QCOMPARE(data->text(),
                 QString::fromUtf8("/home/ann/tax.ivc s3cret 11/14/23 22:13:20 tax 2023\n"
                                   "/home/ann/caf\xC3\xA9.ivc pw \xC3\xA9  holiday\n"));
        QCOMPARE(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    }

    // The window's login: a missing file named and asked again, an empty password refused, three
    // wrong passwords with their growing waits (counted by the waiter instead of waited), the
    // right one, and the viewer with the file's records.
    void ViewPasswordHistoryFromTheWindow() {
        const std::string file = MakeHistory();
        const std::string missing = temp_ / "nothing.log";
        sc::app::testing::FakeUserInterface ui;
        sc::app::AppOptions options;
        options.loadSettings = false;
        sc::app::SealcaseApp app(ui, std::move(options));
        app.Settings().logFile = missing;
        MainWindow window(app, ui);
        QAction* command = window.Action(sc::app::kCommandViewHistory);
        QVERIFY(command != nullptr);

        struct Login {
            QString file;
            QString password;
        };
        const QString history = QString::fromStdString(file);
        std::vector<Login> logins = {{QString::fromStdString(missing), kHistoryPassword},
                                     {history, ""},
                                     {history, "wrong 1"},
                                     {history, "wrong 2"},
                                     {history, "wrong 3"},
                                     {history, kHistoryPassword}};
        QStringList offeredFiles;
        QStringList messages;
        QStringList listed;
        QString listedPath;
        bool masked = false;
        ScopedDialogSeam seam([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                messages << box->text();
                box->defaultButton()->click();
                return;
            }
            if (w->objectName() == "historyLoginDialog") {
                auto* fileField = Child<QLineEdit>(w, "file");
                auto* password = Child<QLineEdit>(w, "password");
                QCOMPARE(password->echoMode(), QLineEdit::Password);
                QCOMPARE(password->maxLength(), 32);
                QVERIFY(password->text().isEmpty());
                offeredFiles << fileField->text();
                if (logins.empty()) {
                    Child<QPushButton>(w, "cancel")->click();
                    return;
                }
                fileField->setText(logins.front().file);
                password->setText(logins.front().password);
                logins.erase(logins.begin());
                Child<QPushButton>(w, "ok")->click();
                return;
            }
            if (auto* viewer = qobject_cast<HistoryViewerDialog*>(w)) {
                listed = Column(viewer->Model(), HistoryRecordModel::kArchive);
                masked = Column(viewer->Model(), HistoryRecordModel::kPassword) ==
                         QStringList(2, QString::fromUtf8(kMaskedPassword));
                listedPath = Child<QLabel>(viewer, "path")->text();
                Child<QPushButton>(viewer, "ok")->click();
                return;
            }
            qWarning("unexpected dialog %s", qPrintable(w->objectName()));
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        });

        // The countdown would take real seconds: the test's window serves it by counting.
        std::vector<int> waits;
        WindowHistoryUi access(texts_, {}, &window);
        access.SetWaiter([&](int seconds, std::string_view) { waits.push_back(seconds); });
        RunHistoryViewer(access, texts_, app.Settings().HistoryFilePath(texts_), true, {}, &window);

        QCOMPARE(offeredFiles,
                 (QStringList{QString::fromStdString(missing), QString::fromStdString(missing),
                              history, history, history, history}));
        QCOMPARE(messages, (QStringList{QString::fromStdString("The password history file " +
                                                               missing + " does not exist!"),
                                        "You must enter a password!"}));
        QCOMPARE(waits, (std::vector<int>{2, 5, 10}));
        QCOMPARE(listed, (QStringList{"/srv/a.ivc", "/srv/b.ivc"}));
        QVERIFY(masked);
        QCOMPARE(listedPath, QString::fromStdString(file));
        QVERIFY(!reg::ReadBinary(reg::Hive::CurrentUser, kDelayKeyPath,
                                 DelayValueName(sc::app::kHistoryDelayName)));

        // The menu item is live and reaches the same login (cancelled here).
        logins.clear();
        offeredFiles.clear();
        QVERIFY(command->isEnabled());
        window.Trigger(sc::app::kCommandViewHistory);
        QCOMPARE(offeredFiles, (QStringList{QString::fromStdString(missing)}));
    }

    // "..." of the login opens the history file chooser and takes its choice.
    void BrowseTakesTheChosenFile() {
        const std::string file = MakeHistory();
        HistoryLoginDialog login(texts_, "/somewhere/else.log", nullptr);
        QString title;
        ScopedDialogSeam seam([&](QWidget* w) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            QVERIFY(chooser != nullptr);
            title = chooser->windowTitle();
            chooser->selectFile(QString::fromStdString(file));
            QMetaObject::invokeMethod(chooser, "accept");
        });
        Child<QPushButton>(&login, "browse")->click();
        QCOMPARE(title, QString("Select Password History"));
        std::string path;
        std::string password;
        login.TakeResult(path, password);
        QCOMPARE(QString::fromStdString(path), QString::fromStdString(file));
    }
};

}  // namespace sc::qt

QTEST_MAIN(sc::qt::HistoryViewerTest)
#include "history_viewer_test.moc"
