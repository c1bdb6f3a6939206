#pragma once
// The window's dialogs for the automation service: each archive object whose NoGUI is off asks
// its questions through an interface made here. The service works on threads of its own; every
// call is handed to the GUI thread, and the calling thread waits for the answer there. Dialogs
// of different objects come one after the other; a dialog of a call that is cancelled meanwhile
// closes as if its Cancel had been pressed.
#include <functional>
#include <memory>

#include "app/core/app_settings.h"
#include "app/core/sealcase_app.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"

namespace sc::qt {

// `cancelled`: whether the object's running call has been cancelled; `cancel`: cancels it.
using AutomationDialogFactory = std::function<std::unique_ptr<sc::app::UserInterface>(
    std::function<bool()> cancelled, std::function<void()> cancel)>;

class AutomationDialogs {
  public:
    // On the GUI thread, once the application object exists; lives until every interface it
    // made has gone.
    AutomationDialogs(const sc::app::StringTable& texts, sc::app::AppSettings& settings);
    ~AutomationDialogs();
    AutomationDialogs(const AutomationDialogs&) = delete;
    AutomationDialogs& operator=(const AutomationDialogs&) = delete;

    // Any thread; does not block. The interface may be used from any one thread at a time other
    // than the GUI thread, and may be destroyed on any thread.
    [[nodiscard]] std::unique_ptr<sc::app::UserInterface> Make(std::function<bool()> cancelled,
                                                               std::function<void()> cancel);
    [[nodiscard]] AutomationDialogFactory Factory();

    // How often an open dialog checks whether its call was cancelled (milliseconds).
    static constexpr int kCancelPollMs = 100;

    class Hub;

  private:
    std::shared_ptr<Hub> hub_;
};

// The automation start with a display: makes the application object on this (the main)
// thread, runs `serve` with a factory of dialogs on a thread of its own, and serves the dialogs
// here until `serve` has returned; the result is its result. The stop signals (SIGTERM, SIGINT,
// SIGHUP) are blocked in this thread first, for the service's loop to take them.
int ServeWithDialogs(sc::app::SealcaseApp& app, int argc, char** argv,
                     const std::function<int(AutomationDialogFactory)>& serve);

}  // namespace sc::qt
