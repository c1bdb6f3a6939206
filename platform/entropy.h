#pragma once
// Raw entropy and clocks that seed and stir the random generator.
#include <cstdint>
#include <span>

#include "platform/status.h"

namespace sc::entropy {

// Fills all 312 bytes from the kernel's random generator. Returns DTWERR_NOT_INITIALISED when
// the kernel cannot supply them; `out` is then zeroed. Does not write to the error log.
[[nodiscard]] sc::Status SystemSnapshot(std::span<std::uint8_t, 312> out);

// Monotonic clock in nanoseconds.
std::uint64_t PerformanceCounter() noexcept;

}  // namespace sc::entropy
