#include "app/core/app_status.h"

namespace sc::app {

const std::error_category& AppCategory() noexcept {
    static const ErrorDomainCategory<AppError> category("app", kAppErrors);
    return category;
}

}  // namespace sc::app
