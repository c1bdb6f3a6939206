#pragma once
// Status codes of the self-extractor and of building one (SfxError). 4521 and 4615 are shared
// with the program that builds self-extractors; 4604 is the stub's own and means something else
// there (AppError::kDeleteSource), which is why a status is only worded within its domain.
#include <system_error>
#include <type_traits>

#include "platform/status.h"

namespace sc::sfx {

#define SC_SFX_ERRORS(X)                                                \
    X(kBadStub, 4521, "not a valid stub, or patching it failed")        \
    X(kTargetIsStub, 4604, "extraction would replace the running stub") \
    X(kStubMissing, 4615, "stub file missing")

enum class SfxError : int { SC_SFX_ERRORS(SC_ERROR_ENUMERATOR) };
inline constexpr ErrorInfo<SfxError> kSfxErrors[] = {SC_SFX_ERRORS(SC_ERROR_INFO)};
#undef SC_SFX_ERRORS
static_assert(DistinctValues(kSfxErrors));

[[nodiscard]] const std::error_category& SfxCategory() noexcept;

[[nodiscard]] inline std::error_code make_error_code(SfxError e) noexcept {
    return {static_cast<int>(e), SfxCategory()};
}

}  // namespace sc::sfx

template <>
struct std::is_error_code_enum<sc::sfx::SfxError> : std::true_type {};
