#pragma once
// Status codes shared by every layer below the application. 0 is success.
// Positive 41xx: file layer (FileError); 45xx: archive engine (EngineError); negative -300xx:
// shared (SharedError). The numbers are contracts (logs, exit codes, message tables); each is
// defined once, by its enumerator, and the DTWERR_* names below are that number as a Status.
#include <system_error>
#include <type_traits>

#include "platform/error_domain.h"

namespace sc {

using Status = int;

// The number of an enumerator as the lower layers return it.
template <class E>
requires std::is_enum_v<E>
constexpr Status AsStatus(E e) noexcept {
    return static_cast<Status>(e);
}

#define SC_FILE_ERRORS(X)                             \
    X(kCopy, 4099, "file copy failed")                \
    X(kDelete, 4101, "file could not be deleted")     \
    X(kAccess, 4102, "access to the file denied")     \
    X(kExists, 4104, "file already exists")           \
    X(kTooMany, 4106, "too many open files")          \
    X(kClose, 4107, "file could not be closed")       \
    X(kDiskFull, 4108, "no space left on the device") \
    X(kFailed, 4112, "file operation failed")         \
    X(kReadOnly, 4123, "file is read-only")

#define SC_ENGINE_ERRORS(X)                                                   \
    X(kNotImplemented, 4501, "function not implemented")                      \
    X(kRead, 4502, "file could not be read")                                  \
    X(kExists, 4503, "target already exists")                                 \
    X(kWrongSize, 4504, "file size is wrong")                                 \
    X(kNoMemory, 4505, "out of memory")                                       \
    X(kBadAlgorithm, 4506, "unknown encryption algorithm")                    \
    X(kHash, 4507, "password hash could not be generated")                    \
    X(kMemoryCorrupted, 4508, "memory corrupted")                             \
    X(kKey, 4509, "key could not be created")                                 \
    X(kCrypt, 4510, "encryption or decryption failed")                        \
    X(kChecksum, 4511, "data checksum mismatch")                              \
    X(kAccess, 4512, "access denied")                                         \
    X(kCreate, 4513, "file could not be created")                             \
    X(kWrite, 4514, "write to the archive failed")                            \
    X(kWriteFailed, 4515, "write failed")                                     \
    X(kOpen, 4516, "file could not be opened")                                \
    X(kSeek, 4517, "file could not be positioned")                            \
    X(kNotFound, 4518, "archive or key not found")                            \
    X(kPassword, 4519, "wrong password")                                      \
    X(kUnsupportedSystem, 4520, "not supported on this operating system")     \
    X(kBufferTooSmall, 4522, "buffer too small")                              \
    X(kHeaderChecksum, 4524, "header checksum mismatch")                      \
    X(kVersion, 4525, "archive written by a newer format version")            \
    X(kKeySize, 4526, "unsupported key size")                                 \
    X(kCompression, 4527, "compression or decompression failed")              \
    X(kBadFile, 4528, "not a valid archive, or damaged")                      \
    X(kPath, 4530, "path not found")                                          \
    X(kTargetIsFolder, 4531, "a folder has the target's name")                \
    X(kLegacy, 4532, "archive of the first format")                           \
    X(kTemporaryFile, 4534, "temporary file could not be deleted or renamed") \
    X(kCancelled, 4535, "cancelled by the user")                              \
    X(kRemove, 4536, "removal failed half-way")                               \
    X(kReadOnly, 4537, "target is read-only")                                 \
    X(kKdf, 4538, "password key derivation failed")                           \
    X(kTooBig, 4539, "archive would exceed its maximum size")                 \
    X(kInUse, 4540, "archive in use by another process")                      \
    X(kDamaged, 4541, "directory lost or duplicated: entries may be missing") \
    X(kLinkRefused, 4542, "target path passes a symbolic link")               \
    X(kIncomplete, 4543, "some entries could not be extracted")               \
    X(kCaseClash, 4544, "file system folds two entry names into one")         \
    X(kSelfTarget, 4545, "entry would replace the archive being read")        \
    X(kSkipped, 4597, "file skipped")                                         \
    X(kOverwriteAll, 4598, "overwrite every existing file")

#define SC_SHARED_ERRORS(X)                            \
    X(kNoMemory, -30051, "out of memory")              \
    X(kBufferSize, -30057, "buffer size out of range") \
    X(kBadMode, -30061, "unknown mode")                \
    X(kOpen, -30064, "file could not be opened")       \
    X(kNotFound, -30065, "file not found")             \
    X(kIllegalArgument, -30067, "illegal argument")    \
    X(kNotInitialised, -30070, "not initialised")      \
    X(kBadHandle, -30079, "bad handle")

enum class FileError : int { SC_FILE_ERRORS(SC_ERROR_ENUMERATOR) };
enum class EngineError : int { SC_ENGINE_ERRORS(SC_ERROR_ENUMERATOR) };
enum class SharedError : int { SC_SHARED_ERRORS(SC_ERROR_ENUMERATOR) };

// Every enumerator of each domain with its description, in number order.
inline constexpr ErrorInfo<FileError> kFileErrors[] = {SC_FILE_ERRORS(SC_ERROR_INFO)};
inline constexpr ErrorInfo<EngineError> kEngineErrors[] = {SC_ENGINE_ERRORS(SC_ERROR_INFO)};
inline constexpr ErrorInfo<SharedError> kSharedErrors[] = {SC_SHARED_ERRORS(SC_ERROR_INFO)};

#undef SC_FILE_ERRORS
#undef SC_ENGINE_ERRORS
#undef SC_SHARED_ERRORS

static_assert(DistinctValues(kFileErrors));
static_assert(DistinctValues(kEngineErrors));
static_assert(DistinctValues(kSharedErrors));

[[nodiscard]] const std::error_category& FileCategory() noexcept;
[[nodiscard]] const std::error_category& EngineCategory() noexcept;
[[nodiscard]] const std::error_category& SharedCategory() noexcept;

[[nodiscard]] inline std::error_code make_error_code(FileError e) noexcept {
    return {static_cast<int>(e), FileCategory()};
}
[[nodiscard]] inline std::error_code make_error_code(EngineError e) noexcept {
    return {static_cast<int>(e), EngineCategory()};
}
[[nodiscard]] inline std::error_code make_error_code(SharedError e) noexcept {
    return {static_cast<int>(e), SharedCategory()};
}

inline constexpr Status DTWERR_OK = 0;

// File layer
inline constexpr Status DTWERR_FIO_COPY = AsStatus(FileError::kCopy);
inline constexpr Status DTWERR_FIO_DELETE = AsStatus(FileError::kDelete);
inline constexpr Status DTWERR_FIO_ACCESS = AsStatus(FileError::kAccess);
inline constexpr Status DTWERR_FIO_EXISTS = AsStatus(FileError::kExists);
inline constexpr Status DTWERR_FIO_TOO_MANY = AsStatus(FileError::kTooMany);
inline constexpr Status DTWERR_FIO_CLOSE = AsStatus(FileError::kClose);
inline constexpr Status DTWERR_FIO_DISK_FULL = AsStatus(FileError::kDiskFull);
inline constexpr Status DTWERR_FIO_FAILED = AsStatus(FileError::kFailed);
inline constexpr Status DTWERR_FIO_READ_ONLY = AsStatus(FileError::kReadOnly);

// Archive engine
inline constexpr Status DTWERR_SC_READ = AsStatus(EngineError::kRead);
inline constexpr Status DTWERR_SC_EXISTS = AsStatus(EngineError::kExists);
inline constexpr Status DTWERR_SC_NO_MEMORY = AsStatus(EngineError::kNoMemory);
inline constexpr Status DTWERR_SC_BAD_ALGORITHM = AsStatus(EngineError::kBadAlgorithm);
inline constexpr Status DTWERR_SC_HASH = AsStatus(EngineError::kHash);
inline constexpr Status DTWERR_SC_KEY = AsStatus(EngineError::kKey);
inline constexpr Status DTWERR_SC_CRYPT = AsStatus(EngineError::kCrypt);
inline constexpr Status DTWERR_SC_CHECKSUM = AsStatus(EngineError::kChecksum);
inline constexpr Status DTWERR_SC_ACCESS = AsStatus(EngineError::kAccess);
inline constexpr Status DTWERR_SC_CREATE = AsStatus(EngineError::kCreate);
inline constexpr Status DTWERR_SC_WRITE = AsStatus(EngineError::kWrite);
inline constexpr Status DTWERR_SC_WRITE_FAILED = AsStatus(EngineError::kWriteFailed);
inline constexpr Status DTWERR_SC_OPEN = AsStatus(EngineError::kOpen);
inline constexpr Status DTWERR_SC_SEEK = AsStatus(EngineError::kSeek);
inline constexpr Status DTWERR_SC_NOT_FOUND = AsStatus(EngineError::kNotFound);
inline constexpr Status DTWERR_SC_PASSWORD = AsStatus(EngineError::kPassword);
inline constexpr Status DTWERR_SC_HEADER_CHECKSUM = AsStatus(EngineError::kHeaderChecksum);
inline constexpr Status DTWERR_SC_VERSION = AsStatus(EngineError::kVersion);
inline constexpr Status DTWERR_SC_KEY_SIZE = AsStatus(EngineError::kKeySize);
inline constexpr Status DTWERR_SC_COMPRESSION = AsStatus(EngineError::kCompression);
inline constexpr Status DTWERR_SC_BAD_FILE = AsStatus(EngineError::kBadFile);
inline constexpr Status DTWERR_SC_PATH = AsStatus(EngineError::kPath);
inline constexpr Status DTWERR_SC_LEGACY = AsStatus(EngineError::kLegacy);
inline constexpr Status DTWERR_SC_CANCELLED = AsStatus(EngineError::kCancelled);
inline constexpr Status DTWERR_SC_REMOVE = AsStatus(EngineError::kRemove);
inline constexpr Status DTWERR_SC_READ_ONLY = AsStatus(EngineError::kReadOnly);
inline constexpr Status DTWERR_SC_KDF = AsStatus(EngineError::kKdf);
inline constexpr Status DTWERR_SC_TOO_BIG = AsStatus(EngineError::kTooBig);
// Codes of this implementation beyond the original table.
inline constexpr Status DTWERR_SC_IN_USE = AsStatus(EngineError::kInUse);
inline constexpr Status DTWERR_SC_DAMAGED = AsStatus(EngineError::kDamaged);
inline constexpr Status DTWERR_SC_LINK_REFUSED = AsStatus(EngineError::kLinkRefused);
inline constexpr Status DTWERR_SC_INCOMPLETE = AsStatus(EngineError::kIncomplete);
inline constexpr Status DTWERR_SC_CASE_CLASH = AsStatus(EngineError::kCaseClash);
inline constexpr Status DTWERR_SC_SELF_TARGET = AsStatus(EngineError::kSelfTarget);
inline constexpr Status DTWERR_SC_SKIPPED = AsStatus(EngineError::kSkipped);
inline constexpr Status DTWERR_SC_OVERWRITE_ALL = AsStatus(EngineError::kOverwriteAll);

// Shared
inline constexpr Status DTWERR_NO_MEMORY = AsStatus(SharedError::kNoMemory);
inline constexpr Status DTWERR_BUFFER_SIZE = AsStatus(SharedError::kBufferSize);
inline constexpr Status DTWERR_BAD_MODE = AsStatus(SharedError::kBadMode);
inline constexpr Status DTWERR_OPEN = AsStatus(SharedError::kOpen);
inline constexpr Status DTWERR_NOT_FOUND = AsStatus(SharedError::kNotFound);
inline constexpr Status DTWERR_ILLEGAL_ARGUMENT = AsStatus(SharedError::kIllegalArgument);
inline constexpr Status DTWERR_NOT_INITIALISED = AsStatus(SharedError::kNotInitialised);
inline constexpr Status DTWERR_BAD_HANDLE = AsStatus(SharedError::kBadHandle);

}  // namespace sc

template <>
struct std::is_error_code_enum<sc::FileError> : std::true_type {};
template <>
struct std::is_error_code_enum<sc::EngineError> : std::true_type {};
template <>
struct std::is_error_code_enum<sc::SharedError> : std::true_type {};
