// The generator's state is process-wide; the first test here runs before any seeding.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "tests/common/log_capture.h"

namespace sc {
namespace {

using Buffer = std::vector<std::uint8_t>;

class LrndTest : public testing::Test {
  protected:
    std::string TakeLog() { return log_.Take(); }

    test::LogCapture log_;
};

// A seed of 0x8000 bytes (so that the index draw rand() % length is the draw itself) that makes
// register `reg` (1..3) come out all zero for the given counter readings: the draws of the seeding
// are replayed and the seed bytes they pick are set to the xor draws that follow them.
constexpr std::size_t kCraftedLength = 0x8000;
std::optional<Buffer> ZeroingSeed(int reg, std::uint64_t first, std::uint64_t second) {
    Buffer seed(kCraftedLength, 0xA5);
    random_detail::Srand(static_cast<std::uint32_t>(first));
    for (std::uint64_t k = 0; k < (second & 0x7F); ++k) (void)random_detail::Rand();
    const int wordsBefore[] = {0, 0, 1, 3};
    const int words[] = {0, 1, 2, 2};
    for (int b = 0; b < 4 * wordsBefore[reg]; ++b) {
        (void)random_detail::Rand();
        (void)random_detail::Rand();
    }
    std::map<std::size_t, std::uint8_t> forced;
    for (int b = 0; b < 4 * words[reg]; ++b) {
        const auto index = static_cast<std::size_t>(random_detail::Rand()) % kCraftedLength;
        const auto value = static_cast<std::uint8_t>(random_detail::Rand() & 0xFF);
        auto [it, added] = forced.emplace(index, value);
        if (!added && it->second != value) return std::nullopt;
    }
    for (auto [index, value] : forced) seed[index] = value;
    return seed;
}

Buffer Take(std::size_t n) {
    Buffer out(n);
    EXPECT_EQ(lrnd::Get(out.data(), out.size()), 0);
    return out;
}

TEST_F(LrndTest, UnseededGeneratorRefusesAndZeroRegisterKeepsItUnseeded) {
    ::unsetenv("ERRLVEL");
    ASSERT_FALSE(lrnd::detail::Initialised());
    std::uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(lrnd::Get(out, sizeof out), DTWERR_NOT_INITIALISED);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(TakeLog(), "");  // a level-2 record, not in the default mask

    ::setenv("ERRLVEL", "2", 1);
    EXPECT_EQ(lrnd::Get(out, sizeof out), DTWERR_NOT_INITIALISED);
    ::unsetenv("ERRLVEL");
    const std::string log = TakeLog();
    EXPECT_EQ(log.substr(0, 3), "02 ");
    EXPECT_NE(log.find("E: FFFF8A8A L: 0001 M: LRND F: _Get\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("|fAlreadyInit == FALSE "), std::string::npos) << log;

    const std::optional<Buffer> seed = ZeroingSeed(2, 1000, 7);
    ASSERT_TRUE(seed);
    EXPECT_EQ(lrnd::detail::InitWithCounters(seed->data(), seed->size(), 1000, 7),
              DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(lrnd::detail::Initialised());
    EXPECT_EQ(lrnd::Get(out, sizeof out), DTWERR_NOT_INITIALISED);
}

TEST_F(LrndTest, ArgumentErrorsAreLogged) {
    const std::uint8_t seed[4] = {1, 2, 3, 4};
    EXPECT_EQ(lrnd::Init(nullptr, 4), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(lrnd::Init(seed, 0), DTWERR_ILLEGAL_ARGUMENT);
    std::string log = TakeLog();
    EXPECT_NE(log.find("E: FFFF8A8D L: 0002 M: LRND F: _Init\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("|pabSeed == NULL || ulSeedLength == 0 "), std::string::npos) << log;

    ASSERT_EQ(lrnd::Init(seed, sizeof seed), 0);
    EXPECT_TRUE(lrnd::detail::Initialised());
    std::uint8_t out[4];
    EXPECT_EQ(lrnd::Get(nullptr, 4), DTWERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(lrnd::Get(out, 0), DTWERR_ILLEGAL_ARGUMENT);
    log = TakeLog();
    EXPECT_NE(log.find("E: FFFF8A8D L: 0002 M: LRND F: _Get\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("|pabRand == NULL || ulRandLength == 0 "), std::string::npos) << log;
}

// A reseed that yields an all-zero register fails with its own record and leaves the running
// generator exactly as it was.
TEST_F(LrndTest, ZeroRegisterIsRejectedAndStateKept) {
    const Buffer good = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(lrnd::detail::InitWithCounters(good.data(), good.size(), 111, 222), 0);
    const Buffer expected = Take(32);

    struct Case {
        int reg;
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {1, "L: 0003", "|Init von LSFR1 == 0x0, 0x0, ...0x0 "},
        {2, "L: 0004", "|Init von LSFR2 == 0x0, 0x0, ...0x0 "},
        {3, "L: 0005", "|Init von LSFR3 == 0x0, 0x0, ...0x0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        const std::uint64_t first = 5000 + 17 * c.reg, second = 40 + c.reg;
        const std::optional<Buffer> seed = ZeroingSeed(c.reg, first, second);
        ASSERT_TRUE(seed);
        ASSERT_EQ(lrnd::detail::InitWithCounters(good.data(), good.size(), 111, 222), 0);
        TakeLog();
        EXPECT_EQ(lrnd::detail::InitWithCounters(seed->data(), seed->size(), first, second),
                  DTWERR_ILLEGAL_ARGUMENT);
        const std::string log = TakeLog();
        EXPECT_NE(log.find(std::string("E: FFFF8A8D ") + c.line + " M: LRND F: _Init\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_TRUE(lrnd::detail::Initialised());
        EXPECT_EQ(Take(32), expected);
    }
}

TEST_F(LrndTest, OutputDependsOnSeedAndIsBalanced) {
    const Buffer a = {1, 2, 3, 4, 5, 6, 7, 8};
    const Buffer b = {1, 2, 3, 4, 5, 6, 7, 9};
    ASSERT_EQ(lrnd::detail::InitWithCounters(a.data(), a.size(), 77, 5), 0);
    const Buffer first = Take(4096);
    ASSERT_EQ(lrnd::detail::InitWithCounters(a.data(), a.size(), 77, 5), 0);
    EXPECT_EQ(Take(4096), first);
    ASSERT_EQ(lrnd::detail::InitWithCounters(b.data(), b.size(), 77, 5), 0);
    EXPECT_NE(Take(4096), first);

    std::size_t ones = 0;
    for (std::uint8_t byte : first) ones += static_cast<std::size_t>(std::popcount(byte));
    const std::size_t bits = 8 * first.size();
    EXPECT_GT(ones, bits * 45 / 100);
    EXPECT_LT(ones, bits * 55 / 100);
}

TEST(LrndStepTest, RegisterSteps) {
    struct Step1 {
        std::uint32_t before, after;
        int out;
    };
    const Step1 steps1[] = {{0x44, 0x22, 0}, {0x40, 0x60, 0},  {0x05, 0x42, 1},
                            {0x7F, 0x3F, 1}, {0x180, 0x00, 0}, {0x184, 0xC2, 0}};
    for (const auto& s : steps1) {
        std::uint32_t w = s.before;
        EXPECT_EQ(lrnd::detail::StepLsfr1(w), s.out) << std::hex << s.before;
        EXPECT_EQ(w, s.after) << std::hex << s.before;
    }

    struct Step2 {
        std::uint32_t w0, w1, afterW0, afterW1;
        int out;
    };
    // Feedback taps 63, 3, 2, 0 enter at bit 63; bit 32 moves to bit 31.
    const Step2 steps2[] = {{0, 1, 0x80000000, 0, 1},
                            {1, 0, 0, 0x80000000, 0},
                            {0, 0xC, 0, 0x6, 0},
                            {0, 0x4, 0x80000000, 0x2, 0},
                            {0x80000000, 0x1, 0x40000000, 0, 1}};
    for (const auto& s : steps2) {
        std::uint32_t w0 = s.w0, w1 = s.w1;
        EXPECT_EQ(lrnd::detail::StepLsfr2(w0, w1), s.out);
        EXPECT_EQ(w0, s.afterW0) << std::hex << s.w0 << ":" << s.w1;
        EXPECT_EQ(w1, s.afterW1) << std::hex << s.w0 << ":" << s.w1;
    }

    // Feedback taps 59, 0 enter at bit 59; bits above it shift down until a step with feedback 0.
    const Step2 steps3[] = {{0x08000000, 0, 0x0C000000, 0, 0}, {0, 1, 0x08000000, 0, 1},
                            {0x08000000, 1, 0x04000000, 0, 1}, {0xF0000000, 0, 0, 0, 0},
                            {0xF8000000, 0, 0x7C000000, 0, 0}, {0, 0x2, 0, 0x1, 0}};
    for (const auto& s : steps3) {
        std::uint32_t w0 = s.w0, w1 = s.w1;
        EXPECT_EQ(lrnd::detail::StepLsfr3(w0, w1), s.out);
        EXPECT_EQ(w0, s.afterW0) << std::hex << s.w0 << ":" << s.w1;
        EXPECT_EQ(w1, s.afterW1) << std::hex << s.w0 << ":" << s.w1;
    }
}

}  // namespace
}  // namespace sc
