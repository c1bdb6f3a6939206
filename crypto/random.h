#pragma once
// Random bytes for keys, IVs, salts and names (sc::srnd), and the small alternating-step
// generator that srnd reseeds on every step (sc::lrnd).
//
// The log records of these modules name their functions "Generate", "GenerateWNTIV",
// "OneStep" (module "SRND") and "_Init", "_Get" (module "LRND"); in C++ the latter two are
// lrnd::Init and lrnd::Get because identifiers starting with an underscore and a capital are
// reserved.
//
// All state is process-wide. Every function here takes one process-wide lock, so calls from
// several threads are serialised.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "platform/status.h"

namespace sc::srnd {

inline constexpr std::size_t MAX_REQUEST = 128;
inline constexpr std::size_t POOL_SIZE = 1024;

// n <= 128 random bytes into out. 0; -30057 for n > 128 (or a null out with n > 0), nothing
// written; otherwise the first failure of the refresh. The first call of a process runs the
// warm-up: at least 100 steps and at least the warm-up duration.
[[nodiscard]] Status Generate(std::uint8_t* out, std::size_t n);
[[nodiscard]] inline Status Generate(std::span<std::uint8_t> out) {
    return Generate(out.data(), out.size());
}

// Mixes seed into the pool, refreshes the pool (warm-up on the first call, else one step) and
// copies the whole pool into seed. 0; -30057 unless length is 1024.
[[nodiscard]] Status GenerateWNTIV(std::uint8_t* seed, std::size_t length);
// Twin for the other system family; never used on this platform, kept for its argument check.
[[nodiscard]] Status GenerateW95IV(std::uint8_t* seed, std::size_t length);

// One refresh step of the pool (length 1024) at the pool's write position. Failures are logged,
// not returned.
void OneStep(std::uint8_t* pool, std::size_t length);

// Warm-up duration of the first request; 0 means 5 seconds.
void SetWarmupSeconds(unsigned seconds);

// The warm-up of the first request, run on a thread of its own so that work which needs no
// random bytes overlaps it; the first request then waits only for what is left of it (it holds
// the generator's lock meanwhile). Its output is that of a first request made after the
// warm-up: nothing is handed out before the warm-up has run whole. Nothing starts when the
// warm-up has already run. The warm-up duration must be set before.
class BackgroundWarmup {
  public:
    BackgroundWarmup();
    // Abandons a warm-up still running (the first request then runs a whole one itself) and
    // waits for its thread.
    ~BackgroundWarmup();
    BackgroundWarmup(const BackgroundWarmup&) = delete;
    BackgroundWarmup& operator=(const BackgroundWarmup&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sc::srnd

namespace sc::lrnd {

// Seeds the three registers from seed bytes mixed with counter-seeded draws, then discards 256
// bytes. 0; -30067 for no seed / length 0 or a register that came out all zero (the generator's
// initialised state is then left as it was).
[[nodiscard]] Status Init(const std::uint8_t* seed, std::size_t length);

// n bytes of output. 0; -30070 before the first successful Init; -30067 for no buffer / n 0.
[[nodiscard]] Status Get(std::uint8_t* out, std::size_t n);

}  // namespace sc::lrnd
