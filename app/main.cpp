// sealcase: encrypts files into archives, decrypts archives and securely deletes files, one
// operation per run (see sealcase -h).
#include <csignal>

#include "app/console_ui.h"
#include "app/sealcase_app.h"

namespace {

// The first Ctrl-C cancels the running operation (which then cleans up after itself); the
// handler resets itself, so a second one ends the program at once.
void OnInterrupt(int /*signal*/) {
    sc::app::ConsoleUi::RequestCancel();
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    (void)sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    InstallInterruptHandler();
    sc::app::ConsoleUi ui;
    sc::app::CSealcaseApp app(ui);
    ui.SetQuiet([&app] { return app.Document().Quiet(); });
    return app.Run(argc, argv);
}
