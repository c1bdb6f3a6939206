#include "app/qt/automation_dialogs.h"

#include <pthread.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/qt/call_event.h"
#include "app/qt/dialogs/progress_dialogs.h"
#include "app/qt/qt_user_interface.h"
#include "engine/password_delay.h"

namespace sc::qt {

using sc::app::Answer;
using sc::app::Icon;

namespace {

// A progress report that owns its texts, so that it can cross threads.
struct HeldReport {
    sc::app::ProgressReport report;
    std::string action;
    std::string overall;
    std::string file;

    void Take(const sc::app::ProgressReport& from) {
        report = from;
        action.assign(from.action);
        overall.assign(from.overall);
        file.assign(from.file);
    }
    sc::app::ProgressReport View() const {
        sc::app::ProgressReport r = report;
        r.action = action;
        r.overall = overall;
        r.file = file;
        return r;
    }
};

}  // namespace

// Lives on the GUI thread and runs what the objects hand over; the turn lets one question at a
// time through to it.
class AutomationDialogs::Hub final : public QObject {
  public:
    Hub(const sc::app::StringTable& texts, sc::app::AppSettings& settings)
        : texts(texts), settings(settings) {}

    // Posted calls of one receiver are delivered in the order they were posted.
    void Post(std::function<void()> call) {
        QCoreApplication::postEvent(this, new CallEvent(std::move(call)));
    }

    // False when `cancelled` turned true while waiting.
    bool TakeTurn(const std::function<bool()>& cancelled) {
        std::unique_lock lock(mutex_);
        while (taken_) {
            if (cancelled()) return false;
            free_.wait_for(lock, std::chrono::milliseconds(kCancelPollMs));
        }
        taken_ = true;
        return true;
    }
    void GiveTurn() {
        {
            const std::lock_guard lock(mutex_);
            taken_ = false;
        }
        free_.notify_all();
    }

    const sc::app::StringTable& texts;
    sc::app::AppSettings& settings;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == CallEvent::Kind()) {
            static_cast<CallEvent*>(event)->Run();
            return true;
        }
        return QObject::event(event);
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
};

namespace {

// The GUI side of one object: its dialogs and progress window. Used on the GUI thread, except
// the progress hand-over (under `mutex`) and the call state (Call..., Detach); the last reference
// goes on the GUI thread.
class Panel {
  public:
    Panel(AutomationDialogs::Hub& hub, std::function<bool()> cancelled,
          std::function<void()> cancel)
        : ui(hub.texts, hub.settings),
          cancelled_(std::move(cancelled)),
          cancel_(std::move(cancel)) {}

    // The object's call state; nothing once the object has gone.
    bool CallCancelled() {
        const std::lock_guard lock(callbacks_);
        return !detached_ && cancelled_();
    }
    void CancelCall() {
        const std::lock_guard lock(callbacks_);
        if (!detached_) cancel_();
    }
    void Detach() {
        const std::lock_guard lock(callbacks_);
        detached_ = true;
    }

    // Runs one dialog call; false when it was not made (the call had been cancelled).
    template <class F>
    bool RunCall(F& call, bool closeOnCancel) {
        StartPoll();
        if (closeOnCancel && CallCancelled()) return false;
        inCall_ = true;
        closeOnCancel_ = closeOnCancel;
        call(ui);
        inCall_ = false;
        return true;
    }

    void Deliver(std::uint64_t epoch) {
        HeldReport report;
        {
            const std::lock_guard lock(mutex);
            if (epoch != this->epoch) return;
            pending = false;
            report = latest;
        }
        StartPoll();
        shown_ = std::move(report);
        if (!ui.Progress(shown_->View())) Cancelled();
    }

    void Close() {
        shown_.reset();
        ui.CloseProgress();
    }

    QtUserInterface ui;

    // The progress hand-over.
    std::mutex mutex;
    HeldReport latest;
    bool pending = false;
    std::uint64_t epoch = 0;

  private:
    void StartPoll() {
        if (poll_) return;
        poll_ = std::make_unique<QTimer>();
        poll_->setInterval(AutomationDialogs::kCancelPollMs);
        QObject::connect(poll_.get(), &QTimer::timeout, [this] { Tick(); });
        poll_->start();
    }

    void Tick() {
        if (inCall_) {
            if (closeOnCancel_ && CallCancelled()) CloseModal();
            return;
        }
        if (!shown_) return;
        // Asked again with the report shown last, the progress window notices its Cancel (and
        // shows itself after its first second) while the work reports nothing.
        ProgressDialog* window = ui.ProgressWindow();
        if ((window != nullptr && window->Cancelled()) || !ui.Progress(shown_->View())) {
            Cancelled();
        }
    }

    void Cancelled() {
        shown_.reset();
        CancelCall();
    }

    // The dialog of this call, as if its Cancel (or Escape) had been pressed; the next tick
    // closes the one under it, if it was a box on top of the dialog.
    static void CloseModal() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || qobject_cast<ProgressDialog*>(dialog) != nullptr ||
            qobject_cast<CountdownDialog*>(dialog) != nullptr) {
            return;
        }
        dialog->reject();
    }

    std::mutex callbacks_;
    bool detached_ = false;
    const std::function<bool()> cancelled_;
    const std::function<void()> cancel_;

    std::unique_ptr<QTimer> poll_;
    std::optional<HeldReport> shown_;
    bool inCall_ = false;
    bool closeOnCancel_ = true;
};

// The interface an object asks through, on its worker thread.
class Bridge final : public sc::app::UserInterface {
  public:
    Bridge(AutomationDialogs::Hub& hub, std::function<bool()> cancelled,
           std::function<void()> cancel)
        : hub_(hub),
          panel_(std::make_shared<Panel>(hub, std::move(cancelled), std::move(cancel))) {}
    ~Bridge() override {
        panel_->Detach();
        // The window goes on the GUI thread, after what was handed over before.
        hub_.Post([panel = std::move(panel_)]() mutable { panel.reset(); });
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void ShowMessage(std::string_view text, Icon icon) override {
        if (!Ask([&](QtUserInterface& ui) { ui.ShowMessage(text, icon); })) {
            std::fprintf(stderr, "sealcase -Automation: %.*s\n", static_cast<int>(text.size()),
                         text.data());
        }
    }
    Answer Ask(std::string_view text, bool yesNoCancel) override {
        Answer answer = yesNoCancel ? Answer::Cancel : Answer::No;
        Ask([&](QtUserInterface& ui) { answer = ui.Ask(text, yesNoCancel); });
        return answer;
    }
    Answer AskOverwrite(std::string_view name) override {
        Answer answer = Answer::Cancel;
        Ask([&](QtUserInterface& ui) { answer = ui.AskOverwrite(name); });
        return answer;
    }
    Answer AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                           std::string_view line, std::string_view question,
                           bool showYesToAll) override {
        Answer answer = Answer::Cancel;
        Ask([&](QtUserInterface& ui) {
            answer = ui.AskSecureDelete(caption, groupTitle, line, question, showYesToAll);
        });
        return answer;
    }

    // Queued: a burst of reports collapses into the latest one. Cancel in the window cancels
    // the call through the object's token.
    bool Progress(const sc::app::ProgressReport& report) override {
        std::uint64_t epoch = 0;
        {
            const std::lock_guard lock(panel_->mutex);
            panel_->latest.Take(report);
            if (panel_->pending) return true;
            panel_->pending = true;
            epoch = panel_->epoch;
        }
        hub_.Post([panel = panel_, epoch] { panel->Deliver(epoch); });
        return true;
    }
    void CloseProgress() override {
        {
            // A delivery still queued belongs to the window that closes here.
            const std::lock_guard lock(panel_->mutex);
            ++panel_->epoch;
            panel_->pending = false;
        }
        hub_.Post([panel = panel_] { panel->Close(); });
    }

    // The wait is served in full: without the window when it cannot be shown.
    void DelayWait(int seconds, std::string_view text) override {
        const bool shown =
            Ask([&](QtUserInterface& ui) { ui.DelayWait(seconds, text); }, /*closeOnCancel=*/false);
        if (!shown) DelayWaitHeadless(seconds, text);
    }
    void BeginWait() override {
        hub_.Post([panel = panel_] { panel->ui.BeginWait(); });
    }
    void EndWait() override {
        hub_.Post([panel = panel_] { panel->ui.EndWait(); });
    }

    bool AskOpenPassword(std::string_view archive, std::string& password) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskOpenPassword(archive, password); });
        return ok;
    }
    bool AskDecrypt(std::string_view archive, sc::app::DecryptRequest& request) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskDecrypt(archive, request); });
        return ok;
    }
    bool AskDecryptTarget(std::string_view archive, sc::app::DecryptRequest& request) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskDecryptTarget(archive, request); });
        return ok;
    }
    bool AskSaveEncrypted(sc::app::SaveRequest& request) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskSaveEncrypted(request); });
        return ok;
    }
    bool AskAlgorithmNotice() override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskAlgorithmNotice(); });
        return ok;
    }
    bool AskHistoryPassword(sc::app::HistoryPasswordRequest& request) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskHistoryPassword(request); });
        return ok;
    }
    bool AskNewHistoryPassword(sc::app::HistoryPasswordRequest& request) override {
        bool ok = false;
        Ask([&](QtUserInterface& ui) { ok = ui.AskNewHistoryPassword(request); });
        return ok;
    }

  private:
    // Hands `call` to the GUI thread in this object's turn and waits until it has been made
    // there. False when it was not made: the call was cancelled first (or, with
    // `closeOnCancel` off, while waiting for the turn).
    template <class F>
    bool Ask(F&& call, bool closeOnCancel = true) {
        if (closeOnCancel && panel_->CallCancelled()) return false;
        if (!hub_.TakeTurn([this] { return panel_->CallCancelled(); })) return false;
        bool made = false;
        std::promise<void> done;
        std::future<void> answered = done.get_future();
        hub_.Post([panel = panel_, &call, &made, &done, closeOnCancel] {
            made = panel->RunCall(call, closeOnCancel);
            done.set_value();
        });
        answered.wait();
        hub_.GiveTurn();
        return made;
    }

    AutomationDialogs::Hub& hub_;
    std::shared_ptr<Panel> panel_;
};

}  // namespace

AutomationDialogs::AutomationDialogs(const sc::app::StringTable& texts,
                                     sc::app::AppSettings& settings)
    : hub_(std::make_shared<Hub>(texts, settings)) {}

AutomationDialogs::~AutomationDialogs() {
    // What the last interfaces handed over (closing their windows) is done before the hub goes.
    QCoreApplication::sendPostedEvents(hub_.get(), CallEvent::Kind());
}

std::unique_ptr<sc::app::UserInterface> AutomationDialogs::Make(std::function<bool()> cancelled,
                                                                std::function<void()> cancel) {
    return std::make_unique<Bridge>(*hub_, std::move(cancelled), std::move(cancel));
}

AutomationDialogFactory AutomationDialogs::Factory() {
    return [this](std::function<bool()> cancelled, std::function<void()> cancel) {
        return Make(std::move(cancelled), std::move(cancel));
    };
}

int ServeWithDialogs(sc::app::SealcaseApp& app, int argc, char** argv,
                     const std::function<int(AutomationDialogFactory)>& serve) {
    // Every thread made from here on inherits the mask; the service's loop reads the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signal);
    (void)pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Qt sees the program name alone, as in the windowed start.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("sealcase"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sealcase"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/sealcase.svg")));
    // The service decides when to end, not its last closed dialog.
    QApplication::setQuitOnLastWindowClosed(false);

    AutomationDialogs dialogs(app.Texts(), app.Settings());
    std::atomic<bool> served{false};
    int result = sc::app::kExitFailure;
    std::thread server([&] {
        result = serve(dialogs.Factory());
        served = true;
        // Posting is safe from any thread; the loop ends when it gets there.
        QCoreApplication::postEvent(&application, new QEvent(QEvent::Quit));
    });
    while (!served) (void)QApplication::exec();
    server.join();
    return result;
}

}  // namespace sc::qt
