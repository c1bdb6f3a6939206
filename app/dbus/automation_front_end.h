#pragma once
// The automation service: sealcase -Automation (or -Embedding) serves the archive objects on
// the user's session bus under the name Sealedchamber.Archive (docs/automation.md).
#include <functional>
#include <memory>

#include "app/core/sealcase_app.h"
#include "app/core/user_interface.h"

namespace sc::dbus {

// The well-known name, the factory's path and the interfaces.
inline constexpr char kServiceName[] = "Sealedchamber.Archive";
inline constexpr char kFactoryPath[] = "/Sealedchamber/Archive";
inline constexpr char kFactoryInterface[] = "Sealedchamber.ArchiveFactory";
inline constexpr char kArchiveInterface[] = "Sealedchamber.Archive";

// Seconds the service stays after its last object ended (or after start-up when none is made);
// the environment variable of this name overrides it (a decimal number of seconds, fractions
// allowed).
inline constexpr double kDefaultIdleSeconds = 30.0;
inline constexpr char kIdleVariable[] = "SEALCASE_AUTOMATION_IDLE_SECONDS";

// Makes the dialogs of one archive object, shown while its NoGUI is off. Called on the service's
// loop thread and must not block; the interface it returns is used on the object's worker
// thread, and each call waits there until answered. `cancelled` says whether the object's
// running call has been cancelled (a dialog shown for it must then close as if cancelled, and no
// further one open); `cancel` cancels that call (the progress window's Cancel). Both may be used
// from any thread while the interface lives.
using DialogFactory = std::function<std::unique_ptr<app::UserInterface>(
    std::function<bool()> cancelled, std::function<void()> cancel)>;

// Serves until the service has been idle for the idle time, or until SIGTERM / SIGINT (running
// calls are then cancelled and rolled back first). The exit status: 0 after serving, 1 when
// the session bus or the name could not be had (a message on standard error says why).
// Without `dialogs` nobody is asked, whatever an object's NoGUI says. The calling thread takes
// the stop signals through the service's loop: any other thread of the process must block them.
int ServeAutomation(app::SealcaseApp& app, DialogFactory dialogs = {});

}  // namespace sc::dbus
