#pragma once
// Results of the password history besides those of the lower layers (see history_file.h for
// what each operation returns).
#include <system_error>
#include <type_traits>

#include "platform/status.h"

namespace sc::history {

// -3 names the third argument of the operation that was given without it: CheckPassword's flag,
// AddEntry's password. -30074 lies in the shared range but only this module returns it.
#define SC_HISTORY_ERRORS(X)                                              \
    X(kNoPath, -1, "no path (or no entry to add)")                        \
    X(kNoPassword, -2, "no password")                                     \
    X(kThirdArgumentMissing, -3, "no result flag, or no password to add") \
    X(kShortRead, -25, "header or entry cut short")                       \
    X(kWriteFailed, -26, "header or entry could not be written")          \
    X(kWrongPassword, -30074, "wrong history password")                   \
    X(kEndOfFile, 4111, "no further entry")

enum class HistoryError : int { SC_HISTORY_ERRORS(SC_ERROR_ENUMERATOR) };
inline constexpr ErrorInfo<HistoryError> kHistoryErrors[] = {SC_HISTORY_ERRORS(SC_ERROR_INFO)};
#undef SC_HISTORY_ERRORS
static_assert(DistinctValues(kHistoryErrors));

[[nodiscard]] const std::error_category& HistoryCategory() noexcept;

[[nodiscard]] inline std::error_code make_error_code(HistoryError e) noexcept {
    return {static_cast<int>(e), HistoryCategory()};
}

}  // namespace sc::history

template <>
struct std::is_error_code_enum<sc::history::HistoryError> : std::true_type {};
