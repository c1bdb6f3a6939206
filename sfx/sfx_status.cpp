#include "sfx/sfx_status.h"

namespace sc::sfx {

const std::error_category& SfxCategory() noexcept {
    static const ErrorDomainCategory<SfxError> category("sfx", kSfxErrors);
    return category;
}

}  // namespace sc::sfx
