#include "platform/dostime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace sc {
namespace {

constexpr std::uint16_t Date(int y, int m, int d) {
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
constexpr std::uint16_t Time(int h, int mi, int s) {
    return static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2));
}

TEST(DosTimeTest, KnownMomentsBothWays) {
    struct Case {
        std::time_t t;
        std::uint16_t date;
        std::uint16_t time;
    };
    const Case cases[] = {
        {315532800, 0x0021, 0x0000},                       // 1980-01-01 00:00:00
        {951827696, Date(2000, 2, 29), Time(12, 34, 56)},  // leap day
        {1000000000, Date(2001, 9, 9), Time(1, 46, 40)},
        {4354819198, 0xFF9F, 0xBF7D},                       // 2107-12-31 23:59:58
        {4107542398, Date(2100, 2, 28), Time(23, 59, 58)},  // 2100 is no leap year
    };
    for (const Case& c : cases) {
        const DosDateTime dos = DosFromUnix(c.t);
        EXPECT_EQ(dos.date, c.date) << c.t;
        EXPECT_EQ(dos.time, c.time) << c.t;
        std::time_t back = 0;
        ASSERT_TRUE(UnixFromDos(c.date, c.time, &back)) << c.t;
        EXPECT_EQ(back, c.t);
    }
}

TEST(DosTimeTest, AgreesWithGmtimeAndRoundTripsToTwoSeconds) {
    // An independent oracle over the whole range, odd seconds included.
    for (std::time_t t = kDosTimeMin; t <= kDosTimeMax; t += 7777777) {
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        const DosDateTime dos = DosFromUnix(t);
        EXPECT_EQ(dos.date, Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) << t;
        EXPECT_EQ(dos.time, Time(tm.tm_hour, tm.tm_min, tm.tm_sec)) << t;
        std::time_t back = 0;
        ASSERT_TRUE(UnixFromDos(dos.date, dos.time, &back));
        EXPECT_EQ(back, t - t % 2) << t;
    }
}

TEST(DosTimeTest, OutOfRangeTimesAreClamped) {
    const DosDateTime min = DosFromUnix(kDosTimeMin);
    const DosDateTime max = DosFromUnix(kDosTimeMax);
    for (std::time_t t :
         {std::time_t{0}, std::time_t{-1}, kDosTimeMin - 1, std::time_t{INT64_MIN}}) {
        EXPECT_EQ(DosFromUnix(t).date, min.date) << t;
        EXPECT_EQ(DosFromUnix(t).time, min.time) << t;
    }
    for (std::time_t t : {kDosTimeMax + 1, kDosTimeMax + 86400 * 400, std::time_t{INT64_MAX}}) {
        EXPECT_EQ(DosFromUnix(t).date, max.date) << t;
        EXPECT_EQ(DosFromUnix(t).time, max.time) << t;
    }
}

TEST(DosTimeTest, InvalidWordsAreRefused) {
    struct Case {
        std::uint16_t date;
        std::uint16_t time;
    };
    const Case cases[] = {
        {0, 0},                              // month 0, day 0
        {Date(2000, 13, 1), 0},              // month 13
        {Date(2000, 1, 0), 0},               // day 0
        {Date(2000, 4, 31), 0},              // April has 30 days
        {Date(2001, 2, 29), 0},              // no leap year
        {Date(2000, 1, 1), Time(24, 0, 0)},  // hour 24
        {Date(2000, 1, 1), Time(0, 60, 0)},  // minute 60
        {Date(2000, 1, 1), 30},              // seconds/2 = 30
    };
    for (const Case& c : cases) {
        std::time_t t = 12345;
        EXPECT_FALSE(UnixFromDos(c.date, c.time, &t)) << c.date << ' ' << c.time;
        EXPECT_EQ(t, 12345);
    }
    EXPECT_FALSE(UnixFromDos(Date(2000, 1, 1), 0, nullptr));
}

TEST(FileTimeTest, EpochsAndSubSecondPrecision) {
    EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000ULL);
    EXPECT_EQ(FileTimeFromUnix(-11644473600), 0u);
    EXPECT_EQ(FileTimeFromUnix(-11644473601), 0u) << "before 1601 clamps to 0";
    EXPECT_EQ(FileTimeFromUnix(INT64_MAX), UINT64_MAX);
    EXPECT_EQ(UnixFromFileTime(0), -11644473600);
    EXPECT_EQ(UnixFromFileTime(116444736000000000ULL), 0);

    const timespec ts{1000000000, 123456789};
    const std::uint64_t ft = FileTimeFromTimespec(ts);
    EXPECT_EQ(ft, 116444736000000000ULL + 1000000000ULL * 10000000ULL + 1234567ULL);
    const timespec back = TimespecFromFileTime(ft);
    EXPECT_EQ(back.tv_sec, 1000000000);
    EXPECT_EQ(back.tv_nsec, 123456700);
    EXPECT_EQ(UnixFromFileTime(ft), 1000000000);

    // Half a second before 1970, written with a negative second and positive nanoseconds, and
    // with an unnormalised nanosecond field.
    EXPECT_EQ(FileTimeFromTimespec(timespec{-1, 500000000}), 116444736000000000ULL - 5000000ULL);
    EXPECT_EQ(FileTimeFromTimespec(timespec{-2, 1500000000}), 116444736000000000ULL - 5000000ULL);
    const timespec neg = TimespecFromFileTime(116444736000000000ULL - 5000000ULL);
    EXPECT_EQ(neg.tv_sec, -1);
    EXPECT_EQ(neg.tv_nsec, 500000000);
}

}  // namespace
}  // namespace sc
