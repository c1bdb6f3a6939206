#pragma once
// The modeless progress window of an engine operation and the wrong-password countdown.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/core/string_table.h"
#include "app/core/user_interface.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace sc::qt {

// Milliseconds of a monotonic clock; tests give their own.
using MillisecondClock = std::function<std::int64_t()>;
MillisecondClock SteadyMilliseconds();

// Created hidden at an operation's first report; shows itself once a second has passed since
// it was created (or at once on request) and stays visible. Cancel only raises a flag that the
// next report returns.
class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    ProgressDialog(const sc::app::StringTable& texts, MillisecondClock clock, QWidget* parent);

    // Lines, bar, Cancel state; shows the window when slow or asked to. False once cancelled.
    bool Report(const sc::app::ProgressReport& report);
    bool Cancelled() const { return cancelled_; }

  protected:
    // Escape and the frame's close button cancel like the Cancel button.
    void reject() override;

  private:
    void ShowNow();

    MillisecondClock clock_;
    std::int64_t created_;
    bool cancelled_ = false;
    QLabel* action_;
    QLabel* overall_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// The wrong-password wait: a bar that fills over `seconds` and the caller's text; no buttons, and
// neither Escape nor the frame ends it. Run() returns when the time is over; it keeps a local
// event loop, so the window behind it still repaints.
class CountdownDialog : public QDialog {
    Q_OBJECT
  public:
    CountdownDialog(const sc::app::StringTable& texts, int seconds, std::string_view text,
                    QWidget* parent);
    void Run();

  protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

  private:
    int seconds_;
    QProgressBar* bar_;
    bool over_ = false;
};

}  // namespace sc::qt
