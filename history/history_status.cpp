#include "history/history_status.h"

namespace sc::history {

const std::error_category& HistoryCategory() noexcept {
    static const ErrorDomainCategory<HistoryError> category("history", kHistoryErrors);
    return category;
}

}  // namespace sc::history
