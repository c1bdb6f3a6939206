#pragma once
// The automation service: sealcase -Automation (or -Embedding) serves the archive objects on
// the user's session bus under the name Sealedchamber.Archive (docs/automation.md).
#include "app/core/sealcase_app.h"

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

// Serves until the service has been idle for the idle time, or until SIGTERM / SIGINT (running
// calls are then cancelled and rolled back first). The exit status: 0 after serving, 1 when
// the session bus or the name could not be had (a message on standard error says why).
int ServeAutomation(app::SealcaseApp& app);

}  // namespace sc::dbus
