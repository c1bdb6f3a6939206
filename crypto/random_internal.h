#pragma once
// Internals shared by the two random generators, and the register steps exposed for tests.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/status.h"

namespace sc::random_detail {

// Guards all state of srnd and lrnd. The *Locked functions expect it to be held.
std::mutex& StateMutex() noexcept;

// Private generator with the interface of the C library's srand/rand (values 0..0x7FFF), so that
// seeding it here leaves the process-wide C library state alone.
inline constexpr int kRandMax = 0x7FFF;
void Srand(std::uint32_t seed) noexcept;
int Rand() noexcept;

// For tests: whether the warm-up of the first request has run whole, and how many refresh steps
// had been stirred into the pool when the first request copied it out (0: none yet).
bool WarmedUp();
std::size_t StepsAtFirstOutput();

}  // namespace sc::random_detail

namespace sc::lrnd::detail {

// Each step returns the register's old bit 0.
int StepLsfr1(std::uint32_t& word) noexcept;
int StepLsfr2(std::uint32_t& w0, std::uint32_t& w1) noexcept;
int StepLsfr3(std::uint32_t& w0, std::uint32_t& w1) noexcept;

Status InitLocked(const std::uint8_t* seed, std::size_t length);
// Init with the two counter readings given instead of read: the first seeds Srand, the low
// seven bits of the second count the discarded draws.
Status InitWithCounters(const std::uint8_t* seed, std::size_t length, std::uint64_t first,
                        std::uint64_t second);
Status GetLocked(std::uint8_t* out, std::size_t n);
bool Initialised() noexcept;

}  // namespace sc::lrnd::detail
