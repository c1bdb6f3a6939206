#include "platform/entropy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace sc::entropy {
namespace {

TEST(Entropy, SnapshotsAreFullAndDiffer) {
    std::array<std::uint8_t, 312> a{}, b{};
    ASSERT_EQ(SystemSnapshot(a), DTWERR_OK);
    ASSERT_EQ(SystemSnapshot(b), DTWERR_OK);
    EXPECT_NE(a, b);
    // Filled to the end, not just a prefix: a zero 40-byte tail has chance 2^-320.
    EXPECT_TRUE(std::any_of(a.end() - 40, a.end(), [](std::uint8_t v) { return v != 0; }));
    // Close to uniform: 312 random bytes show far more than 100 distinct values.
    EXPECT_GT(std::set<std::uint8_t>(a.begin(), a.end()).size(), 100u);
}

TEST(Entropy, CountersAreMonotonicAndAdvance) {
    std::uint64_t prevNs = PerformanceCounter();
    std::set<std::uint8_t> lowBytes;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = PerformanceCounter();
        EXPECT_GE(now, prevNs);
        lowBytes.insert(static_cast<std::uint8_t>(now));
        prevNs = now;
    }
    // The lowest byte is what the pool samples; it must move between reads.
    EXPECT_GT(lowBytes.size(), 10u);
}

}  // namespace
}  // namespace sc::entropy
