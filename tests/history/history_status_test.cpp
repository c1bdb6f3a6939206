#include "history/history_status.h"

#include <gtest/gtest.h>

#include <system_error>

#include "engine/archive_keys.h"
#include "history/history_file.h"

namespace sc::history {
namespace {

// Each number of this module once, and the names the operations document against them: -3 is
// CheckPassword's missing flag and AddEntry's missing password, -2 a missing password and, apart
// from this domain, the engine's length failure that Read passes on.
TEST(HistoryStatus, NumbersAndNames) {
    const struct {
        Status named;
        HistoryError value;
        int number;
    } cases[] = {
        {kHistoryNoPath, HistoryError::kNoPath, -1},
        {kHistoryNoPassword, HistoryError::kNoPassword, -2},
        {kHistoryNoFlag, HistoryError::kThirdArgumentMissing, -3},
        {kHistoryAddNoPassword, HistoryError::kThirdArgumentMissing, -3},
        {kHistoryShortRead, HistoryError::kShortRead, -25},
        {kHistoryWriteFailed, HistoryError::kWriteFailed, -26},
        {kHistoryWrongPassword, HistoryError::kWrongPassword, -30074},
        {kHistoryEndOfFile, HistoryError::kEndOfFile, 4111},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.named, c.number);
        EXPECT_EQ(static_cast<int>(c.value), c.number);
    }
    EXPECT_EQ(std::size(kHistoryErrors), 7u);
    EXPECT_EQ(kHistoryBadLength, -2);
    EXPECT_EQ(kHistoryBadLength, kUtilBadLength);
}

TEST(HistoryStatus, Category) {
    EXPECT_STREQ(HistoryCategory().name(), "history");
    for (const ErrorInfo<HistoryError>& e : kHistoryErrors) {
        const std::error_code code = e.value;
        EXPECT_EQ(&code.category(), &HistoryCategory());
        EXPECT_EQ(code.message(), e.description);
    }
    // The same number in the shared range is not a history status.
    EXPECT_NE(std::error_code(HistoryError::kWrongPassword),
              std::error_code(-30074, SharedCategory()));
    EXPECT_EQ(HistoryCategory().message(-4), "history status -4");
}

}  // namespace
}  // namespace sc::history
