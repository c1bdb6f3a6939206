#include "app/qt/operation_runner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/user_interface_observer.h"
#include "app/qt/call_event.h"
#include "platform/status.h"

namespace sc::qt {

namespace {

// A progress report that owns its entry name, so that it can cross threads.
struct HeldProgress {
    sc::app::OperationProgress progress;
    std::string entry;

    void Take(const sc::app::OperationProgress& from) {
        progress = from;
        entry.assign(from.entry);
    }
    sc::app::OperationProgress View() const {
        sc::app::OperationProgress p = progress;
        p.entry = entry;
        return p;
    }
};

// Posted events of one receiver are delivered in the order they were posted.
void Post(QObject& receiver, std::function<void()> call) {
    QCoreApplication::postEvent(&receiver, new CallEvent(std::move(call)));
}

}  // namespace

// The observer the worker is given. Its On... methods run on the worker; everything it hands
// over runs on the GUI thread through `gui_`, the observer the command line uses on its own
// thread.
class OperationRunner::Marshal final : public sc::app::OperationObserver {
  public:
    Marshal(OperationRunner& runner, sc::app::CancellationToken& token)
        : runner_(runner), gui_(runner.ui_, runner.texts_, &token) {}

    void OnProgress(const sc::app::OperationProgress& progress) override {
        std::uint64_t epoch = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            latest_.Take(progress);
            if (pending_) return;  // the delivery already queued will show this one
            pending_ = true;
            epoch = epoch_;
        }
        Post(runner_, [this, epoch] { DeliverProgress(epoch); });
    }

    void OnProgressEnd() override {
        {
            // A delivery still queued belongs to the display that ends here: it must not show
            // reports made after this point ahead of the end.
            const std::lock_guard<std::mutex> lock(mutex_);
            ++epoch_;
            pending_ = false;
        }
        Post(runner_, [this] {
            shown_.reset();
            gui_.OnProgressEnd();
        });
    }

    sc::app::Answer OnQuestion(const sc::app::OperationQuestion& question) override {
        sc::app::Answer answer = sc::app::Answer::Cancel;
        Blocking([&] { answer = gui_.OnQuestion(question); });
        return answer;
    }

    void OnMessage(std::string_view text, sc::app::Icon icon) override {
        Blocking([&] { gui_.OnMessage(text, icon); });
    }

    void OnDelayWait(int seconds, std::string_view text) override {
        Blocking([&] { gui_.OnDelayWait(seconds, text); });
    }

    // GUI thread: asks the progress display again with the report shown last, which is where a
    // pressed Cancel is noticed while the work reports nothing (key derivation, a large chunk).
    void Poll() {
        if (shown_ && !inDialog_) gui_.OnProgress(shown_->View());
    }

  private:
    // The worker waits until the GUI thread has made the call (which may show a dialog and run
    // its own event loop there).
    template <class F>
    void Blocking(F&& call) {
        std::promise<void> done;
        std::future<void> made = done.get_future();
        Post(runner_, [this, &call, &done] {
            inDialog_ = true;
            call();
            inDialog_ = false;
            done.set_value();
        });
        made.wait();
    }

    void DeliverProgress(std::uint64_t epoch) {
        HeldProgress report;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (epoch != epoch_) return;
            pending_ = false;
            report = latest_;
        }
        shown_ = report;
        gui_.OnProgress(shown_->View());
    }

    OperationRunner& runner_;
    sc::app::UserInterfaceObserver gui_;

    // Shared between the worker and the GUI thread.
    std::mutex mutex_;
    HeldProgress latest_;
    bool pending_ = false;
    std::uint64_t epoch_ = 0;

    // GUI thread only.
    std::optional<HeldProgress> shown_;
    bool inDialog_ = false;
};

OperationRunner::OperationRunner(sc::app::UserInterface& ui, const sc::app::StringTable& texts,
                                 QObject* parent)
    : QObject(parent), ui_(ui), texts_(texts) {
    poll_.setInterval(kCancelPollMs);
    connect(&poll_, &QTimer::timeout, this, &OperationRunner::PollCancel);
}

OperationRunner::~OperationRunner() = default;

bool OperationRunner::event(QEvent* event) {
    if (event->type() == CallEvent::Kind()) {
        static_cast<CallEvent*>(event)->Run();
        return true;
    }
    return QObject::event(event);
}

void OperationRunner::PollCancel() {
    if (marshal_ != nullptr) marshal_->Poll();
}

void OperationRunner::Cancel() {
    if (token_ != nullptr) token_->Cancel();
}

sc::Status OperationRunner::Run(const Work& work) {
    if (busy_) return DTWERR_SC_CANCELLED;
    sc::app::CancellationToken token;
    Marshal marshal(*this, token);
    sc::Status status = 0;

    QEventLoop loop;
    QThread* worker = QThread::create([&] { status = work(marshal, token); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

    busy_ = true;
    token_ = &token;
    marshal_ = &marshal;
    Q_EMIT busyChanged(true);
    poll_.start();
    worker->start();
    // The worker's last hand-overs were queued before its end, so they have all been served
    // when the loop sees the end.
    loop.exec();
    worker->wait();
    delete worker;
    QCoreApplication::sendPostedEvents(this, CallEvent::Kind());
    poll_.stop();
    marshal_ = nullptr;
    token_ = nullptr;
    busy_ = false;
    Q_EMIT busyChanged(false);
    return status;
}

}  // namespace sc::qt
