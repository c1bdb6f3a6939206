#include "platform/errlog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/file_core.h"

namespace sc {
namespace {

// Process-wide. Atomic so that a report from a second thread while one is being written is
// dropped like a re-entrant one instead of racing on the file.
std::atomic<bool> g_busy{false};
std::atomic<std::uint8_t> g_mask{1};

constexpr std::size_t kBufferSize = 512;
constexpr std::size_t kSlice = 58;

// The log's own file operations: the file layer's behaviour, reported under "FIO". Their reports
// arrive while the busy flag is set and are therefore dropped, which stops the recursion.
// Names are passed on unchanged: file names are UTF-8 here, there is no OEM/ANSI split.
constexpr const char* kModule = "FIO";

int LogOpen(const char* name, std::uint16_t mode) {
    int fd = -1;
    const filecore::Outcome o = filecore::Open(name, &fd, mode, filecore::kDenyWrite);
    return filecore::Report(kModule, "Open", o) == DTWERR_OK ? fd : -1;
}

void LogWrite(int fd, const char* text, std::size_t length) {
    std::uint32_t written = 0;
    (void)filecore::Report(kModule, "WriteBin",
                           filecore::Write(fd, text, static_cast<std::uint32_t>(length), &written));
}

// Formats one line into a fixed buffer and writes it; failures are ignored.
void LogLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLine(int fd, const char* format, ...) {
    char line[kBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    LogWrite(fd, line, std::strlen(line));
}

class BusyGuard {
  public:
    BusyGuard() {
        bool expected = false;
        owner_ = g_busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard() {
        if (owner_) g_busy.store(false, std::memory_order_release);
    }
    bool owner() const { return owner_; }

  private:
    bool owner_ = false;
};

// Reporting must not disturb the errno a caller is about to inspect.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;
    ~ErrnoKeeper() { errno = saved_; }

  private:
    int saved_;
};

}  // namespace

int ErrLogWrite(std::uint8_t level, const char* module, const char* function, int line, Status code,
                const char* format, ...) {
    const ErrnoKeeper keepErrno;
    const BusyGuard busy;
    if (!busy.owner()) return 0;

    if (const char* lv = std::getenv("ERRLVEL")) {
        // As atoi, but without its undefined overflow; only the low 8 bits count.
        const long bits = std::strtol(lv, nullptr, 10);
        g_mask.fetch_or(static_cast<std::uint8_t>(static_cast<unsigned long>(bits) & 0xFF));
    }
    if ((level & g_mask.load()) == 0) return 0;
    const char* file = std::getenv("ERRLFILE");
    if (file == nullptr) return 0;

    int fd = LogOpen(file, filecore::kAppend);
    if (fd < 0) fd = LogOpen(file, filecore::kCreateNew);
    if (fd < 0) return DTWERR_OPEN;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    (void)localtime_r(&now, &local);
    LogLine(fd, "%02d %02d-%02d %02d:%02d:%02d ", level, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec);
    LogLine(fd, "E: %08X L: %04d M: %s F: %s\r\n", static_cast<unsigned>(code), line,
            module != nullptr ? module : "", function != nullptr ? function : "");

    // Longer messages are cut at 511 characters.
    char message[kBufferSize] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        (void)std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    const std::size_t length = std::strlen(message);
    std::size_t offset = 0;
    do {
        LogLine(fd, "                |%-58.58s|\r\n", message + offset);
        offset += kSlice;
    } while (offset < length);

    (void)filecore::Report(kModule, "Close", filecore::Close(fd));
    return 0;
}

void ErrLogSetLevel(std::uint8_t bits, bool on) {
    if (on) {
        g_mask.fetch_or(bits);
    } else {
        g_mask.fetch_and(static_cast<std::uint8_t>(~bits));
    }
}

std::uint8_t ErrLogGetLevel() {
    return g_mask.load();
}

void ErrLogBadFile(const char* format, ...) {
    const ErrnoKeeper keepErrno;
    const BusyGuard busy;
    if (format == nullptr || !busy.owner()) return;
    // Where the error log goes, never to the user's terminal: a diagnostic of the archive's
    // inner layout means nothing there and would stand between the program's own messages.
    const char* file = std::getenv("ERRLFILE");
    if (file == nullptr) return;
    char text[kBufferSize] = {};
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int fd = LogOpen(file, filecore::kAppend);
    if (fd < 0) fd = LogOpen(file, filecore::kCreateNew);
    if (fd < 0) return;
    LogWrite(fd, text, std::strlen(text));
    (void)filecore::Report(kModule, "Close", filecore::Close(fd));
}

}  // namespace sc
