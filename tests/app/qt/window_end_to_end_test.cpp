// The real window with its real dialogs, answered through the dialog seam as a person would:
// files dropped, saved under a password, the archive reopened, an entry removed and saved
// again, the archive decrypted and the bytes compared. Also: the GUI thread keeps serving its
// events while a large archive is written.
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/forwarding_user_interface.h"
#include "app/core/sealcase_app.h"
#include "app/qt/archive_list_model.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/main_window.h"
#include "app/qt/operation_runner.h"
#include "app/qt/qt_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

using namespace sc::app;
using sc::qt::MainWindow;

namespace {

constexpr char kPassword[] = "correct horse 42";

[[noreturn]] void Stray() {
    qFatal("the terminal's user interface was asked while the window lived");
}

// What a person does with each dialog: the password where one is asked for, the target or
// folder given by the test, OK; Continue on the AES-128 notice; the first button of any message
// box, whose text is kept.
class Person {
  public:
    std::string target;  // Save Encrypted
    std::string folder;  // Decrypt
    std::vector<std::string> dialogs;
    std::vector<std::string> messages;

    void Answer(QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            messages.push_back(box->text().toStdString());
            dialogs.push_back("message");
            box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes
                                                                  : QMessageBox::Ok)
                ->click();
            return;
        }
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
        auto* confirmation = dialog->findChild<QLineEdit*>(QStringLiteral("confirmation"));
        auto* targetField = dialog->findChild<QLineEdit*>(QStringLiteral("target"));
        auto* folderField = dialog->findChild<QLineEdit*>(QStringLiteral("folder"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        if (ok == nullptr) return;  // the progress window: nothing to answer
        if (password == nullptr) {
            dialogs.push_back("notice");
        } else if (confirmation != nullptr && targetField != nullptr) {
            dialogs.push_back("save");
            if (password->isEnabled()) {
                password->setText(QString::fromUtf8(kPassword));
                confirmation->setText(QString::fromUtf8(kPassword));
            }
            targetField->setText(QString::fromStdString(target));
        } else if (folderField != nullptr) {
            dialogs.push_back("decrypt");
            password->setText(QString::fromUtf8(kPassword));
            folderField->setText(QString::fromStdString(folder));
        } else {
            dialogs.push_back("open");
            password->setText(QString::fromUtf8(kPassword));
        }
        ok->click();
    }
};

struct Window {
    sc::test::TempFolder dir;
    Person person;
    std::unique_ptr<sc::qt::ScopedDialogSeam> seam;
    std::unique_ptr<sc::qt::QtUserInterface> dialogs;
    std::unique_ptr<ForwardingUserInterface> forward;
    std::unique_ptr<SealcaseApp> app;
    std::unique_ptr<MainWindow> window;

    // The console stands in for the terminal the program was started from; nothing reaches
    // it while the window lives.
    struct Unused : UserInterface {
        void ShowMessage(std::string_view, Icon) override { Stray(); }
        sc::app::Answer Ask(std::string_view, bool) override { Stray(); }
        sc::app::Answer AskOverwrite(std::string_view) override { Stray(); }
        sc::app::Answer AskSecureDelete(std::string_view, std::string_view, std::string_view,
                                        std::string_view, bool) override {
            Stray();
        }
        bool Progress(const ProgressReport&) override { Stray(); }
        void CloseProgress() override {}
        void DelayWait(int, std::string_view) override { Stray(); }
        void BeginWait() override {}
        void EndWait() override {}
        bool AskOpenPassword(std::string_view, std::string&) override { Stray(); }
        bool AskDecrypt(std::string_view, DecryptRequest&) override { Stray(); }
        bool AskDecryptTarget(std::string_view, DecryptRequest&) override { Stray(); }
        bool AskSaveEncrypted(SaveRequest&) override { Stray(); }
        bool AskAlgorithmNotice() override { Stray(); }
        bool AskHistoryPassword(HistoryPasswordRequest&) override { Stray(); }
        bool AskNewHistoryPassword(HistoryPasswordRequest&) override { Stray(); }
    } console;

    Window() {
        ::setenv("SEALEDCHAMBER_USER_REG", (dir / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (dir / "machine.reg").c_str(), 1);
        seam = std::make_unique<sc::qt::ScopedDialogSeam>(
            [this](QWidget* dialog) { person.Answer(dialog); });
        forward = std::make_unique<ForwardingUserInterface>(console);
        AppOptions options;
        options.loadSettings = false;
        app = std::make_unique<SealcaseApp>(*forward, std::move(options));
        dialogs = std::make_unique<sc::qt::QtUserInterface>(app->Texts(), app->Settings());
        forward->SetTarget(dialogs.get());
        window = std::make_unique<MainWindow>(*app, *dialogs);
        dialogs->SetParentWindow(window.get());
        window->show();
    }
    ~Window() {
        window.reset();
        forward->SetTarget(nullptr);
    }
    ArchiveDocument& Document() { return app->Document(); }
    void SelectOnly(const std::string& name) {
        sc::qt::ArchiveListModel& model = window->Model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.EntryName(row) == name) {
                window->List()->selectionModel()->select(
                    model.index(row, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + "\n";
    return out;
}

QUrl Local(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

}  // namespace

class WindowEndToEndTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void DropSaveReopenRemoveSaveDecrypt();
    void WindowRepaintsWhileALargeArchiveIsWritten();
};

void WindowEndToEndTest::DropSaveReopenRemoveSaveDecrypt() {
    Window w;
    const std::string letter = w.dir / "letter.txt";
    sc::test::WriteText(letter, "Dear reader,\nthe window works.\n");
    std::filesystem::create_directories(w.dir / "photos/2024");
    const std::vector<std::uint8_t> photo = sc::test::RandomBytes(700 * 1024 + 17, 3);
    sc::test::WriteBytes(w.dir / "photos/2024/beach.jpg", photo);

    // Dropped from a file manager, saved under a password.
    w.window->DropUrls({Local(letter), Local(w.dir / "photos")});
    QCOMPARE(w.Document().Entries().size(), std::size_t(2));
    const std::string archive = w.dir / "vault.ivc";
    w.person.target = archive;
    w.window->Trigger(kCommandSave);
    QVERIFY2(w.person.messages.empty(), Joined(w.person.messages).c_str());
    QVERIFY(std::filesystem::exists(archive));
    QCOMPARE(w.Document().Path(), archive);
    QVERIFY(!w.Document().Changed());
    QCOMPARE(w.person.dialogs, (std::vector<std::string>{"notice", "save"}));

    // Closed, then opened again with its password.
    w.window->Trigger(kCommandClose);
    QVERIFY(w.Document().Entries().empty());
    QCOMPARE(w.window->OpenArchive(archive), sc::Status(0));
    QCOMPARE(w.Document().Path(), archive);
    QCOMPARE(w.window->Model().rowCount(), 2);
    for (const auto& [name, entry] : w.Document().Entries()) {
        QCOMPARE(entry.status, int(sc::ENTRY_STORED));
    }

    // The letter removed and the archive saved: no dialog, the password is the archive's.
    w.person.dialogs.clear();
    w.SelectOnly("letter.txt");
    w.window->Trigger(kCommandRemove);
    QCOMPARE(w.Document().Entries().at("letter.txt").status, int(sc::ENTRY_REMOVED));
    w.window->Trigger(kCommandSave);
    QVERIFY2(w.person.messages.empty(), Joined(w.person.messages).c_str());
    QVERIFY(w.person.dialogs.empty());
    QCOMPARE(w.Document().Entries().size(), std::size_t(1));
    QCOMPARE(w.window->Model().rowCount(), 1);

    // Decrypted into a folder of its own: the photo comes back byte for byte, the letter not.
    w.person.folder = w.dir / "out";
    w.window->List()->selectionModel()->clearSelection();
    w.window->Trigger(kCommandDecrypt);
    QVERIFY2(w.person.messages.empty(), Joined(w.person.messages).c_str());
    QCOMPARE(w.person.dialogs, (std::vector<std::string>{"decrypt"}));
    QVERIFY(sc::test::ReadBytes(w.dir / "out/photos/2024/beach.jpg") == photo);
    QVERIFY(!std::filesystem::exists(w.dir / "out/letter.txt"));
    // The archive itself is untouched by the decryption.
    QVERIFY(std::filesystem::exists(archive));
}

void WindowEndToEndTest::WindowRepaintsWhileALargeArchiveIsWritten() {
    Window w;
    const std::string big = w.dir / "big.bin";
    sc::test::WriteBytes(big, sc::test::RandomBytes(16u << 20, 9));
    w.window->DropUrls({Local(big)});
    w.person.target = w.dir / "big.ivc";

    // A heartbeat on the GUI thread, counted only while the save's work step runs.
    bool running = false;
    int beatsWhileRunning = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        if (running) ++beatsWhileRunning;
    });
    connect(&w.window->Runner(), &sc::qt::OperationRunner::busyChanged, this,
            [&](bool busy) { running = busy; });
    heartbeat.start();
    w.window->Trigger(kCommandSave);
    heartbeat.stop();

    QVERIFY2(w.person.messages.empty(), Joined(w.person.messages).c_str());
    QVERIFY(std::filesystem::exists(w.dir / "big.ivc"));
    QVERIFY(!w.Document().Changed());
    QVERIFY(beatsWhileRunning > 0);
}

QTEST_MAIN(WindowEndToEndTest)
#include "window_end_to_end_test.moc"
