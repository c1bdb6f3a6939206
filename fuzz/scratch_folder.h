#pragma once
// A private scratch folder for one fuzz target, made at first use and gone when the process
// ends, however it ends. libFuzzer leaves through exit() when its time is up, but through
// _exit() on a crash, a time-out of one input or an interrupt, where no exit handler runs; and a
// process can be killed. So a small helper process waits for this one to end (the write end of
// a pipe, held only here, closes whatever way the process goes) and then removes the folder.
// An exit handler removes it at once on the ordinary way out.
//
// The folder is made in $TMPDIR (or /tmp), so a script can run a target in a folder of its own
// and check that nothing is left behind.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sc::fuzz {

namespace detail {
// Plain storage: the exit handler may run after static objects are gone.
inline char scratchDir[4096] = {};

inline void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
}

// Forks the process that removes the folder once this one has ended. Between fork and exec
// the child calls only async-signal-safe functions (the fuzzer may run threads of its own).
inline void StartReaper() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) abort();
    const pid_t child = fork();
    if (child < 0) abort();
    if (child == 0) {
        // Not stopped by the signals that end the fuzzer, nor by a kill of its process group:
        // it has to outlive it.
        setsid();
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        close(ends[1]);
        char byte;
        while (read(ends[0], &byte, 1) != 0) {
        }
        const char* const argv[] = {"rm", "-rf", "--", scratchDir, nullptr};
        execv("/bin/rm", const_cast<char* const*>(argv));
        _exit(0);
    }
    close(ends[0]);
    (void)ends[1];  // kept open, and never written, until the process ends
}
}  // namespace detail

inline std::filesystem::path Scratch() {
    static const bool made = [] {
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
        const int length =
            std::snprintf(detail::scratchDir, sizeof detail::scratchDir, "%s/sc_fuzz.XXXXXX", base);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof detail::scratchDir) abort();
        if (mkdtemp(detail::scratchDir) == nullptr) abort();
        detail::StartReaper();
        std::atexit(detail::RemoveScratch);
        return true;
    }();
    (void)made;
    return std::filesystem::path(detail::scratchDir);
}

}  // namespace sc::fuzz
