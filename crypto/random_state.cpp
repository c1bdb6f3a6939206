#include "crypto/random_internal.h"

namespace sc::random_detail {
namespace {

std::mutex gStateMutex;
std::uint32_t gRandState = 1;  // as after srand(1)

}  // namespace

std::mutex& StateMutex() noexcept {
    return gStateMutex;
}

void Srand(std::uint32_t seed) noexcept {
    gRandState = seed;
}

int Rand() noexcept {
    gRandState = gRandState * 214013u + 2531011u;
    return static_cast<int>((gRandState >> 16) & kRandMax);
}

}  // namespace sc::random_detail
