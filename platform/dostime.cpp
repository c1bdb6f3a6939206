#include "platform/dostime.h"

#include <cstdint>

namespace sc {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kTicksPerSecond = 10000000;           // FILETIME ticks are 100 ns
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Proleptic Gregorian calendar, days relative to 1970-01-01 (valid far beyond our range).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil CivilFromDays(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

static_assert(DaysFromCivil(1980, 1, 1) * kSecondsPerDay == kDosTimeMin);
static_assert(DaysFromCivil(2107, 12, 31) * kSecondsPerDay + 86398 == kDosTimeMax);

constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) noexcept {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Floor division for a positive divisor.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

}  // namespace

DosDateTime DosFromUnix(std::time_t t) noexcept {
    std::int64_t s = t;
    if (s < kDosTimeMin) s = kDosTimeMin;
    if (s > kDosTimeMax) s = kDosTimeMax;
    const std::int64_t days = s / kSecondsPerDay;
    const auto secs = static_cast<unsigned>(s % kSecondsPerDay);
    const Civil c = CivilFromDays(days);
    DosDateTime out;
    out.date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    out.time = static_cast<std::uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) |
                                          ((secs % 60) / 2));
    return out;
}

bool UnixFromDos(std::uint16_t date, std::uint16_t time, std::time_t* t) noexcept {
    const std::int64_t year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned day = date & 0x1F;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3F;
    const unsigned second = (time & 0x1F) * 2;
    if (t == nullptr || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 58) {
        return false;
    }
    *t = static_cast<std::time_t>(DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                                  minute * 60 + second);
    return true;
}

std::uint64_t FileTimeFromTimespec(const timespec& ts) noexcept {
    // Normalise so that 0 <= nsec < 1e9 even for odd inputs.
    std::int64_t sec = ts.tv_sec;
    std::int64_t nsec = ts.tv_nsec;
    const std::int64_t carry = FloorDiv(nsec, 1000000000);
    nsec -= carry * 1000000000;
    if (sec < -kFileTimeEpochSeconds - carry) return 0;
    if (sec > INT64_MAX - kFileTimeEpochSeconds - carry) return UINT64_MAX;
    sec += carry;
    const auto since1601 = static_cast<std::uint64_t>(sec + kFileTimeEpochSeconds);
    constexpr std::uint64_t kMaxSeconds = UINT64_MAX / kTicksPerSecond;
    if (since1601 > kMaxSeconds) return UINT64_MAX;
    const std::uint64_t ticks = since1601 * kTicksPerSecond;
    const auto frac = static_cast<std::uint64_t>(nsec / 100);
    return ticks > UINT64_MAX - frac ? UINT64_MAX : ticks + frac;
}

std::uint64_t FileTimeFromUnix(std::time_t t) noexcept {
    return FileTimeFromTimespec(timespec{t, 0});
}

timespec TimespecFromFileTime(std::uint64_t ft) noexcept {
    const std::uint64_t secs = ft / kTicksPerSecond;
    timespec ts{};
    ts.tv_sec = static_cast<std::time_t>(static_cast<std::int64_t>(secs) - kFileTimeEpochSeconds);
    ts.tv_nsec = static_cast<long>((ft % kTicksPerSecond) * 100);
    return ts;
}

std::time_t UnixFromFileTime(std::uint64_t ft) noexcept {
    return TimespecFromFileTime(ft).tv_sec;
}

}  // namespace sc
