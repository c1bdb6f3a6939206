// sealcase: encrypts files into archives, decrypts archives and securely deletes files, one
// operation per run (see sealcase -h).
#include <csignal>

#include "app/cli/console_ui.h"
#include "app/cli/sealcase_app.h"

namespace {

// A signal cancels the running operation, which then rolls back and cleans up after itself.
// A second Ctrl-C or quit ends the program at once (the handler resets itself). Hang-up and
// termination only ever cancel: a closed terminal delivers SIGHUP twice (from the kernel and
// from the shell), and being killed half-way would leave temporary files behind.
void OnSignal(int /*signal*/) {
    sc::app::ConsoleUi::RequestCancel();
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGHUP, SIGTERM}) (void)sigaction(signal, &action, nullptr);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const int signal : {SIGINT, SIGQUIT}) (void)sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    InstallSignalHandlers();
    sc::app::ConsoleUi ui;
    sc::app::SealcaseApp app(ui);
    ui.SetQuiet([&app] { return app.Document().Quiet(); });
    return app.Run(argc, argv);
}
