// The automation service's dialogs: questions asked on other threads answered on the GUI thread,
// one object's dialog after the other's, a dialog closed when its call is cancelled, and the
// progress window's Cancel reaching the call.
#include "app/qt/automation_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/progress_dialogs.h"

using sc::app::Answer;
using sc::qt::AutomationDialogs;
using sc::qt::ProgressDialog;
using sc::qt::ScopedDialogSeam;

namespace {

// The visible dialogs of the process that are not progress windows.
int OpenQuestions() {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qobject_cast<QDialog*>(w) != nullptr &&
            qobject_cast<ProgressDialog*>(w) == nullptr) {
            ++open;
        }
    }
    return open;
}

ProgressDialog* ShownProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<ProgressDialog*>(w); p != nullptr && p->isVisible()) return p;
    }
    return nullptr;
}

// One archive object's side: its interface and the state of its running call.
struct Object {
    explicit Object(AutomationDialogs& dialogs)
        : ui(dialogs.Make([this] { return cancelled.load(); }, [this] { cancelled = true; })) {}
    std::atomic<bool> cancelled{false};
    std::unique_ptr<sc::app::UserInterface> ui;
};

}  // namespace

class AutomationDialogsTest : public QObject {
    Q_OBJECT

  private:
    sc::app::StringTable texts_;
    sc::app::AppSettings settings_;

  private Q_SLOTS:
    void AQuestionFromAnotherThreadIsAnsweredInTheDialog() {
        AutomationDialogs dialogs(texts_, settings_);
        Object object(dialogs);
        QTemporaryDir dir;
        QThread* dialogThread = nullptr;
        const ScopedDialogSeam seam([&](QWidget* d) {
            dialogThread = QThread::currentThread();
            d->findChild<QLineEdit*>(QStringLiteral("password"))
                ->setText(QStringLiteral("Typed-9x"));
            d->findChild<QLineEdit*>(QStringLiteral("confirmation"))
                ->setText(QStringLiteral("Typed-9x"));
            d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
        });
        sc::app::SaveRequest request;
        request.target = dir.filePath(QStringLiteral("new.ivc")).toStdString();
        std::atomic<int> result{-1};
        std::thread worker([&] { result = object.ui->AskSaveEncrypted(request) ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(result != -1, 20000);
        worker.join();
        QCOMPARE(result.load(), 1);
        QCOMPARE(request.password, std::string("Typed-9x"));
        QCOMPARE(dialogThread, QThread::currentThread());
    }

    void DialogsOfTwoObjectsComeOneAfterTheOther() {
        AutomationDialogs dialogs(texts_, settings_);
        Object first(dialogs);
        Object second(dialogs);
        int offered = 0;
        int mostOpen = 0;
        const ScopedDialogSeam seam([&](QWidget* d) {
            ++offered;
            mostOpen = std::max(mostOpen, OpenQuestions());
            // Answered a while later: time for the other object to push in, had it been able.
            auto* box = qobject_cast<QMessageBox*>(d);
            QVERIFY(box != nullptr);
            QTimer::singleShot(300, box, [box] { box->button(QMessageBox::Yes)->click(); });
        });
        std::vector<Answer> answers(2, Answer::Cancel);
        std::atomic<int> done{0};
        std::thread a([&] {
            answers[0] = first.ui->Ask("first?", false);
            ++done;
        });
        std::thread b([&] {
            answers[1] = second.ui->Ask("second?", true);
            ++done;
        });
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 2, 20000);
        a.join();
        b.join();
        QCOMPARE(offered, 2);
        QCOMPARE(mostOpen, 1);
        QCOMPARE(answers, (std::vector<Answer>{Answer::Yes, Answer::Yes}));
    }

    void ACancelledCallClosesItsDialogAndAsksNoMore() {
        AutomationDialogs dialogs(texts_, settings_);
        Object asking(dialogs);
        Object waiting(dialogs);
        // Nobody answers; the clients cancel instead, from a thread of their own: the test's
        // own flow is held in the dialog's event loop meanwhile.
        std::atomic<int> offered{0};
        const ScopedDialogSeam seam([&](QWidget*) { ++offered; });
        std::atomic<int> result{-1};
        std::atomic<int> waited{-1};
        int waitedAtFirst = 0;
        int resultWhenGivenUp = 0;
        std::atomic<bool> clientsDone{false};
        const auto until = [](const auto& condition) {
            while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        std::thread worker([&] {
            sc::app::DecryptRequest request;
            result = asking.ui->AskDecrypt("/tmp/a.ivc", request) ? 1 : 0;
        });
        std::thread other;
        std::thread clients([&] {
            until([&] { return offered == 1; });
            // Another object waiting for its turn gives up when its call is cancelled, while
            // the first dialog stays.
            other = std::thread([&] { waited = static_cast<int>(waiting.ui->AskOverwrite("x")); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            waitedAtFirst = waited;
            waiting.cancelled = true;
            until([&] { return waited != -1; });
            resultWhenGivenUp = result;
            asking.cancelled = true;
            clientsDone = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(clientsDone && result != -1, 20000);
        clients.join();
        worker.join();
        other.join();
        QCOMPARE(waitedAtFirst, -1);
        QCOMPARE(waited.load(), static_cast<int>(Answer::Cancel));
        QCOMPARE(resultWhenGivenUp, -1);
        QCOMPARE(result.load(), 0);
        QCOMPARE(offered.load(), 1);
        QTRY_COMPARE(OpenQuestions(), 0);

        // Cancelled before asking: nothing is shown.
        std::atomic<int> again{-1};
        std::thread later([&] {
            sc::app::HistoryPasswordRequest request;
            again = asking.ui->AskHistoryPassword(request) ? 1 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(again != -1, 20000);
        later.join();
        QCOMPARE(again.load(), 0);
        QCOMPARE(offered.load(), 1);
    }

    void TheProgressWindowsCancelCancelsTheCall() {
        AutomationDialogs dialogs(texts_, settings_);
        Object object(dialogs);
        std::thread worker([&] {
            sc::app::ProgressReport report;
            report.action = "File: a.txt";
            report.overall = "Overall progress: 10 %";
            report.permille = 100;
            report.showNow = true;
            (void)object.ui->Progress(report);
        });
        worker.join();
        QTRY_VERIFY_WITH_TIMEOUT(ShownProgressWindow() != nullptr, 20000);
        ProgressDialog* window = ShownProgressWindow();
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("action"))->text(),
                 QStringLiteral("File: a.txt"));
        QVERIFY(!object.cancelled);
        window->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(object.cancelled.load(), 20000);

        std::thread closer([&] { object.ui->CloseProgress(); });
        closer.join();
        QTRY_VERIFY_WITH_TIMEOUT(ShownProgressWindow() == nullptr, 20000);
    }
};

QTEST_MAIN(AutomationDialogsTest)
#include "automation_dialogs_test.moc"
