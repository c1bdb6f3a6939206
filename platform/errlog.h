#pragma once
// The single failure-reporting channel of the lower layers. Records go to the file named by
// ERRLFILE, filtered by the level mask that ERRLVEL widens. It lives in the lowest layer because
// the random generator in crypto/ reports through it as well.
#include <cstdint>

#include "platform/status.h"

namespace sc {

// Returns 0, or DTWERR_OPEN when the log file could neither be opened nor created.
// Callers ignore the result. `format` may be null.
int ErrLogWrite(std::uint8_t level, const char* module, const char* function, int line, Status code,
                const char* format, ...) __attribute__((format(printf, 6, 7)));

void ErrLogSetLevel(std::uint8_t bits, bool on);
[[nodiscard]] std::uint8_t ErrLogGetLevel();

// Diagnostic line for a structurally bad archive, appended as it is to the file named by
// ERRLFILE (nothing when it is unset); never written to standard output or error.
void ErrLogBadFile(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sc
