// sealcase: encrypts files into archives, decrypts archives and securely deletes files, one
// operation per run (see sealcase -h).
#include <csignal>
#include <utility>

#include "app/cli/console_ui.h"
#include "app/core/forwarding_user_interface.h"
#include "app/core/sealcase_app.h"
#if HAVE_SEALCASE_QT
#include "app/qt/automation_dialogs.h"
#include "app/qt/window_front_end.h"
#endif
#if HAVE_SEALCASE_DBUS
#include "app/dbus/automation_front_end.h"
#endif
#if HAVE_SEALCASE_KEYRING
#include "app/keyring/keyring_history_password_store.h"
#endif

namespace {

// A signal cancels the running operation, which then rolls back and cleans up after itself.
// Interrupt, hang-up and termination only ever cancel: being killed half-way would leave
// temporary files behind, and an impatient second Ctrl-C must not do that (nor does a closed
// terminal's second SIGHUP). A second quit (Ctrl-\) ends the program at once (the handler
// resets itself), for a run that cannot get to the end of its current step.
void OnSignal(int /*signal*/) {
    sc::app::ConsoleUi::RequestCancel();
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) (void)sigaction(signal, &action, nullptr);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    (void)sigaction(SIGQUIT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    InstallSignalHandlers();
    sc::app::ConsoleUi console;
    // The core asks through the terminal until a window takes over.
    sc::app::ForwardingUserInterface ui(console);
    sc::app::AppOptions options;
#if HAVE_SEALCASE_QT
    options.openWindow = [argc, argv, &ui](sc::app::SealcaseApp& app,
                                           sc::app::CommandLineInfo& info) {
        return sc::qt::RunWindow(app, info, argc, argv, ui);
    };
    options.windowAvailable = &sc::qt::DisplayAvailable;
#endif
#if HAVE_SEALCASE_DBUS
    options.serveAutomation = [argc, argv](sc::app::SealcaseApp& app) {
#if HAVE_SEALCASE_QT
        // With a display, objects whose NoGUI is off ask through the window's dialogs.
        if (sc::qt::DisplayAvailable()) {
            return sc::qt::ServeWithDialogs(app, argc, argv, [&app](auto dialogs) {
                return sc::dbus::ServeAutomation(app, std::move(dialogs));
            });
        }
#endif
        return sc::dbus::ServeAutomation(app);
    };
#endif
#if HAVE_SEALCASE_KEYRING
    // The history password is remembered in the desktop keyring when one answers.
    options.services.historyPasswordStore = sc::keyring::KeyringStoreFactory();
#endif
    options.askOnTerminal = [&console] {
        console.SetInteractive(true);
        return console.Interactive();
    };
    sc::app::SealcaseApp app(ui, std::move(options));
    console.SetQuiet([&app] { return app.Document().Quiet(); });
    console.SetTexts(&app.Texts());
    return app.Run(argc, argv);
}
