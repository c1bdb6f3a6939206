#pragma once
// The windowed start of sealcase: a start without an operation opens the archive window.
#include "app/core/command_line.h"
#include "app/core/forwarding_user_interface.h"
#include "app/core/sealcase_app.h"

namespace sc::qt {

class OperationRunner;

// Opens the archive window for a parsed command line that asks for no operation: an archive
// argument (one ".ivc" file) is opened, other file arguments join a new archive. Runs until the
// window closes. A command line with an operation runs it with dialogs (RunOperation), without
// the archive window. While the window lives, `ui` (the interface the application core was built
// with) forwards to the window's dialogs.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY, and no QT_QPA_PLATFORM naming another
// platform) nothing is opened: a line says so and the result is kExitRefused. Otherwise the
// exit status of the start's own operation (opening the archive argument), kExitSuccess when
// there was none or it succeeded.
int RunWindow(sc::app::SealcaseApp& app, sc::app::CommandLineInfo& info, int argc, char** argv,
              sc::app::ForwardingUserInterface& ui);

// Whether a window can be shown in this environment.
bool DisplayAvailable();

// A start with an operation (-e, -a, -x, -d, -w) without -n: the operation as the command line
// runs it, but what the command line lacks is asked through `dialogs` (the Save Encrypted and
// password history dialogs, the Decrypt dialog again after a wrong password, the secure-delete
// confirmations), and the work runs through `runner`. Returns the exit status.
int RunOperation(sc::app::SealcaseApp& app, sc::app::CommandLineInfo& info,
                 sc::app::UserInterface& dialogs, OperationRunner& runner);

}  // namespace sc::qt
