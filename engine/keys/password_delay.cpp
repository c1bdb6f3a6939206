#include "engine/password_delay.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

#include "engine/keys/password_delay_internal.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/registry.h"

namespace sc {
namespace {

using reg::Hive;

constexpr std::array<std::uint8_t, 4> kMagic{'L', 'R', 'U', '0'};

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `chars` characters of valid UTF-8 text.
std::string_view FirstChars(std::string_view utf8, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < utf8.size(); ++n) {
        if (n == chars) break;
        ++i;
        while (i < utf8.size() && IsContinuation(utf8[i])) ++i;
    }
    return utf8.substr(0, i);
}

void AppendControlPicture(std::string& out, unsigned char c) {
    const char32_t cp = c == 0x7F ? 0x2421 : 0x2400 + c;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::optional<DelayRecord> RecordOf(const reg::Value* v) {
    if (v == nullptr || v->type() != reg::kTypeBinary) return std::nullopt;
    return UnpackDelayRecord(v->data());
}

std::optional<DelayRecord> ReadRecord(const std::string& name) {
    const std::optional<reg::Value> v = reg::Read(Hive::CurrentUser, kDelayKeyPath, name);
    return v ? RecordOf(&*v) : std::nullopt;
}

reg::Value RecordValue(const DelayRecord& r) {
    const auto bytes = PackDelayRecord(r);
    return reg::Value::Binary(bytes);
}

// Makes room for one more record: at most 10 may exist, the oldest failures go first.
Status EnforceRecordLimit(reg::HiveStore& store) {
    for (;;) {
        std::size_t records = 0;
        std::string oldestName;
        std::uint32_t oldestTime = 0;
        for (const reg::NamedValue& nv : store.Values(kDelayKeyPath)) {
            const std::optional<DelayRecord> r = RecordOf(&nv.value);
            if (!r) continue;
            if (records == 0 || r->time < oldestTime) {
                oldestName = nv.name;
                oldestTime = r->time;
            }
            ++records;
        }
        if (records < kDelayRecordLimit) return DTWERR_OK;
        if (Status s = store.DeleteValue(kDelayKeyPath, oldestName); s != DTWERR_OK) return s;
    }
}

// -1: not read yet.
std::atomic<std::int64_t> g_passwordLengthMin{-1};

std::uint64_t SteadyNowMs(void*) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void SteadySleepMs(std::uint32_t ms, void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Serve(int seconds, std::string_view text, DelayWaiter waiter, void* context) {
    if (seconds <= 0) return;
    if (waiter != nullptr) {
        waiter(seconds, text, context);
    } else {
        DelayWaitHeadless(seconds, text);
    }
}

}  // namespace

std::array<std::uint8_t, kDelayRecordSize> PackDelayRecord(const DelayRecord& r) {
    std::array<std::uint8_t, kDelayRecordSize> out{};
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    StoreLe32(&out[4], r.time);
    StoreLe32(&out[8], r.count);
    StoreLe32(&out[12], r.pending);
    return out;
}

std::optional<DelayRecord> UnpackDelayRecord(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kDelayRecordSize ||
        !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return std::nullopt;
    }
    return DelayRecord{LoadLe32(&bytes[4]), LoadLe32(&bytes[8]), LoadLe32(&bytes[12])};
}

std::string DelayValueName(std::string_view archive) {
    const std::string converted =
        codepage::IsValidUtf8(archive) ? std::string(archive) : codepage::AnsiToUtf8(archive);
    const std::string_view cut = FirstChars(converted, kDelayNameMaxChars);
    std::string name;
    name.reserve(cut.size());
    for (char ch : cut) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            AppendControlPicture(name, c);
        } else {
            name += ch;
        }
    }
    return name;
}

int DelayRegisterFailure(std::string_view archive) {
    const std::string name = DelayValueName(archive);
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    std::optional<std::uint32_t> count;
    (void)reg::Update(Hive::CurrentUser, [&](reg::HiveStore& store) -> Status {
        const reg::Value* existing = store.Find(kDelayKeyPath, name);
        DelayRecord r;
        const std::optional<DelayRecord> old = RecordOf(existing);
        if (old) {
            r = *old;
            if (r.count < std::numeric_limits<std::uint32_t>::max()) ++r.count;
        } else {
            r.count = 1;
        }
        count = r.count;
        if (!old) {
            // A value of that name that is not a record (a setting) is never replaced.
            if (existing != nullptr) return DTWERR_FIO_EXISTS;
            if (Status s = EnforceRecordLimit(store); s != DTWERR_OK) return s;
        }
        r.time = now;
        r.pending = 1;
        return store.Set(kDelayKeyPath, name, RecordValue(r));
    });
    if (!count) {
        // The hive could not be opened for the change: still charge the failure.
        const std::optional<DelayRecord> old = ReadRecord(name);
        count = old ? old->count + (old->count < std::numeric_limits<std::uint32_t>::max()) : 1;
    }
    return DelaySecondsForCount(*count);
}

int DelayQuery(std::string_view archive) {
    const std::optional<DelayRecord> r = ReadRecord(DelayValueName(archive));
    return r && r->pending != 0 ? DelaySecondsForCount(r->count) : 0;
}

bool DelayClear(std::string_view archive) {
    const std::string name = DelayValueName(archive);
    bool found = false;
    const Status s = reg::Update(Hive::CurrentUser, [&](reg::HiveStore& store) -> Status {
        std::optional<DelayRecord> r = RecordOf(store.Find(kDelayKeyPath, name));
        if (!r) return DTWERR_NOT_FOUND;
        found = true;
        r->pending = 0;
        return store.Set(kDelayKeyPath, name, RecordValue(*r));
    });
    return found && s == DTWERR_OK;
}

bool DelayRemove(std::string_view archive) {
    const std::string name = DelayValueName(archive);
    const Status s = reg::Update(Hive::CurrentUser, [&](reg::HiveStore& store) -> Status {
        if (!RecordOf(store.Find(kDelayKeyPath, name))) return DTWERR_NOT_FOUND;
        return store.DeleteValue(kDelayKeyPath, name);
    });
    return s == DTWERR_OK;
}

bool CheckPasswordLength(std::string_view password) {
    std::int64_t minimum = g_passwordLengthMin.load();
    if (minimum < 0) {
        minimum =
            reg::ReadDword(Hive::LocalMachine, kDelayKeyPath, kPasswordLengthMinName).value_or(0);
        g_passwordLengthMin.store(minimum);
    }
    return minimum == 0 || password.size() >= static_cast<std::uint64_t>(minimum);
}

void ResetPasswordPolicyCache() {
    g_passwordLengthMin.store(-1);
}

DelayClock SystemDelayClock() {
    return DelayClock{SteadyNowMs, SteadySleepMs, nullptr};
}

void DelayWaitHeadless(int seconds, std::string_view text) {
    DelayWaitHeadless(seconds, text, SystemDelayClock(),
                      isatty(STDERR_FILENO) != 0 ? stderr : nullptr);
}

void DelayWaitHeadless(int seconds, std::string_view text, const DelayClock& clock,
                       std::FILE* display) {
    if (seconds <= 0 || clock.nowMs == nullptr || clock.sleepMs == nullptr) return;
    const std::uint64_t total = static_cast<std::uint64_t>(seconds) * 1000;

    // One line: no control characters of the caller's text may move the cursor.
    std::string shown;
    for (char ch : FirstChars(text, kDelayTextMaxChars)) {
        const auto c = static_cast<unsigned char>(ch);
        shown += c < 0x20 || c == 0x7F ? ' ' : ch;
    }

    std::size_t width = 0;
    const std::uint64_t start = clock.nowMs(clock.context);
    for (;;) {
        const std::uint64_t elapsed = clock.nowMs(clock.context) - start;
        if (elapsed >= total) break;
        const std::uint64_t left = total - elapsed;
        if (display != nullptr) {
            const std::string line = shown + " " + std::to_string((left + 999) / 1000) + " s";
            // Pad over the rest of a longer previous line.
            std::fprintf(display, "\r%-*s", static_cast<int>(std::max(width, line.size())),
                         line.c_str());
            std::fflush(display);
            width = std::max(width, line.size());
        }
        // Wake at the next whole second of the countdown.
        const std::uint64_t step = left % 1000 != 0 ? left % 1000 : 1000;
        clock.sleepMs(static_cast<std::uint32_t>(step), clock.context);
    }
    if (display != nullptr && width > 0) {
        std::fprintf(display, "\r%*s\r", static_cast<int>(width), "");
        std::fflush(display);
    }
}

void DelayWaitHeadlessWaiter(int seconds, std::string_view text, void*) {
    DelayWaitHeadless(seconds, text);
}

int DelayServePending(std::string_view archive, std::string_view text, DelayWaiter waiter,
                      void* context) {
    const int seconds = DelayQuery(archive);
    if (seconds > 0) {
        Serve(seconds, text, waiter, context);
        (void)DelayClear(archive);
    }
    return seconds;
}

int DelayServeFailure(std::string_view archive, std::string_view text, DelayWaiter waiter,
                      void* context) {
    const int seconds = DelayRegisterFailure(archive);
    Serve(seconds, text, waiter, context);
    (void)DelayClear(archive);
    return seconds;
}

}  // namespace sc
