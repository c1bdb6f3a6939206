#pragma once
// Runs the work step of an operation on a worker thread while the GUI thread goes on serving its
// event loop: the window repaints, the progress window's Cancel reaches the operation within a
// fraction of a second, and nothing of the engine runs inside a nested event loop.
//
// The worker talks to the user only through the OperationObserver it is given, which hands every
// call over to the GUI thread in the order it was made: progress is queued (a burst of reports
// collapses into the latest one), while questions, messages and the wrong-password wait block
// the worker until the GUI thread has answered them with the UserInterface. A question is
// answered while the worker waits, so the operation cannot be cancelled by the runner then: the
// question's own Cancel does that.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/core/cancellation_token.h"
#include "app/core/document_commands.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "platform/status.h"

namespace sc::qt {

class OperationRunner : public QObject, public sc::app::WorkRunner {
    Q_OBJECT

  public:
    // `ui` is used on the GUI thread only (the thread that calls Run).
    OperationRunner(sc::app::UserInterface& ui, const sc::app::StringTable& texts,
                    QObject* parent = nullptr);
    ~OperationRunner() override;

    // Runs `work` on a worker thread and returns its status when it has ended. Meanwhile the
    // calling (GUI) thread keeps processing its events. One operation at a time: a call while
    // another runs does nothing and returns DTWERR_SC_CANCELLED.
    sc::Status Run(const Work& work) override;

    [[nodiscard]] bool Busy() const { return busy_; }
    // Asks the running operation to stop (as its Cancel button does).
    void Cancel();

    // How often a silent operation is asked whether Cancel was pressed (milliseconds).
    static constexpr int kCancelPollMs = 200;

  Q_SIGNALS:
    // An operation started (true) or ended (false).
    void busyChanged(bool busy);

  protected:
    // Runs the calls the worker hands over.
    bool event(QEvent* event) override;

  private:
    class Marshal;
    friend class Marshal;

    void PollCancel();

    sc::app::UserInterface& ui_;
    const sc::app::StringTable& texts_;
    bool busy_ = false;
    sc::app::CancellationToken* token_ = nullptr;
    Marshal* marshal_ = nullptr;
    QTimer poll_;
};

}  // namespace sc::qt
