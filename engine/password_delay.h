#pragma once
// Wrong-password delay and the minimum password length policy.
//
// Every wrong password is recorded per archive in the current user's hive, key
// SOFTWARE\Dravens\IVSC, as a 36-byte binary value named after the archive (its path as given,
// cut to 99 characters):
//   0  "LRU0"
//   4  u32 time of the last failure (seconds since 1970)
//   8  u32 number of failures
//   12 u32 delay pending: 1 after a failure, 0 once the wait has been served
//   16 20 zero bytes
// all little-endian. At most 10 such records exist: before a record for a new archive is
// written, the one with the oldest failure time goes when 10 or more are present.
// The wait grows with the count: 0 or 1 -> 2 s, 2 -> 5 s, 3 -> 10 s, 4 and more -> 20 s.
// A wait cut short by ending the process stays pending and is served at the next attempt.
//
// Hive failures are silent: an unreadable record counts as absent, an unwritable one is lost,
// and the delay is still returned.
//
// Callers: after a right password, DelayServePending, then DelayRemove; after a wrong one,
// DelayServeFailure. The pending mark is cleared only after the wait has been served.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sc {

inline constexpr char kDelayKeyPath[] = "SOFTWARE\\Dravens\\IVSC";
inline constexpr char kPasswordLengthMinName[] = "PasswordLengthMin";
inline constexpr std::size_t kDelayRecordSize = 36;
inline constexpr std::size_t kDelayNameMaxChars = 99;
inline constexpr std::size_t kDelayRecordLimit = 10;
inline constexpr std::size_t kDelayTextMaxChars = 200;

struct DelayRecord {
    std::uint32_t time = 0;
    std::uint32_t count = 0;
    std::uint32_t pending = 0;
};

[[nodiscard]] std::array<std::uint8_t, kDelayRecordSize> PackDelayRecord(const DelayRecord& r);
// Only a value of exactly 36 bytes that starts with "LRU0" is a record.
[[nodiscard]] std::optional<DelayRecord> UnpackDelayRecord(std::span<const std::uint8_t> bytes);

// Seconds to wait after `count` failures.
[[nodiscard]] constexpr int DelaySecondsForCount(std::uint32_t count) {
    constexpr std::array<int, 5> kTable{2, 2, 5, 10, 20};
    return kTable[count < kTable.size() ? count : kTable.size() - 1];
}

// The value name for an archive: the name as given, cut to 99 characters. The hive keeps only
// UTF-8 names without control characters, so a name that is not valid UTF-8 is read as
// Windows-1252 and control characters become their Unicode pictures (U+2400 + c, U+2421);
// the cut counts characters, never splitting one.
[[nodiscard]] std::string DelayValueName(std::string_view archive);

// Counts one more failure (a new record starts at 1), stamps it now, marks the delay pending
// and returns the delay in seconds for the new count.
int DelayRegisterFailure(std::string_view archive);
// The delay for the stored count when a record exists and its delay is pending, else 0.
[[nodiscard]] int DelayQuery(std::string_view archive);
// Marks the delay as served; true when a record existed and was written back.
bool DelayClear(std::string_view archive);
// Deletes the record; true when one was deleted.
bool DelayRemove(std::string_view archive);

// True when no minimum is set (policy PasswordLengthMin under the local machine's
// SOFTWARE\Dravens\IVSC, absent or 0) or the password has at least that many bytes.
// The policy is read once per process.
[[nodiscard]] bool CheckPasswordLength(std::string_view password);

// Serving a wait is the user interface's business; this is the interface it plugs in.
// `text` is the caller's text (at most 200 characters are shown). Returns when the time is over;
// there is no way to end it early.
using DelayWaiter = void (*)(int seconds, std::string_view text, void* context);

// Monotonic milliseconds and sleeping, replaceable so waits can be checked without waiting.
struct DelayClock {
    std::uint64_t (*nowMs)(void* context) = nullptr;
    void (*sleepMs)(std::uint32_t ms, void* context) = nullptr;
    void* context = nullptr;
};
[[nodiscard]] DelayClock SystemDelayClock();

// Headless wait: sleeps `seconds`; when standard error is a terminal it shows the text and the
// remaining seconds on one line, updated once per second, and clears the line at the end.
void DelayWaitHeadless(int seconds, std::string_view text);
// The same with an explicit clock; the countdown line goes to `display` (nullptr: nothing shown).
void DelayWaitHeadless(int seconds, std::string_view text, const DelayClock& clock,
                       std::FILE* display);
// DelayWaitHeadless as a DelayWaiter (the context is unused).
void DelayWaitHeadlessWaiter(int seconds, std::string_view text, void* context);

// `waiter` nullptr serves the wait with DelayWaitHeadless.
// After a right password: a pending delay is served with `text`, then marked as served.
// Returns the seconds waited (0 when nothing was pending). The record is left in place; the
// caller removes it with DelayRemove.
int DelayServePending(std::string_view archive, std::string_view text, DelayWaiter waiter,
                      void* context);
// After a wrong password: registers the failure, serves its delay with `text`, marks it served.
// Returns the seconds waited.
int DelayServeFailure(std::string_view archive, std::string_view text, DelayWaiter waiter,
                      void* context);

}  // namespace sc
