// The warm-up of the first request on a thread of its own. The generator's state is
// process-wide: each test holds whether it runs alone or after those written before it.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "crypto/random.h"
#include "crypto/random_internal.h"

namespace sc {
namespace {

using Block = std::array<std::uint8_t, 16>;

class SrndBackgroundWarmup : public testing::Test {
  protected:
    static void SetUpTestSuite() { srnd::SetWarmupSeconds(1); }
};

// Cut short, the warm-up leaves the generator cold: the first request still runs a whole one
// instead of handing out bytes of a half-stirred pool.
TEST_F(SrndBackgroundWarmup, AbandonedWarmupLeavesTheFirstRequestToWarmUp) {
    ASSERT_FALSE(random_detail::WarmedUp());
    { srnd::BackgroundWarmup warmup; }
    EXPECT_FALSE(random_detail::WarmedUp());
}

// Requests from several threads while the warm-up runs: they wait for it, the first bytes
// handed out come from a pool stirred at least the warm-up's 100 steps, and all differ.
TEST_F(SrndBackgroundWarmup, RequestsWaitForTheWarmupAndDiffer) {
    srnd::BackgroundWarmup warmup;
    constexpr int kThreads = 4;
    constexpr int kEach = 8;
    std::vector<std::vector<Block>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Block b{};
                if (srnd::Generate(b) != DTWERR_OK) return;
                got[t].push_back(b);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<Block> distinct;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), static_cast<std::size_t>(kEach)) << t;
        distinct.insert(got[t].begin(), got[t].end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_GE(random_detail::StepsAtFirstOutput(), 100u);
}

// Once warm, a new background warm-up does nothing and requests go on.
TEST_F(SrndBackgroundWarmup, NothingStartsWhenAlreadyWarm) {
    Block first{};
    ASSERT_EQ(srnd::Generate(first), DTWERR_OK);
    ASSERT_TRUE(random_detail::WarmedUp());
    srnd::BackgroundWarmup again;
    Block second{};
    ASSERT_EQ(srnd::Generate(second), DTWERR_OK);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace sc
