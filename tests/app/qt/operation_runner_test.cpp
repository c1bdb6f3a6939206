// The operation runner: work on a worker thread, its observer's calls served on the GUI thread
// in the order the work made them, questions answered before the work goes on, and Cancel
// reaching a work step that reports nothing.
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include "app/qt/operation_runner.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/core/string_table.h"
#include "platform/status.h"
#include "tests/app/fake_user_interface.h"

using sc::app::Answer;
using sc::app::CancellationToken;
using sc::app::OperationObserver;
using sc::app::OperationPhase;
using sc::app::OperationProgress;
using sc::app::OperationQuestion;
using sc::app::QuestionKind;
using sc::app::testing::FakeUserInterface;
using Kind = FakeUserInterface::Kind;

namespace {

// Notes the thread of every call it receives besides what the fake records.
class ThreadNotingUi : public FakeUserInterface {
  public:
    std::vector<QThread*> threads;
    bool Progress(const sc::app::ProgressReport& report) override {
        threads.push_back(QThread::currentThread());
        return FakeUserInterface::Progress(report);
    }
    Answer AskOverwrite(std::string_view name) override {
        threads.push_back(QThread::currentThread());
        return FakeUserInterface::AskOverwrite(name);
    }
    void ShowMessage(std::string_view text, sc::app::Icon icon) override {
        threads.push_back(QThread::currentThread());
        FakeUserInterface::ShowMessage(text, icon);
    }
    void DelayWait(int seconds, std::string_view text) override {
        threads.push_back(QThread::currentThread());
        FakeUserInterface::DelayWait(seconds, text);
    }
};

OperationProgress At(int permille, std::string_view entry = {}) {
    OperationProgress p;
    p.phase = entry.empty() ? OperationPhase::ProcessingArchive : OperationPhase::Entry;
    p.entry = entry;
    p.permille = permille;
    return p;
}

// Index of the first call of `kind` (with `permille` for progress) at or after `from`; -1 if none.
int Find(const std::vector<FakeUserInterface::Call>& calls, Kind kind, int permille = -1,
         int from = 0) {
    for (int i = from; i < static_cast<int>(calls.size()); ++i) {
        if (calls[i].kind == kind && (permille < 0 || calls[i].permille == permille)) return i;
    }
    return -1;
}

}  // namespace

class OperationRunnerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void CallsReachTheGuiThreadInTheOrderMade();
    void QuestionsBlockTheWorkUntilAnswered();
    void CancelReachesSilentWork();
    void BusyOnlyWhileWorkRuns();
};

void OperationRunnerTest::CallsReachTheGuiThreadInTheOrderMade() {
    sc::app::StringTable texts;
    ThreadNotingUi ui;
    ui.answers = {Answer::No};
    sc::qt::OperationRunner runner(ui, texts);
    QThread* worker = nullptr;
    const sc::Status status = runner.Run([&](OperationObserver& o, const CancellationToken&) {
        worker = QThread::currentThread();
        o.OnProgress(At(100, "first.txt"));
        const Answer answer = o.OnQuestion({QuestionKind::Overwrite, "first.txt", true});
        o.OnProgress(At(200));
        o.OnMessage("half-way", sc::app::Icon::Information);
        o.OnDelayWait(2, "waiting");
        o.OnProgressEnd();
        o.OnProgress(At(900, "second.txt"));
        return answer == Answer::No ? sc::Status(0) : sc::Status(1);
    });
    QCOMPARE(status, sc::Status(0));
    QVERIFY(worker != nullptr);
    QVERIFY(worker != QThread::currentThread());
    for (QThread* t : ui.threads) QCOMPARE(t, QThread::currentThread());

    const auto& calls = ui.calls;
    const int first = Find(calls, Kind::Progress, 100);
    const int question = Find(calls, Kind::Overwrite);
    const int message = Find(calls, Kind::Message);
    const int wait = Find(calls, Kind::Delay);
    const int end = Find(calls, Kind::CloseProgress);
    const int last = Find(calls, Kind::Progress, 900);
    QVERIFY(first >= 0 && question > first && message > question && wait > message && end > wait &&
            last > end);
    QCOMPARE(QString::fromStdString(calls[first].text), QStringLiteral("File: first.txt"));
    QCOMPARE(QString::fromStdString(calls[question].text), QStringLiteral("first.txt"));
    QCOMPARE(calls[wait].permille, 2);
    // A report made before the end is never shown after it.
    QCOMPARE(Find(calls, Kind::Progress, 200, end), -1);
}

void OperationRunnerTest::QuestionsBlockTheWorkUntilAnswered() {
    sc::app::StringTable texts;
    FakeUserInterface ui;
    ui.answers = {Answer::YesToAll, Answer::Cancel};
    sc::qt::OperationRunner runner(ui, texts);
    std::vector<Answer> seen;
    (void)runner.Run([&](OperationObserver& o, const CancellationToken&) {
        for (const char* name : {"a", "b", "c"}) {
            seen.push_back(o.OnQuestion({QuestionKind::Overwrite, name, true}));
        }
        return sc::Status(0);
    });
    // Each answer was there when the work read it: the script's order, then the default Yes.
    QCOMPARE(seen.size(), std::size_t(3));
    QVERIFY(seen[0] == Answer::YesToAll);
    QVERIFY(seen[1] == Answer::Cancel);
    QVERIFY(seen[2] == Answer::Yes);
    QCOMPARE(ui.Of(Kind::Overwrite).size(), std::size_t(3));
}

void OperationRunnerTest::CancelReachesSilentWork() {
    sc::app::StringTable texts;
    FakeUserInterface ui;
    ui.cancelAtProgress = 2;  // the first report is shown; asking again finds Cancel pressed
    sc::qt::OperationRunner runner(ui, texts);
    std::atomic<int> laps{0};
    const sc::Status status = runner.Run([&](OperationObserver& o, const CancellationToken& c) {
        o.OnProgress(At(0));
        // Long work that reports nothing more (a key derivation, a large chunk): only the
        // token tells it to stop.
        while (!c.Cancelled()) {
            ++laps;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sc::DTWERR_SC_CANCELLED;
    });
    QCOMPARE(status, sc::DTWERR_SC_CANCELLED);
    QVERIFY(ui.Of(Kind::Progress).size() >= 2);
    QVERIFY(laps > 0);
}

void OperationRunnerTest::BusyOnlyWhileWorkRuns() {
    sc::app::StringTable texts;
    FakeUserInterface ui;
    sc::qt::OperationRunner runner(ui, texts);
    QSignalSpy spy(&runner, &sc::qt::OperationRunner::busyChanged);
    bool busyInside = false;
    sc::Status nested = 0;
    std::atomic<int> ticks{0};
    QTimer heartbeat;
    heartbeat.setInterval(1);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        ++ticks;
        // A second operation while one runs is refused, not started.
        if (ticks == 1) {
            nested = runner.Run(
                [](OperationObserver&, const CancellationToken&) { return sc::Status(7); });
        }
    });
    heartbeat.start();
    (void)runner.Run([&](OperationObserver&, const CancellationToken&) {
        busyInside = runner.Busy();
        // Long enough for the GUI thread's timer to come round several times.
        while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return sc::Status(0);
    });
    heartbeat.stop();
    QVERIFY(busyInside);
    QVERIFY(!runner.Busy());
    QCOMPARE(nested, sc::DTWERR_SC_CANCELLED);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

QTEST_MAIN(OperationRunnerTest)
#include "operation_runner_test.moc"
