#pragma once
// A seam for crash-consistency tests: every call that changes a file on disk (write, truncate,
// copy, rename, unlink, sync) first passes Mutation(). Nothing happens unless a test program
// has armed it; production code never calls Arm().
#include <cstdint>

namespace sc::fault {

enum class Kind {
    kNone,
    kKill,     // the process is killed with SIGKILL just before the n-th mutation
    kNoSpace,  // the n-th mutation and every later data-growing one fail with ENOSPC
};

// What a mutation point is about to do.
enum class Op { kWrite, kTruncate, kCopy, kRename, kUnlink, kSync };

// Arms the seam: `nth` counts mutations from 1 after this call. Kind::kNone disarms.
void Arm(std::uint64_t nth, Kind kind) noexcept;

// Mutations counted since the last Arm() (or since the start of the process).
[[nodiscard]] std::uint64_t MutationCount() noexcept;

// Called by the file layer before each mutation. Returns true when the mutation must fail with
// ENOSPC (errno is then set); kills the process for kKill. Thread-safe.
[[nodiscard]] bool Mutation(Op op) noexcept;

}  // namespace sc::fault
