#pragma once
// Status codes of the application layer (46xx, AppError), beside the lower layers' codes in
// platform/status.h. The STATUS_* names are the enumerators' numbers as a Status.
#include <system_error>
#include <type_traits>

#include "platform/status.h"

namespace sc::app {

#define SC_APP_ERRORS(X)                                            \
    X(kSfxTemplate, 4601, "self-extractor template missing")        \
    X(kFileTooBig, 4602, "file above 20 MB")                        \
    X(kSameName, 4603, "source and target name are equal")          \
    X(kDeleteSource, 4604, "source could not be deleted")           \
    X(kPasswordShort, 4605, "password below the minimum length")    \
    X(kTargetIsFolder, 4606, "a folder has the target's name")      \
    X(kConfigRead, 4607, "settings could not be read")              \
    X(kConfigWrite, 4608, "settings could not be written")          \
    X(kNoHistoryFile, 4609, "password history file missing")        \
    X(kPasswordMismatch, 4610, "password and confirmation differ")  \
    X(kMailFailed, 4611, "mail program failed or refused")          \
    X(kNoMailClient, 4612, "no mail program available")             \
    X(kNoDefaultMail, 4613, "no default mail program")              \
    X(kCommandLine, 4614, "refused command line, text already set") \
    X(kNoSfxStub, 4615, "sealsfx missing")                          \
    X(kViewStart, 4616, "associated application did not start")     \
    X(kNoAssociation, 4617, "no associated application")            \
    X(kKeyringRefused, 4618, "desktop keyring locked, refused or silent")

enum class AppError : int { SC_APP_ERRORS(SC_ERROR_ENUMERATOR) };
inline constexpr ErrorInfo<AppError> kAppErrors[] = {SC_APP_ERRORS(SC_ERROR_INFO)};
#undef SC_APP_ERRORS
static_assert(DistinctValues(kAppErrors));

[[nodiscard]] const std::error_category& AppCategory() noexcept;

[[nodiscard]] inline std::error_code make_error_code(AppError e) noexcept {
    return {static_cast<int>(e), AppCategory()};
}

inline constexpr Status STATUS_SFX_TEMPLATE = AsStatus(AppError::kSfxTemplate);
inline constexpr Status STATUS_FILE_TOO_BIG = AsStatus(AppError::kFileTooBig);
inline constexpr Status STATUS_SAME_NAME = AsStatus(AppError::kSameName);
inline constexpr Status STATUS_DELETE_SOURCE = AsStatus(AppError::kDeleteSource);
inline constexpr Status STATUS_PASSWORD_SHORT = AsStatus(AppError::kPasswordShort);
inline constexpr Status STATUS_TARGET_IS_FOLDER = AsStatus(AppError::kTargetIsFolder);
inline constexpr Status STATUS_CONFIG_READ = AsStatus(AppError::kConfigRead);
inline constexpr Status STATUS_CONFIG_WRITE = AsStatus(AppError::kConfigWrite);
inline constexpr Status STATUS_NO_HISTORY_FILE = AsStatus(AppError::kNoHistoryFile);
inline constexpr Status STATUS_PASSWORD_MISMATCH = AsStatus(AppError::kPasswordMismatch);
inline constexpr Status STATUS_MAIL_FAILED = AsStatus(AppError::kMailFailed);
inline constexpr Status STATUS_NO_MAIL_CLIENT = AsStatus(AppError::kNoMailClient);
inline constexpr Status STATUS_NO_DEFAULT_MAIL = AsStatus(AppError::kNoDefaultMail);
inline constexpr Status STATUS_COMMAND_LINE = AsStatus(AppError::kCommandLine);
inline constexpr Status STATUS_NO_SFX_STUB = AsStatus(AppError::kNoSfxStub);
inline constexpr Status STATUS_VIEW_START = AsStatus(AppError::kViewStart);
inline constexpr Status STATUS_NO_ASSOCIATION = AsStatus(AppError::kNoAssociation);
inline constexpr Status STATUS_KEYRING_REFUSED = AsStatus(AppError::kKeyringRefused);

}  // namespace sc::app

template <>
struct std::is_error_code_enum<sc::app::AppError> : std::true_type {};
