#include "sfx/stub/stub_signals.h"

#include <unistd.h>

#include <cstring>

#include "sfx/extractor.h"

namespace sc::sfx::stub {
namespace {

constexpr std::size_t kPathRoom = 4096;
char g_archive[kPathRoom];
char g_folder[kPathRoom];
volatile std::sig_atomic_t g_havePayload = 0;
volatile std::sig_atomic_t g_extracting = 0;
volatile std::sig_atomic_t g_quitSignal = 0;
int g_ttyFd = -1;
struct termios g_tty {};

void CleanUp() {
    if (g_ttyFd >= 0) (void)::tcsetattr(g_ttyFd, TCSAFLUSH, &g_tty);
    if (g_havePayload != 0) {
        (void)::unlink(g_archive);
        (void)::rmdir(g_folder);
    }
}

void OnSignal(int signal) {
    // A hang-up or termination request repeated while the extraction cancels (a closed terminal
    // sends SIGHUP twice) waits for the engine to remove its unfinished file.
    const bool repeatable = signal == SIGHUP || signal == SIGTERM;
    if (g_extracting != 0 && (g_quitSignal == 0 || repeatable)) {
        if (g_quitSignal == 0) g_quitSignal = signal;
        Extractor::RequestCancel();
        return;
    }
    CleanUp();
    std::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

void CopyPath(char* out, const char* in) {
    const std::size_t n = std::strlen(in);
    if (n >= kPathRoom) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, in, n + 1);
}

}  // namespace

void InstallSignalHandlers(const char* archive, const char* folder) {
    CopyPath(g_archive, archive);
    CopyPath(g_folder, folder);
    g_havePayload = 1;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) (void)::sigaction(s, &action, nullptr);
}

void ForgetTemporaryPayload() {
    g_havePayload = 0;
}

void RememberTerminal(int fd, const struct termios& settings) {
    g_tty = settings;
    g_ttyFd = fd;
}

void ForgetTerminal() {
    g_ttyFd = -1;
}

void SetExtracting(bool on) {
    g_extracting = on ? 1 : 0;
}

bool QuitRequested() {
    return g_quitSignal != 0;
}

void RaiseQuitSignal() {
    const int signal = g_quitSignal != 0 ? static_cast<int>(g_quitSignal) : SIGTERM;
    CleanUp();
    std::signal(signal, SIG_DFL);
    (void)::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace sc::sfx::stub
