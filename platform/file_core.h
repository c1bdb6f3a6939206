#pragma once
// The unreported core of the file operations, shared by the file layer (engine/fio.h, module
// "SCFIO") and the error log's private copy (module "FIO") so that both behave alike. Each call
// returns an Outcome that says what to report; the caller reports it under its own module text.
#include <cstdint>

#include "platform/status.h"

namespace sc::filecore {

// Open modes and sharing values, as the file layer publishes them.
inline constexpr std::uint16_t kRead = 0;
inline constexpr std::uint16_t kWriteNew = 1;
inline constexpr std::uint16_t kReadWrite = 2;
inline constexpr std::uint16_t kAppend = 8;
inline constexpr std::uint16_t kTruncate = 16;
inline constexpr std::uint16_t kCreateNew = 0x500;
inline constexpr std::uint16_t kReplace = 0x1002;

inline constexpr std::uint16_t kDenyNone = 0;
inline constexpr std::uint16_t kDenyNoneAlt = 0x40;
inline constexpr std::uint16_t kDenyAll = 0x10;
inline constexpr std::uint16_t kDenyWrite = 0x20;
inline constexpr std::uint16_t kDenyRead = 0x30;

// status 0: success. Otherwise the failure; line 0 means it is not reported. text is a printf
// format with at most one %d, which takes err (the system error number).
struct Outcome {
    Status status = DTWERR_OK;
    int line = 0;
    const char* text = nullptr;
    int err = 0;
};

// Reports a failed outcome (level 1) under module/function; returns its status.
Status Report(const char* module, const char* function, const Outcome& outcome);

// *fd is set to -1 first and stays so on failure.
[[nodiscard]] Outcome Open(const char* name, int* fd, std::uint16_t mode,
                           std::uint16_t sharing) noexcept;
[[nodiscard]] Outcome Close(int fd) noexcept;
[[nodiscard]] Outcome Read(int fd, void* buffer, std::uint32_t count, std::uint32_t* read) noexcept;
[[nodiscard]] Outcome Write(int fd, const void* buffer, std::uint32_t count,
                            std::uint32_t* written) noexcept;
// Positions stay within 0..4 GiB-1; a target outside that range is a failure that leaves the
// position unchanged. position may be null.
[[nodiscard]] Outcome Seek(int fd, std::int64_t distance, int origin,
                           std::uint32_t* position) noexcept;

// The read-only attribute: no write permission for the owner.
[[nodiscard]] bool IsReadOnlyMode(unsigned mode) noexcept;

}  // namespace sc::filecore
