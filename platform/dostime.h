#pragma once
// Conversions between calendar time (UTC seconds since 1970), DOS date/time words and Windows
// FILETIME values. Pure arithmetic: no time zone, no locale, no C library time functions.
#include <cstdint>
#include <ctime>

namespace sc {

// FAT layout. date: year-1980 in bits 9-15, month 5-8, day 0-4; time: hours 11-15,
// minutes 5-10, seconds/2 0-4.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Earliest and latest moments a DOS stamp can hold: 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
inline constexpr std::time_t kDosTimeMin = 315532800;
inline constexpr std::time_t kDosTimeMax = 4354819198;

// Odd seconds are rounded down. Times before 1980 become 1980-01-01 00:00:00 and times after the
// end of 2107 become 2107-12-31 23:59:58 (clamped, never a failure).
[[nodiscard]] DosDateTime DosFromUnix(std::time_t t) noexcept;

// False (and *t untouched) when the words name no calendar moment: month 0 or above 12, day 0 or
// past the month's end, hour above 23, minute above 59, seconds/2 above 29.
[[nodiscard]] bool UnixFromDos(std::uint16_t date, std::uint16_t time, std::time_t* t) noexcept;

// FILETIME: 100 ns intervals since 1601-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// Moments before 1601 give 0; moments past the 64-bit range give UINT64_MAX.
[[nodiscard]] std::uint64_t FileTimeFromUnix(std::time_t t) noexcept;
[[nodiscard]] std::uint64_t FileTimeFromTimespec(const timespec& ts) noexcept;
// Whole seconds are rounded down (towards the past).
[[nodiscard]] std::time_t UnixFromFileTime(std::uint64_t ft) noexcept;
[[nodiscard]] timespec TimespecFromFileTime(std::uint64_t ft) noexcept;

}  // namespace sc
