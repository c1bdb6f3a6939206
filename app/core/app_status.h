#pragma once
// Status codes of the application layer (46xx), beside the lower layers' codes in
// platform/status.h.
#include "platform/status.h"

namespace sc::app {

inline constexpr Status STATUS_SFX_TEMPLATE = 4601;       // self-extractor template missing
inline constexpr Status STATUS_FILE_TOO_BIG = 4602;       // file above 20 MB
inline constexpr Status STATUS_SAME_NAME = 4603;          // source and target name are equal
inline constexpr Status STATUS_DELETE_SOURCE = 4604;      // source could not be deleted
inline constexpr Status STATUS_PASSWORD_SHORT = 4605;     // below the minimum length
inline constexpr Status STATUS_TARGET_IS_FOLDER = 4606;   // a folder has the target's name
inline constexpr Status STATUS_CONFIG_READ = 4607;        // settings could not be read
inline constexpr Status STATUS_CONFIG_WRITE = 4608;       // settings could not be written
inline constexpr Status STATUS_NO_HISTORY_FILE = 4609;    // password history file missing
inline constexpr Status STATUS_PASSWORD_MISMATCH = 4610;  // password and confirmation differ
inline constexpr Status STATUS_MAIL_FAILED = 4611;        // mail program failed or refused
inline constexpr Status STATUS_NO_MAIL_CLIENT = 4612;     // no mail program available
inline constexpr Status STATUS_NO_DEFAULT_MAIL = 4613;    // no default mail program
inline constexpr Status STATUS_COMMAND_LINE = 4614;       // refused command line, text already set
inline constexpr Status STATUS_NO_SFX_STUB = 4615;        // sealsfx missing
inline constexpr Status STATUS_VIEW_START = 4616;         // associated application did not start
inline constexpr Status STATUS_NO_ASSOCIATION = 4617;     // no associated application

}  // namespace sc::app
