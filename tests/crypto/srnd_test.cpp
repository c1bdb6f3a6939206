// The first request of the process runs the warm-up (about one second with the setting below).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/random.h"
#include "tests/common/log_capture.h"

namespace sc {
namespace {

using Buffer = std::vector<std::uint8_t>;

class SrndTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { srnd::SetWarmupSeconds(1); }

    test::LogCapture log_;
};

TEST_F(SrndTest, GenerateLengthsAndRecords) {
    Buffer out(130, 0xAB);
    EXPECT_EQ(srnd::Generate(out.data(), 129), DTWERR_BUFFER_SIZE);
    EXPECT_EQ(out, Buffer(130, 0xAB));
    EXPECT_EQ(srnd::Generate(nullptr, 16), DTWERR_BUFFER_SIZE);
    const std::string log = log_.Take();
    EXPECT_NE(log.find("E: FFFF8A97 L: 0135 M: SRND F: Generate\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("|invalid length of buffer "), std::string::npos) << log;

    EXPECT_EQ(srnd::Generate(out.data(), 0), 0);
    EXPECT_EQ(out, Buffer(130, 0xAB));
    EXPECT_EQ(srnd::Generate(nullptr, 0), 0);

    // 128 bytes are eight digests; each must have been written, and nothing after them.
    ASSERT_EQ(srnd::Generate(out.data(), 128), 0);
    for (int block = 0; block < 8; ++block) {
        EXPECT_NE(Buffer(out.begin() + 16 * block, out.begin() + 16 * (block + 1)),
                  Buffer(16, 0xAB))
            << block;
    }
    EXPECT_EQ(out[128], 0xAB);

    std::fill(out.begin(), out.end(), 0xAB);
    ASSERT_EQ(srnd::Generate(out.data(), 26), 0);
    EXPECT_NE(Buffer(out.begin() + 16, out.begin() + 26), Buffer(10, 0xAB));
    EXPECT_EQ(Buffer(out.begin() + 26, out.end()), Buffer(104, 0xAB));
    EXPECT_EQ(log_.Take(), "");  // successful requests log nothing
}

TEST_F(SrndTest, ConsecutiveRequestsDiffer) {
    std::set<Buffer> seen;
    for (int i = 0; i < 20; ++i) {
        Buffer out(32);
        ASSERT_EQ(srnd::Generate(out), 0);
        EXPECT_TRUE(seen.insert(out).second) << "repeated output at request " << i;
    }
}

TEST_F(SrndTest, RefreshTakesOnlyWholePools) {
    Buffer seed(1024, 0x5C);
    EXPECT_EQ(srnd::GenerateWNTIV(seed.data(), 1023), DTWERR_BUFFER_SIZE);
    EXPECT_EQ(srnd::GenerateW95IV(seed.data(), 1000), DTWERR_BUFFER_SIZE);
    EXPECT_EQ(seed, Buffer(1024, 0x5C));
    const std::string log = log_.Take();
    EXPECT_NE(log.find("E: FFFF8A97 L: 0211 M: SRND F: GenerateWNTIV\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("E: FFFF8A97 L: 0196 M: SRND F: GenerateW95IV\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("|the seedlength is invalid "), std::string::npos) << log;

    // A refresh hands back the whole pool, which moves on with every refresh.
    ASSERT_EQ(srnd::GenerateWNTIV(seed.data(), seed.size()), 0);
    Buffer again(1024, 0x5C);
    ASSERT_EQ(srnd::GenerateWNTIV(again.data(), again.size()), 0);
    EXPECT_NE(seed, again);
}

// One step writes 78 samples, a 16-byte digest and 16 bytes of time, draw and counter at the
// write position, and leaves the rest of the pool alone.
TEST_F(SrndTest, OneStepStirsOneWindowOfThePool) {
    Buffer pool(1024, 0);
    srnd::OneStep(pool.data(), 1000);
    EXPECT_EQ(pool, Buffer(1024, 0));

    srnd::OneStep(pool.data(), pool.size());
    std::size_t changed = 0, first = pool.size(), last = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (pool[i] != 0) {
            ++changed;
            first = std::min(first, i);
            last = i;
        }
    }
    EXPECT_GT(changed, 60u);
    EXPECT_LE(changed, 110u);
    // One window of 110 bytes, possibly wrapping around the end of the pool.
    const bool contiguous = last - first < 110;
    const bool wrapped = first < 110 && last >= pool.size() - 110;
    EXPECT_TRUE(contiguous || wrapped) << first << ".." << last;
}

TEST_F(SrndTest, RequestsFromTwoThreadsAreSerialised) {
    std::vector<Buffer> results[2];
    auto work = [](std::vector<Buffer>& out) {
        for (int i = 0; i < 30; ++i) {
            Buffer b(16);
            if (srnd::Generate(b) == 0) out.push_back(b);
        }
    };
    std::thread a(work, std::ref(results[0]));
    std::thread b(work, std::ref(results[1]));
    a.join();
    b.join();
    std::set<Buffer> all(results[0].begin(), results[0].end());
    all.insert(results[1].begin(), results[1].end());
    EXPECT_EQ(results[0].size() + results[1].size(), 60u);
    EXPECT_EQ(all.size(), 60u);
}

}  // namespace
}  // namespace sc
