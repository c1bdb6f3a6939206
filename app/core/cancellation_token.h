#pragma once
// A request to stop a running operation. Any thread may set it (a Cancel button, a D-Bus call,
// a signal handler's flag turned into a call); the thread doing the work polls it between steps.
// Setting it is final: a token serves one operation.
#include <atomic>

namespace sc::app {

class CancellationToken {
  public:
    CancellationToken() = default;
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    // Thread-safe and lock-free; calling it again changes nothing.
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    // Cheap enough to ask at every progress report.
    [[nodiscard]] bool Cancelled() const noexcept {
        return cancelled_.load(std::memory_order_relaxed);
    }

  private:
    // Relaxed: the flag orders nothing else; the work only has to see it eventually.
    std::atomic<bool> cancelled_{false};
};

}  // namespace sc::app
