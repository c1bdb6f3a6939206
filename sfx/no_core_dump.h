#pragma once
// Both programs hold passwords and content keys in memory. A core dump (or another process of
// the same user attaching a debugger, which the dumpable flag also governs) would carry them to
// disk, so each program gives both up before it reads its first secret.
namespace sc::sfx {

// Marks the process non-dumpable (no core file, /proc/PID/mem and ptrace closed to other
// processes of the user) and sets the core size limit to 0, so that a child started later
// inherits the limit too. True when both took effect.
bool ForbidCoreDumps() noexcept;

}  // namespace sc::sfx
