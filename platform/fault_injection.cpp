#include "platform/fault_injection.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sc::fault {
namespace {

std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_nth{0};
std::atomic<Kind> g_kind{Kind::kNone};

// Only operations that need new space can run out of it on a real full file system (our
// truncations only ever shorten).
bool CanRunOutOfSpace(Op op) noexcept {
    return op == Op::kWrite || op == Op::kCopy;
}

}  // namespace

void Arm(std::uint64_t nth, Kind kind) noexcept {
    g_count.store(0);
    g_nth.store(nth);
    g_kind.store(kind);
}

std::uint64_t MutationCount() noexcept {
    return g_count.load();
}

bool Mutation(Op op) noexcept {
    const std::uint64_t n = g_count.fetch_add(1) + 1;
    const Kind kind = g_kind.load(std::memory_order_relaxed);
    if (kind == Kind::kNone) return false;
    const std::uint64_t nth = g_nth.load();
    if (kind == Kind::kKill && n == nth) {
        (void)::kill(::getpid(), SIGKILL);
        for (;;) ::pause();
    }
    if (kind == Kind::kNoSpace && n >= nth && CanRunOutOfSpace(op)) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

}  // namespace sc::fault
