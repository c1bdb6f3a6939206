#include "platform/entropy.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace sc::entropy {

sc::Status SystemSnapshot(std::span<std::uint8_t, 312> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::memset(out.data(), 0, out.size());
            return sc::DTWERR_NOT_INITIALISED;
        }
        done += static_cast<std::size_t>(n);
    }
    return sc::DTWERR_OK;
}

std::uint64_t PerformanceCounter() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace sc::entropy
