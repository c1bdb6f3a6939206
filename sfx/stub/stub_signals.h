#pragma once
// Signals of the stub: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run, leaving no temporary
// payload behind and the terminal as it was. During an extraction the signal first cancels it,
// so the engine can remove its unfinished target file; the flow then ends without asking
// anything more (QuitRequested) and the signal is raised again once cleaned up. A second SIGINT
// or SIGQUIT meanwhile ends the process at once; SIGHUP and SIGTERM, which arrive repeatedly
// without anyone insisting (a closed terminal), keep waiting for the cancellation.
#include <termios.h>

#include <csignal>

namespace sc::sfx::stub {

// Remembers the temporary payload (copied into fixed buffers, so the handler needs no
// allocation) and installs the handlers.
void InstallSignalHandlers(const char* archive, const char* folder);
// Forgets the temporary payload (it has been removed).
void ForgetTemporaryPayload();

// The terminal settings to restore if the run ends while echo is off; fd -1 forgets them.
void RememberTerminal(int fd, const struct termios& settings);
void ForgetTerminal();

// Marks the span of an extraction attempt.
void SetExtracting(bool on);

// A signal arrived during an extraction: show nothing more and end.
[[nodiscard]] bool QuitRequested();
// Ends the process by the signal that asked for it (after the caller's clean-up).
[[noreturn]] void RaiseQuitSignal();

}  // namespace sc::sfx::stub
