// The window's dialogs driven through the dialog seam: the order of their checks, what they hand
// back, the progress window's timing and Cancel, the AES-128 notice setting, accessibility and
// the German texts.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/decrypt_dialogs.h"
#include "app/qt/dialogs/notice_dialogs.h"
#include "app/qt/dialogs/password_dialogs.h"
#include "app/qt/dialogs/progress_dialogs.h"
#include "app/qt/dialogs/save_encrypted_dialog.h"
#include "app/qt/qt_user_interface.h"
#include "engine/password_delay.h"
#include "platform/hive_store.h"
#include "platform/registry.h"
#include "tests/common/temp_folder.h"

namespace sc::qt {
namespace {

namespace fs = std::filesystem;
using sc::app::Answer;
using sc::app::DialogText;
using sc::app::SaveMode;
using sc::app::SaveRequest;

// The password policy of the whole test program: at least 8 characters.
constexpr std::uint32_t kPasswordLengthMin = 8;
const char kGood[] = "correct horse";  // long enough
const char kSeven[] = "1234567";

QString T(const sc::app::StringTable& texts, int id) {
    return QString::fromUtf8(texts.Text(id));
}

// Modal dialogs that nobody answered: a dialog that does not reach the seam would otherwise
// wait for a person until the test program is killed. Checked after every test function.
int g_strayDialogs = 0;

// Answers whatever this front end shows: message boxes by a script of buttons (the default
// button when the script is empty), every other dialog by the test's handler.
class Answerer {
  public:
    Answerer() : seam_([this](QWidget* w) { Handle(w); }) {
        QObject::connect(&watchdog_, &QTimer::timeout, [this] { Watch(); });
        watchdog_.start(kWatchMs);
    }

    std::deque<QMessageBox::StandardButton> boxAnswers;
    QStringList messages;
    QList<QMessageBox::Icon> icons;
    QStringList shown;  // object names of the other dialogs, in order
    std::function<void(QWidget*)> onDialog;

  private:
    void Handle(QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            messages << box->text();
            icons << box->icon();
            QAbstractButton* button = box->defaultButton();
            if (!boxAnswers.empty()) {
                button = box->button(boxAnswers.front());
                boxAnswers.pop_front();
            }
            QVERIFY(button != nullptr);
            button->click();
            return;
        }
        shown << w->objectName();
        if (onDialog) onDialog(w);
    }

    // A modal dialog still up after a few seconds is closed and counted.
    void Watch() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            waited_ = 0;
            return;
        }
        if (modal != watched_) {
            watched_ = modal;
            waited_ = 0;
        }
        if (++waited_ * kWatchMs < kStrayAfterMs) return;
        qWarning("unanswered dialog %s", qPrintable(modal->objectName()));
        ++g_strayDialogs;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
        waited_ = 0;
    }

    static constexpr int kWatchMs = 250;
    static constexpr int kStrayAfterMs = 5000;
    QTimer watchdog_;
    QPointer<QWidget> watched_;
    int waited_ = 0;
    ScopedDialogSeam seam_;
};

template <class W>
W* Child(QWidget* parent, const char* name) {
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no child %s", name);
    return w;
}

void Type(QWidget* dialog, const char* field, const QString& text) {
    Child<QLineEdit>(dialog, field)->setText(text);
}

// Presses OK; true when that closed the dialog. A dialog that stays open is cancelled so that
// its run ends.
bool PressOk(QWidget* dialog) {
    Child<QPushButton>(dialog, "ok")->click();
    if (!dialog->isVisible()) return true;
    Child<QPushButton>(dialog, "cancel")->click();
    return false;
}

class DialogsTest : public QObject {
    Q_OBJECT

  private:
    sc::test::TempFolder temp_;
    sc::app::StringTable texts_;
    sc::app::AppSettings settings_;
    std::unique_ptr<QtUserInterface> ui_;

    fs::path Dir() const { return fs::path(temp_.path()); }
    QString Path(const char* name) const { return QString::fromStdString((Dir() / name).string()); }

  private slots:
    void initTestCase() {
        QVERIFY(!temp_.path().empty());
        ::setenv("SEALEDCHAMBER_USER_REG", (Dir() / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (Dir() / "machine.reg").c_str(), 1);
        sc::reg::HiveStore machine(sc::reg::Hive::LocalMachine);
        QCOMPARE(machine.CreateKey(sc::kDelayKeyPath), sc::DTWERR_OK);
        QCOMPARE(machine.Set(sc::kDelayKeyPath, sc::kPasswordLengthMinName,
                             sc::reg::Value::Dword(kPasswordLengthMin)),
                 sc::DTWERR_OK);
        std::ofstream(Dir() / "machine.reg", std::ios::binary) << machine.Serialize();
        // The policy is read once per process: make sure it is ours.
        QVERIFY(!sc::CheckPasswordLength(kSeven));
        QVERIFY(sc::CheckPasswordLength(kGood));
        fs::create_directory(Dir() / "box.ivc");
        fs::create_directory(Dir() / "folder");
        std::ofstream(Dir() / "old.ivc") << "x";
        std::ofstream(Dir() / "plain") << "x";
        ui_ = std::make_unique<QtUserInterface>(texts_, settings_);
    }

    void cleanup() {
        const int strays = std::exchange(g_strayDialogs, 0);
        QCOMPARE(strays, 0);
    }

    // ---- Save Encrypted -----------------------------------------------------------------

    void saveChecksInOrder_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("message");  // 0: accepted
        QTest::addColumn<QString>("focus");
        QTest::newRow("nothing given: only the password") << ""
                                                          << ""
                                                          << "" << 141 << "password";
        QTest::newRow("too short before unconfirmed") << kSeven << "7654321"
                                                      << "a.ivc" << 183 << "password";
        QTest::newRow("unconfirmed") << kGood << "other password"
                                     << "" << 142 << "confirmation";
        QTest::newRow("no target") << kGood << kGood << "" << 144 << "target";
        QTest::newRow("folder of the normalised name")
            << kGood << kGood << "box" << 184 << "target";
        QTest::newRow("folder named as given") << kGood << kGood << "box.ivc" << 184 << "target";
        QTest::newRow("new file") << kGood << kGood << "new" << 0 << "";
        QTest::newRow("a folder without the extension is no target")
            << kGood << kGood << "folder" << 0 << "";
    }
    void saveChecksInOrder() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, target);
        QFETCH(int, message);
        QFETCH(QString, focus);
        Answerer answerer;
        QString focused;
        bool closed = false;
        answerer.onDialog = [&](QWidget* d) {
            Type(d, "password", password);
            Type(d, "confirmation", confirmation);
            Type(d, "target", target.isEmpty() ? target : Path(target.toUtf8().constData()));
            Child<QPushButton>(d, "ok")->click();
            closed = !d->isVisible();
            if (QWidget* f = d->focusWidget()) focused = f->objectName();
            if (!closed) Child<QPushButton>(d, "cancel")->click();
        };
        SaveRequest request;
        request.target = "untouched";
        const bool ok = ui_->AskSaveEncrypted(request);
        QCOMPARE(ok, message == 0);
        QCOMPARE(closed, message == 0);
        if (message == 0) {
            QVERIFY(answerer.messages.isEmpty());
            QCOMPARE(QString::fromStdString(request.target), Path("") + target + ".ivc");
            QCOMPARE(QString::fromStdString(request.password), password);
        } else {
            QCOMPARE(answerer.messages, QStringList{T(texts_, message)});
            QCOMPARE(answerer.icons.front(), QMessageBox::Critical);
            QCOMPARE(focused, focus);
            QCOMPARE(request.target, std::string("untouched"));
        }
    }

    void existingTargetIsConfirmedOnce() {
        const QString old = Path("old.ivc");
        const QString question = QString::fromUtf8(texts_.Format(61242, old.toStdString()));
        // Typed: asked on OK; No keeps the dialog open, Yes closes it.
        {
            Answerer answerer;
            answerer.boxAnswers = {QMessageBox::No, QMessageBox::Yes};
            bool keptOpen = false;
            answerer.onDialog = [&](QWidget* d) {
                Type(d, "password", kGood);
                Type(d, "confirmation", kGood);
                Type(d, "target", old);
                Child<QPushButton>(d, "ok")->click();
                keptOpen = d->isVisible();
                Child<QPushButton>(d, "ok")->click();
            };
            SaveRequest request;
            QVERIFY(ui_->AskSaveEncrypted(request));
            QVERIFY(keptOpen);
            QCOMPARE(answerer.messages, (QStringList{question, question}));
        }
        // Chosen in the file chooser: its question is the only one.
        {
            Answerer answerer;
            answerer.boxAnswers = {QMessageBox::Yes};
            answerer.onDialog = [&](QWidget* d) {
                if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
                    QCOMPARE(chooser->windowTitle(), T(texts_, 61269));
                    QCOMPARE(chooser->defaultSuffix(), QString("ivc"));
                    chooser->setDirectory(Path(""));
                    chooser->selectFile(old);
                    static_cast<QDialog*>(chooser)->accept();
                    return;
                }
                Type(d, "password", kGood);
                Type(d, "confirmation", kGood);
                Child<QPushButton>(d, "browse")->click();
                QCOMPARE(Child<QLineEdit>(d, "target")->text(), old);
                QVERIFY(PressOk(d));
            };
            SaveRequest request;
            QVERIFY(ui_->AskSaveEncrypted(request));
            QCOMPARE(answerer.shown, (QStringList{"saveEncryptedDialog", "fileChooser"}));
            QCOMPARE(answerer.messages, QStringList{question});
            QCOMPARE(QString::fromStdString(request.target), old);
        }
    }

    void selfExtractorBoxRenamesTarget_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<QString>("unticked");
        QTest::newRow("archive") << "/a/report.ivc"
                                 << "/a/report.run"
                                 << "/a/report.ivc";
        QTest::newRow("windows program") << "report.exe"
                                         << "report.run"
                                         << "report.ivc";
        QTest::newRow("no extension") << "report"
                                      << "report.run"
                                      << "report.ivc";
        QTest::newRow("letter case") << "REPORT.IVC"
                                     << "REPORT.run"
                                     << "REPORT.ivc";
        QTest::newRow("other extension") << "notes.txt"
                                         << "notes.txt.run"
                                         << "notes.txt.ivc";
        QTest::newRow("dot in a folder") << "/a.b/report"
                                         << "/a.b/report.run"
                                         << "/a.b/report.ivc";
    }
    void selfExtractorBoxRenamesTarget() {
        QFETCH(QString, start);
        QFETCH(QString, ticked);
        QFETCH(QString, unticked);
        SaveRequest in;
        in.target = start.toStdString();
        SaveEncryptedDialog dialog(texts_, in, nullptr);
        dialog.SetExpanded(true);
        auto* box = Child<QCheckBox>(&dialog, "selfExtractor");
        auto* target = Child<QLineEdit>(&dialog, "target");
        box->click();
        QCOMPARE(target->text(), ticked);
        box->click();
        QCOMPARE(target->text(), unticked);
    }

    void saveDialogOpensAsAsked_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("algorithmEnabled");
        QTest::newRow("save") << int(SaveMode::Save) << T(texts_, DialogText(236, 0)) << true;
        QTest::newRow("save as") << int(SaveMode::SaveAs) << T(texts_, 61329) << false;
        QTest::newRow("send") << int(SaveMode::Send) << T(texts_, 61330) << true;
    }
    void saveDialogOpensAsAsked() {
        QFETCH(int, mode);
        QFETCH(QString, caption);
        QFETCH(bool, algorithmEnabled);
        SaveRequest in;
        in.mode = static_cast<SaveMode>(mode);
        in.password = kGood;
        in.confirmation = kGood;
        in.target = Path("new.ivc").toStdString();
        in.selfExtractorDisabled = true;
        in.algorithm = sc::Algorithm::kAes256;
        SaveEncryptedDialog dialog(texts_, in, nullptr);
        QCOMPARE(dialog.windowTitle(), caption);
        QVERIFY(!dialog.Expanded());
        QVERIFY(!Child<QLineEdit>(&dialog, "password")->isEnabled());
        QVERIFY(!Child<QLineEdit>(&dialog, "confirmation")->isEnabled());
        QVERIFY(!Child<QCheckBox>(&dialog, "selfExtractor")->isEnabled());
        auto* algorithm = Child<QComboBox>(&dialog, "algorithm");
        QCOMPARE(algorithm->isEnabled(), algorithmEnabled);
        QCOMPARE(algorithm->count(), 2);
        QCOMPARE(algorithm->itemText(0), T(texts_, 61332));
        QCOMPARE(algorithm->itemText(1), T(texts_, 61333));
        QCOMPARE(algorithm->currentIndex(), 1);

        // The options part opens and closes, and its button says which way.
        auto* toggle = Child<QPushButton>(&dialog, "options");
        QCOMPARE(toggle->text(), T(texts_, DialogText(200, 9002)));
        toggle->click();
        QVERIFY(dialog.Expanded());
        QCOMPARE(toggle->text(), T(texts_, DialogText(200, 9003)));

        // The locked password goes back out with the options.
        if (algorithmEnabled) algorithm->setCurrentIndex(0);
        Child<QCheckBox>(&dialog, "compress")->setChecked(false);
        Child<QCheckBox>(&dialog, "recordHistory")->setChecked(true);
        Answerer answerer;
        Child<QPushButton>(&dialog, "ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(answerer.messages.isEmpty());
        SaveRequest out = in;
        dialog.TakeResult(out);
        QCOMPARE(out.password, std::string(kGood));
        QVERIFY(out.confirmation.empty());
        QVERIFY(!out.compress);
        QVERIFY(out.recordHistory);
        QVERIFY(out.algorithm ==
                (algorithmEnabled ? sc::Algorithm::kAes128 : sc::Algorithm::kAes256));
        QCOMPARE(Child<QLineEdit>(&dialog, "password")->text(), QString());
    }

    // ---- Decrypt and Decrypt target -------------------------------------------------------

    void decryptTargetChecks_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("message");
        QTest::newRow("empty") << "" << 61273;
        QTest::newRow("a file") << "plain" << 61274;
        QTest::newRow("not there yet") << "new-folder" << 0;
        QTest::newRow("a folder") << "folder" << 0;
    }
    void decryptTargetChecks() {
        QFETCH(QString, folder);
        QFETCH(int, message);
        const QString full = folder.isEmpty() ? folder : Path(folder.toUtf8().constData());
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            Type(d, "folder", full);
            Child<QCheckBox>(d, "deleteAfter")->setChecked(true);
            QCOMPARE(PressOk(d), message == 0);
        };
        sc::app::DecryptRequest request;
        request.folder = "before";
        QCOMPARE(ui_->AskDecryptTarget("old.ivc", request), message == 0);
        if (message == 0) {
            QVERIFY(answerer.messages.isEmpty());
            QCOMPARE(QString::fromStdString(request.folder), full);
            QVERIFY(request.deleteAfter);
        } else {
            QCOMPARE(answerer.messages, QStringList{T(texts_, message)});
            QCOMPARE(request.folder, std::string("before"));
        }
    }

    void decryptNeedsPasswordAndChoosesFolder() {
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) { QVERIFY(!PressOk(d)); };
        sc::app::DecryptRequest request;
        QVERIFY(!ui_->AskDecrypt("a.ivc", request));
        QCOMPARE(answerer.messages, QStringList{T(texts_, 141)});

        answerer.messages.clear();
        answerer.onDialog = [&](QWidget* d) {
            if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
                QCOMPARE(chooser->windowTitle(), T(texts_, 61229));
                chooser->setDirectory(Path(""));
                chooser->selectFile(Path("folder"));
                static_cast<QDialog*>(chooser)->accept();
                return;
            }
            auto* decrypt = qobject_cast<DecryptDialog*>(d);
            QVERIFY(decrypt != nullptr);
            QVERIFY(!decrypt->Expanded());
            Child<QPushButton>(d, "options")->click();
            QVERIFY(decrypt->Expanded());
            Type(d, "password", "x");
            Child<QPushButton>(d, "browse")->click();
            QVERIFY(PressOk(d));
        };
        request.deleteAfter = true;
        QVERIFY(ui_->AskDecrypt("a.ivc", request));
        QVERIFY(answerer.messages.isEmpty());
        QCOMPARE(request.password, std::string("x"));
        QCOMPARE(QString::fromStdString(request.folder), Path("folder"));
        QVERIFY(request.deleteAfter);
    }

    // ---- Questions ------------------------------------------------------------------------

    void overwriteAnswers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << "yes" << int(Answer::Yes);
        QTest::newRow("no") << "no" << int(Answer::No);
        QTest::newRow("cancel") << "cancel" << int(Answer::Cancel);
        QTest::newRow("yes to all") << "yesToAll" << int(Answer::YesToAll);
        QTest::newRow("escape") << "" << int(Answer::Cancel);
    }
    void overwriteAnswers() {
        QFETCH(QString, button);
        QFETCH(int, answer);
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            QCOMPARE(Child<QLabel>(d, "line")->text(), QString("letter.doc"));
            QCOMPARE(Child<QLabel>(d, "question")->text(), T(texts_, DialogText(245, 1115)));
            QVERIFY(!Child<QPushButton>(d, "yesToAll")->isHidden());
            if (button.isEmpty()) {
                QTest::keyClick(d, Qt::Key_Escape);
            } else {
                Child<QPushButton>(d, button.toLatin1().constData())->click();
            }
        };
        QCOMPARE(int(ui_->AskOverwrite("letter.doc")), answer);
    }

    void secureDeleteQuestionUsesItsTexts() {
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString("Secure delete"));
            QCOMPARE(Child<QGroupBox>(d, "group")->title(), QString("Delete?"));
            QCOMPARE(Child<QLabel>(d, "line")->text(), QString("/home/u/secret.txt"));
            QCOMPARE(Child<QLabel>(d, "question")->text(), QString("Really?"));
            QVERIFY(Child<QPushButton>(d, "yesToAll")->isHidden());
            Child<QPushButton>(d, "no")->click();
        };
        QCOMPARE(ui_->AskSecureDelete("Secure delete", " Delete?", "/home/u/secret.txt", "Really?",
                                      false),
                 Answer::No);
        QCOMPARE(answerer.shown, QStringList{"overwriteDialog"});
    }

    void messagesAndQuestions() {
        Answerer answerer;
        answerer.boxAnswers = {QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel};
        ui_->ShowMessage("Wrong password!", sc::app::Icon::Stop);
        QCOMPARE(ui_->Ask("Decrypt?", false), Answer::No);
        QCOMPARE(ui_->Ask("Save changes?", true), Answer::Cancel);
        QCOMPARE(answerer.messages, (QStringList{"Wrong password!", "Decrypt?", "Save changes?"}));
        QCOMPARE(answerer.icons,
                 (QList<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Question,
                                           QMessageBox::Question}));
    }

    // ---- Progress and waiting -------------------------------------------------------------

    void progressShowsAfterOneSecond() {
        std::int64_t now = 5000;
        QtUserInterface ui(texts_, settings_);
        ui.SetClock([&now] { return now; });
        Answerer answerer;
        sc::app::ProgressReport report;
        report.action = "File: letter.doc";
        report.overall = "Overall progress: 42 %";
        report.permille = 420;
        QVERIFY(ui.Progress(report));
        QVERIFY(ui.ProgressWindow() != nullptr);
        QVERIFY(!ui.ProgressWindow()->isVisible());
        now += 999;
        QVERIFY(ui.Progress(report));
        QVERIFY(!ui.ProgressWindow()->isVisible());
        now += 1;
        report.permille = 5000;  // out of range: the bar stays full
        QVERIFY(ui.Progress(report));
        ProgressDialog* window = ui.ProgressWindow();
        QVERIFY(window->isVisible());
        QTRY_COMPARE(answerer.shown, QStringList{"progressDialog"});
        QCOMPARE(Child<QLabel>(window, "action")->text(), QString("File: letter.doc"));
        QCOMPARE(Child<QLabel>(window, "overall")->text(), QString("Overall progress: 42 %"));
        QCOMPARE(Child<QProgressBar>(window, "bar")->value(), 1000);
        QCOMPARE(Child<QProgressBar>(window, "bar")->maximum(), 1000);
        ui.CloseProgress();
        QVERIFY(ui.ProgressWindow() == nullptr);

        // A new operation asking to be shown at once.
        report.showNow = true;
        QVERIFY(ui.Progress(report));
        QVERIFY(ui.ProgressWindow()->isVisible());
        QTRY_COMPARE(answerer.shown, (QStringList{"progressDialog", "progressDialog"}));
    }

    void progressCancelRaisesFlag() {
        QtUserInterface ui(texts_, settings_);
        Answerer answerer;
        answerer.onDialog = [](QWidget* d) { Child<QPushButton>(d, "cancel")->click(); };
        sc::app::ProgressReport report;
        report.showNow = true;
        QVERIFY(ui.Progress(report));
        // The seam presses Cancel once the window is up; the dialog stays until the end.
        QTRY_VERIFY(ui.ProgressWindow()->Cancelled());
        QVERIFY(!ui.Progress(report));
        QVERIFY(!ui.Progress(report));
        QVERIFY(ui.ProgressWindow()->isVisible());
        ui.CloseProgress();
        // The next operation starts afresh.
        report.showNow = false;
        QVERIFY(ui.Progress(report));
        ui.CloseProgress();

        // Cancel disabled: neither the button nor Escape cancels.
        report.cancelEnabled = false;
        report.showNow = true;
        answerer.onDialog = [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); };
        QVERIFY(ui.Progress(report));
        QTRY_COMPARE(answerer.shown.size(), 2);
        QVERIFY(!Child<QPushButton>(ui.ProgressWindow(), "cancel")->isEnabled());
        QVERIFY(ui.Progress(report));
    }

    void countdownCannotBeCutShortNorFreezes() {
        Answerer answerer;
        bool visibleAfterEscape = false;
        QString text;
        answerer.onDialog = [&](QWidget* d) {
            text = Child<QLabel>(d, "text")->text();
            QTest::keyClick(d, Qt::Key_Escape);
            d->close();
            visibleAfterEscape = d->isVisible();
        };
        int beats = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&beats] { ++beats; });
        heartbeat.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        ui_->DelayWait(1, texts_.Text(61245));
        QVERIFY(elapsed.elapsed() >= 1000);
        QCOMPARE(answerer.shown, QStringList{"countdownDialog"});
        QCOMPARE(text, T(texts_, 61245));
        QVERIFY(visibleAfterEscape);
        // The rest of the program kept running while the wait was served.
        QVERIFY(beats >= 5);
    }

    void waitCursorNests() {
        QtUserInterface ui(texts_, settings_);
        ui.BeginWait();
        ui.BeginWait();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        ui.EndWait();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        ui.EndWait();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // One end too many must not take away a cursor someone else set.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        ui.EndWait();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QApplication::restoreOverrideCursor();
    }

    // ---- AES-128 notice -------------------------------------------------------------------

    void algorithmNoticeFollowsSetting() {
        const auto setting = [] {
            return sc::reg::ReadDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                                      sc::app::kValueShowAlgInfoNotAgain);
        };
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                                     sc::app::kValueShowAlgInfoNotAgain, 1),
                 sc::DTWERR_OK);
        {
            Answerer answerer;
            QVERIFY(ui_->AskAlgorithmNotice());
            QVERIFY(answerer.shown.isEmpty());
        }
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                                     sc::app::kValueShowAlgInfoNotAgain, 0),
                 sc::DTWERR_OK);
        {
            // Shown; each click on the box is written at once; Cancel abandons.
            Answerer answerer;
            std::optional<std::uint32_t> afterTick, afterUntick;
            answerer.onDialog = [&](QWidget* d) {
                QVERIFY(
                    Child<QLabel>(d, "text")->text().contains(T(texts_, DialogText(255, 9000))));
                auto* box = Child<QCheckBox>(d, "notAgain");
                box->click();
                afterTick = setting();
                box->click();
                afterUntick = setting();
                box->click();
                Child<QPushButton>(d, "cancel")->click();
            };
            QVERIFY(!ui_->AskAlgorithmNotice());
            QCOMPARE(answerer.shown, QStringList{"algorithmNoticeDialog"});
            QCOMPARE(afterTick, std::optional<std::uint32_t>(1));
            QCOMPARE(afterUntick, std::optional<std::uint32_t>(0));
        }
        {
            Answerer answerer;
            QVERIFY(ui_->AskAlgorithmNotice());
            QVERIFY(answerer.shown.isEmpty());
        }
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, sc::app::kSettingsKey,
                                     sc::app::kValueShowAlgInfoNotAgain, 0),
                 sc::DTWERR_OK);
        {
            Answerer answerer;
            answerer.onDialog = [](QWidget* d) { Child<QPushButton>(d, "ok")->click(); };
            QVERIFY(ui_->AskAlgorithmNotice());
            QCOMPARE(setting(), std::optional<std::uint32_t>(0));
        }
    }

    // ---- Password dialogs -----------------------------------------------------------------

    void openDialogHandsBackPassword() {
        Answerer answerer;
        QLineEdit* field = nullptr;
        answerer.onDialog = [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), T(texts_, DialogText(241, 0)));
            field = Child<QLineEdit>(d, "password");
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QVERIFY(field->inputMethodHints() & Qt::ImhSensitiveData);
            QVERIFY(field->inputMethodHints() & Qt::ImhNoPredictiveText);
            QTest::keyClicks(field, QString(40, u'p'));
            QCOMPARE(field->text().size(), 32);
            QVERIFY(PressOk(d));
        };
        std::string password = "old";
        QVERIFY(ui_->AskOpenPassword("/tmp/a.ivc", password));
        QCOMPARE(password, std::string(32, 'p'));

        answerer.onDialog = [](QWidget* d) {
            Type(d, "password", "typed");
            QTest::keyClick(d, Qt::Key_Escape);
        };
        QVERIFY(!ui_->AskOpenPassword("/tmp/a.ivc", password));
        QCOMPARE(password, std::string(32, 'p'));
    }

    void newHistoryPasswordChecks_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("unconfirmed before too short")
            << kSeven << "7654321" << 142 << "confirmation";
        QTest::newRow("too short") << kSeven << kSeven << 183 << "password";
        QTest::newRow("good") << kGood << kGood << 0 << "";
    }
    void newHistoryPasswordChecks() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(int, message);
        QFETCH(QString, focus);
        Answerer answerer;
        QString focused;
        answerer.onDialog = [&](QWidget* d) {
            Type(d, "password", password);
            Type(d, "confirmation", confirmation);
            Type(d, "comment", "for work");
            Child<QPushButton>(d, "ok")->click();
            if (QWidget* f = d->focusWidget()) focused = f->objectName();
            if (d->isVisible()) Child<QPushButton>(d, "cancel")->click();
        };
        sc::app::HistoryPasswordRequest request;
        QCOMPARE(ui_->AskNewHistoryPassword(request), message == 0);
        if (message == 0) {
            QVERIFY(answerer.messages.isEmpty());
            QCOMPARE(QString::fromStdString(request.password), password);
            QCOMPARE(request.comment, std::string("for work"));
        } else {
            QCOMPARE(answerer.messages, QStringList{T(texts_, message)});
            QCOMPARE(focused, focus);
            QVERIFY(request.password.empty());
        }
    }

    void historyPasswordsGivenAreLocked() {
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            QVERIFY(!Child<QLineEdit>(d, "password")->isEnabled());
            QCOMPARE(d->focusWidget(), Child<QLineEdit>(d, "comment"));
            if (d->findChild<QLineEdit*>("confirmation") != nullptr) {
                QVERIFY(!Child<QLineEdit>(d, "confirmation")->isEnabled());
            }
            Type(d, "comment", "changed");
            QVERIFY(PressOk(d));
        };
        sc::app::HistoryPasswordRequest request;
        request.password = kSeven;  // no checks on the existing history's dialog
        request.comment = "given";
        QVERIFY(ui_->AskHistoryPassword(request));
        QCOMPARE(request.password, std::string(kSeven));
        QCOMPARE(request.comment, std::string("changed"));

        request.password = kGood;
        request.confirmation = kGood;
        QVERIFY(ui_->AskNewHistoryPassword(request));
        QCOMPARE(request.password, std::string(kGood));
        QCOMPARE(answerer.shown,
                 (QStringList{"historyPasswordDialog", "newHistoryPasswordDialog"}));
    }

    // ---- Keyboard, help and accessibility --------------------------------------------------

    void everyControlIsNamedAndReachable() {
        sc::app::SaveRequest save;
        sc::app::DecryptRequest decrypt;
        sc::app::HistoryPasswordRequest history;
        std::vector<std::unique_ptr<QDialog>> dialogs;
        dialogs.push_back(std::make_unique<OpenDialog>(texts_, "a.ivc", nullptr));
        dialogs.push_back(std::make_unique<DecryptDialog>(texts_, "a.ivc", decrypt, nullptr));
        dialogs.push_back(std::make_unique<DecryptTargetDialog>(texts_, "a.ivc", decrypt, nullptr));
        dialogs.push_back(std::make_unique<SaveEncryptedDialog>(texts_, save, nullptr));
        dialogs.push_back(std::make_unique<HistoryPasswordDialog>(texts_, history, nullptr));
        dialogs.push_back(std::make_unique<NewHistoryPasswordDialog>(texts_, history, nullptr));
        dialogs.push_back(std::make_unique<AlgorithmNoticeDialog>(texts_, nullptr));
        dialogs.push_back(
            std::make_unique<OverwriteDialog>(texts_, "a", OverwriteTexts{}, true, nullptr));
        dialogs.push_back(std::make_unique<ProgressDialog>(texts_, SteadyMilliseconds(), nullptr));
        dialogs.push_back(std::make_unique<CountdownDialog>(texts_, 1, "wait", nullptr));
        dialogs.push_back(std::make_unique<AboutDialog>(texts_, nullptr));
        for (const auto& dialog : dialogs) {
            const QString name = dialog->objectName();
            QVERIFY2(!dialog->windowTitle().isEmpty(), qPrintable(name));
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                const bool input = qobject_cast<QLineEdit*>(w) ||
                                   qobject_cast<QAbstractButton*>(w) ||
                                   qobject_cast<QComboBox*>(w) || qobject_cast<QProgressBar*>(w);
                if (!input || w->parent()->inherits("QComboBox")) continue;
                QVERIFY2(
                    !w->accessibleName().isEmpty(),
                    qPrintable(name + ": " + w->metaObject()->className() + " " + w->objectName()));
            }
            // Every field is reached by the mnemonic of its label.
            for (auto* edit : dialog->findChildren<QLineEdit*>()) {
                if (edit->parent()->inherits("QComboBox")) continue;
                bool labelled = false;
                for (auto* label : dialog->findChildren<QLabel*>()) {
                    labelled |= label->buddy() == edit && label->text().contains(u'&');
                }
                QVERIFY2(labelled, qPrintable(name + ": " + edit->objectName()));
            }
        }
    }

    void fieldLimits_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::newRow("save password") << "save"
                                       << "password" << 32;
        QTest::newRow("save confirmation") << "save"
                                           << "confirmation" << 32;
        QTest::newRow("save target") << "save"
                                     << "target" << 255;
        QTest::newRow("decrypt folder") << "decrypt"
                                        << "folder" << 248;
        QTest::newRow("decrypt target folder") << "target"
                                               << "folder" << 255;
        QTest::newRow("history password") << "history"
                                          << "password" << 32;
        QTest::newRow("history comment") << "history"
                                         << "comment" << 64;
        QTest::newRow("new history confirmation") << "new history"
                                                  << "confirmation" << 32;
        QTest::newRow("new history comment") << "new history"
                                             << "comment" << 64;
    }
    void fieldLimits() {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(int, limit);
        sc::app::DecryptRequest decrypt;
        sc::app::HistoryPasswordRequest history;
        std::unique_ptr<QDialog> d;
        if (dialog == "save")
            d = std::make_unique<SaveEncryptedDialog>(texts_, SaveRequest{}, nullptr);
        if (dialog == "decrypt") d = std::make_unique<DecryptDialog>(texts_, "a", decrypt, nullptr);
        if (dialog == "target")
            d = std::make_unique<DecryptTargetDialog>(texts_, "a", decrypt, nullptr);
        if (dialog == "history")
            d = std::make_unique<HistoryPasswordDialog>(texts_, history, nullptr);
        if (dialog == "new history") {
            d = std::make_unique<NewHistoryPasswordDialog>(texts_, history, nullptr);
        }
        QVERIFY(d != nullptr);
        auto* edit = Child<QLineEdit>(d.get(), field.toLatin1().constData());
        QTest::keyClicks(edit, QString(300, u'x'));
        QCOMPARE(edit->text().size(), limit);
    }

    void helpOpensContextOfDialog_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("context");
        QTest::newRow("decrypt") << 231 << 4;
        QTest::newRow("decrypt target") << 243 << 3;
        QTest::newRow("open") << 241 << 5;
        QTest::newRow("save encrypted") << 236 << 6;
        QTest::newRow("history password") << 239 << 10;
        QTest::newRow("new history password") << 237 << 11;
    }
    void helpOpensContextOfDialog() {
        QFETCH(int, which);
        QFETCH(int, context);
        QList<int> opened;
        QtUserInterface ui(texts_, settings_);
        ui.SetHelpOpener([&opened](int id) { opened << id; });
        Answerer answerer;
        answerer.onDialog = [](QWidget* d) {
            QTest::keyClick(d, Qt::Key_F1);
            Child<QPushButton>(d, "help")->click();
            QVERIFY(d->isVisible());
            Child<QPushButton>(d, "cancel")->click();
        };
        std::string password;
        sc::app::DecryptRequest decrypt;
        sc::app::SaveRequest save;
        sc::app::HistoryPasswordRequest history;
        switch (which) {
            case 231:
                ui.AskDecrypt("a", decrypt);
                break;
            case 243:
                ui.AskDecryptTarget("a", decrypt);
                break;
            case 241:
                ui.AskOpenPassword("a", password);
                break;
            case 236:
                ui.AskSaveEncrypted(save);
                break;
            case 239:
                ui.AskHistoryPassword(history);
                break;
            case 237:
                ui.AskNewHistoryPassword(history);
                break;
        }
        QCOMPARE(opened, (QList<int>{context, context}));
    }

    void aboutShowsVersionAndHomepage() {
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            QCOMPARE(d->windowTitle(), T(texts_, DialogText(100, 0)));
            QVERIFY(Child<QLabel>(d, "version")->text().contains(SC_PROGRAM_VERSION));
            QVERIFY(Child<QLabel>(d, "homepage")->text().contains(kHomepageUrl));
            QVERIFY(Child<QLabel>(d, "homepage")->openExternalLinks());
            // Our own artwork, compiled in.
            QVERIFY(!Child<QLabel>(d, "icon")->pixmap().isNull());
            QTest::keyClick(d, Qt::Key_Return);
        };
        ui_->ShowAbout();
        QCOMPARE(answerer.shown, QStringList{"aboutDialog"});
    }

    void germanTexts() {
        sc::app::StringTable german;
        QVERIFY(german.LoadModule(SC_TEST_DATA "/../../resources/sealcase0407.lng"));
        SaveRequest save;
        SaveEncryptedDialog dialog(german, save, nullptr);
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Verschl\u00fcsselt speichern"));
        QCOMPARE(Child<QCheckBox>(&dialog, "compress")->text(),
                 QString::fromUtf8("Daten ko&mprimieren"));
        QCOMPARE(Child<QLineEdit>(&dialog, "password")->accessibleName(), QString("Kennwort:"));
        sc::app::DecryptRequest decrypt;
        DecryptTargetDialog target(german, "a", decrypt, nullptr);
        QCOMPARE(target.windowTitle(), QString::fromUtf8("Entschl\u00fcsseln"));
        OverwriteDialog overwrite(german, "a", {}, true, nullptr);
        QCOMPARE(Child<QPushButton>(&overwrite, "yesToAll")->text(), QString("Ja, &alle"));

        Answerer answerer;
        answerer.onDialog = [](QWidget* d) { PressOk(d); };
        QtUserInterface ui(german, settings_);
        ui.AskSaveEncrypted(save);
        QCOMPARE(answerer.messages,
                 QStringList{QString::fromUtf8("Sie m\u00fcssen ein Kennwort eingeben!")});
    }

    void targetRuleOfTheDialogs_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("selfExtractor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ivc to run") << "a.ivc" << true << "a.run";
        QTest::newRow("exe to run") << "a.EXE" << true << "a.run";
        QTest::newRow("run stays") << "a.Run" << true << "a.Run";
        QTest::newRow("run appended") << "a" << true << "a.run";
        QTest::newRow("run to ivc") << "a.run" << false << "a.ivc";
        QTest::newRow("exe to ivc") << "a.exe" << false << "a.ivc";
        QTest::newRow("ivc stays") << "a.IVC" << false << "a.IVC";
        QTest::newRow("hidden file") << "/d/.ivc" << false << "/d/.ivc";
        QTest::newRow("dot only in folder") << "/d.ivc/a" << false << "/d.ivc/a.ivc";
    }
    void targetRuleOfTheDialogs() {
        QFETCH(QString, given);
        QFETCH(bool, selfExtractor);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(NormaliseDialogTarget(given.toStdString(), selfExtractor)),
                 expected);
    }

    void fileDialogFilters_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("filter");
        QTest::newRow("archives") << T(texts_, 61241)
                                  << QString::fromUtf8(
                                         "Ironvault\u00ae Sealedchamber files (*.ivc)");
        QTest::newRow("every file, also without a dot") << T(texts_, 61225) << "All files (*)";
        QTest::newRow("several patterns, no parenthesis") << "Documents|*.doc;*.txt||"
                                                          << "Documents (*.doc *.txt)";
        QTest::newRow("two filters") << "A (*.a)|*.a|B (*.b)|*.b||"
                                     << "A (*.a);;B (*.b)";
    }
    void fileDialogFilters() {
        QFETCH(QString, table);
        QFETCH(QString, filter);
        QCOMPARE(FileDialogFilter(table), filter);
    }

    void choosersHandBackPaths() {
        Answerer answerer;
        answerer.onDialog = [&](QWidget* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            QVERIFY(chooser != nullptr);
            chooser->setDirectory(Path(""));
            if (chooser->objectName() == "addFilesChooser") {
                QCOMPARE(chooser->windowTitle(), T(texts_, 61226));
                QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
                chooser->selectFile("\"old.ivc\" \"plain\"");
            } else if (chooser->objectName() == "openChooser") {
                QCOMPARE(chooser->windowTitle(), T(texts_, 61261));
                QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
                chooser->selectFile(Path("old.ivc"));
            } else {
                QCOMPARE(chooser->windowTitle(), T(texts_, 61229));
                chooser->selectFile(Path("folder"));
            }
            static_cast<QDialog*>(chooser)->accept();
        };
        std::vector<std::string> files;
        QVERIFY(ui_->AskAddFiles(files));
        QCOMPARE(files, (std::vector<std::string>{Path("old.ivc").toStdString(),
                                                  Path("plain").toStdString()}));
        std::string archive;
        QVERIFY(ui_->AskOpenArchivePath(archive));
        QCOMPARE(QString::fromStdString(archive), Path("old.ivc"));
        std::string folder;
        QVERIFY(ui_->AskAddFolder(folder));
        QCOMPARE(QString::fromStdString(folder), Path("folder"));

        // Cancelled: nothing chosen, nothing changed.
        answerer.onDialog = [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); };
        QVERIFY(!ui_->AskAddFiles(files));
        QCOMPARE(files.size(), std::size_t(2));
        QVERIFY(!ui_->AskOpenArchivePath(archive));
        QVERIFY(!ui_->AskAddFolder(folder));
        QCOMPARE(QString::fromStdString(folder), Path("folder"));
    }

    void cleanupTestCase() { ui_.reset(); }
};

}  // namespace
}  // namespace sc::qt

QTEST_MAIN(sc::qt::DialogsTest)
#include "dialogs_test.moc"
