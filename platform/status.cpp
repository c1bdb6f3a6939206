#include "platform/status.h"

namespace sc {

const std::error_category& FileCategory() noexcept {
    static const ErrorDomainCategory<FileError> category("file", kFileErrors);
    return category;
}

const std::error_category& EngineCategory() noexcept {
    static const ErrorDomainCategory<EngineError> category("engine", kEngineErrors);
    return category;
}

const std::error_category& SharedCategory() noexcept {
    static const ErrorDomainCategory<SharedError> category("shared", kSharedErrors);
    return category;
}

}  // namespace sc
