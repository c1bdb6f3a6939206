#pragma once
// Status codes shared by every layer below the application. 0 is success.
// Positive 41xx: file layer; 45xx: archive engine; negative -300xx: shared.

namespace sc {

using Status = int;

inline constexpr Status DTWERR_OK = 0;

// File layer
inline constexpr Status DTWERR_FIO_COPY = 4099;
inline constexpr Status DTWERR_FIO_DELETE = 4101;
inline constexpr Status DTWERR_FIO_ACCESS = 4102;
inline constexpr Status DTWERR_FIO_EXISTS = 4104;
inline constexpr Status DTWERR_FIO_TOO_MANY = 4106;
inline constexpr Status DTWERR_FIO_CLOSE = 4107;
inline constexpr Status DTWERR_FIO_DISK_FULL = 4108;
inline constexpr Status DTWERR_FIO_FAILED = 4112;
inline constexpr Status DTWERR_FIO_READ_ONLY = 4123;

// Archive engine
inline constexpr Status DTWERR_SC_READ = 4502;
inline constexpr Status DTWERR_SC_EXISTS = 4503;
inline constexpr Status DTWERR_SC_NO_MEMORY = 4505;
inline constexpr Status DTWERR_SC_BAD_ALGORITHM = 4506;
inline constexpr Status DTWERR_SC_HASH = 4507;
inline constexpr Status DTWERR_SC_KEY = 4509;
inline constexpr Status DTWERR_SC_CRYPT = 4510;
inline constexpr Status DTWERR_SC_CHECKSUM = 4511;
inline constexpr Status DTWERR_SC_ACCESS = 4512;
inline constexpr Status DTWERR_SC_CREATE = 4513;
inline constexpr Status DTWERR_SC_WRITE = 4514;
inline constexpr Status DTWERR_SC_WRITE_FAILED = 4515;
inline constexpr Status DTWERR_SC_OPEN = 4516;
inline constexpr Status DTWERR_SC_SEEK = 4517;
inline constexpr Status DTWERR_SC_NOT_FOUND = 4518;
inline constexpr Status DTWERR_SC_PASSWORD = 4519;
inline constexpr Status DTWERR_SC_HEADER_CHECKSUM = 4524;
inline constexpr Status DTWERR_SC_VERSION = 4525;
inline constexpr Status DTWERR_SC_KEY_SIZE = 4526;
inline constexpr Status DTWERR_SC_COMPRESSION = 4527;
inline constexpr Status DTWERR_SC_BAD_FILE = 4528;
inline constexpr Status DTWERR_SC_PATH = 4530;
inline constexpr Status DTWERR_SC_LEGACY = 4532;
inline constexpr Status DTWERR_SC_CANCELLED = 4535;
inline constexpr Status DTWERR_SC_REMOVE = 4536;
inline constexpr Status DTWERR_SC_READ_ONLY = 4537;
inline constexpr Status DTWERR_SC_KDF = 4538;
inline constexpr Status DTWERR_SC_TOO_BIG = 4539;
// Codes of this implementation beyond the original table.
inline constexpr Status DTWERR_SC_IN_USE = 4540;        // another process reads or updates it
inline constexpr Status DTWERR_SC_DAMAGED = 4541;       // directory lost or duplicated: entries
                                                         // may be missing
inline constexpr Status DTWERR_SC_LINK_REFUSED = 4542;  // a target's way passes a symbolic link
inline constexpr Status DTWERR_SC_INCOMPLETE = 4543;    // some entries could not be extracted
inline constexpr Status DTWERR_SC_CASE_CLASH = 4544;    // the file system folds two names into one
inline constexpr Status DTWERR_SC_SELF_TARGET = 4545;   // an entry would replace the archive read
inline constexpr Status DTWERR_SC_SKIPPED = 4597;
inline constexpr Status DTWERR_SC_OVERWRITE_ALL = 4598;

// Shared
inline constexpr Status DTWERR_NO_MEMORY = -30051;
inline constexpr Status DTWERR_BUFFER_SIZE = -30057;
inline constexpr Status DTWERR_BAD_MODE = -30061;
inline constexpr Status DTWERR_OPEN = -30064;
inline constexpr Status DTWERR_NOT_FOUND = -30065;
inline constexpr Status DTWERR_ILLEGAL_ARGUMENT = -30067;
inline constexpr Status DTWERR_NOT_INITIALISED = -30070;
inline constexpr Status DTWERR_BAD_HANDLE = -30079;

}  // namespace sc
