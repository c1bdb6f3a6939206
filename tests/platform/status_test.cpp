#include "platform/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace sc {
namespace {

// A list with a repeated number is refused, so the checks beside each domain can fail.
constexpr ErrorInfo<FileError> kRepeated[] = {{4099, "a"}, {4101, "b"}, {4099, "c"}};
static_assert(!DistinctValues(kRepeated));
static_assert(DistinctValues(kFileErrors));

template <class E, std::size_t N>
std::vector<int> Numbers(const ErrorInfo<E> (&list)[N]) {
    std::vector<int> out;
    for (const ErrorInfo<E>& e : list) out.push_back(static_cast<int>(e.value));
    return out;
}

// The numbers are what logs, exit codes and message tables hold: every one of them, in order.
TEST(StatusDomains, NumbersAreKept) {
    EXPECT_EQ(Numbers(kFileErrors),
              (std::vector<int>{4099, 4101, 4102, 4104, 4106, 4107, 4108, 4112, 4123}));
    EXPECT_EQ(Numbers(kEngineErrors),
              (std::vector<int>{4501, 4502, 4503, 4504, 4505, 4506, 4507, 4508, 4509, 4510, 4511,
                                4512, 4513, 4514, 4515, 4516, 4517, 4518, 4519, 4520, 4522, 4524,
                                4525, 4526, 4527, 4528, 4530, 4531, 4532, 4534, 4535, 4536, 4537,
                                4538, 4539, 4540, 4541, 4542, 4543, 4544, 4545, 4597, 4598}));
    EXPECT_EQ(Numbers(kSharedErrors),
              (std::vector<int>{-30051, -30057, -30061, -30064, -30065, -30067, -30070, -30079}));
}

// Every name the rest of the tree uses, against the number it had as a plain constant.
TEST(StatusDomains, NamedConstants) {
    const struct {
        Status named;
        int number;
    } cases[] = {
        {DTWERR_OK, 0},
        {DTWERR_FIO_COPY, 4099},
        {DTWERR_FIO_DELETE, 4101},
        {DTWERR_FIO_ACCESS, 4102},
        {DTWERR_FIO_EXISTS, 4104},
        {DTWERR_FIO_TOO_MANY, 4106},
        {DTWERR_FIO_CLOSE, 4107},
        {DTWERR_FIO_DISK_FULL, 4108},
        {DTWERR_FIO_FAILED, 4112},
        {DTWERR_FIO_READ_ONLY, 4123},
        {DTWERR_SC_READ, 4502},
        {DTWERR_SC_EXISTS, 4503},
        {DTWERR_SC_NO_MEMORY, 4505},
        {DTWERR_SC_BAD_ALGORITHM, 4506},
        {DTWERR_SC_HASH, 4507},
        {DTWERR_SC_KEY, 4509},
        {DTWERR_SC_CRYPT, 4510},
        {DTWERR_SC_CHECKSUM, 4511},
        {DTWERR_SC_ACCESS, 4512},
        {DTWERR_SC_CREATE, 4513},
        {DTWERR_SC_WRITE, 4514},
        {DTWERR_SC_WRITE_FAILED, 4515},
        {DTWERR_SC_OPEN, 4516},
        {DTWERR_SC_SEEK, 4517},
        {DTWERR_SC_NOT_FOUND, 4518},
        {DTWERR_SC_PASSWORD, 4519},
        {DTWERR_SC_HEADER_CHECKSUM, 4524},
        {DTWERR_SC_VERSION, 4525},
        {DTWERR_SC_KEY_SIZE, 4526},
        {DTWERR_SC_COMPRESSION, 4527},
        {DTWERR_SC_BAD_FILE, 4528},
        {DTWERR_SC_PATH, 4530},
        {DTWERR_SC_LEGACY, 4532},
        {DTWERR_SC_CANCELLED, 4535},
        {DTWERR_SC_REMOVE, 4536},
        {DTWERR_SC_READ_ONLY, 4537},
        {DTWERR_SC_KDF, 4538},
        {DTWERR_SC_TOO_BIG, 4539},
        {DTWERR_SC_IN_USE, 4540},
        {DTWERR_SC_DAMAGED, 4541},
        {DTWERR_SC_LINK_REFUSED, 4542},
        {DTWERR_SC_INCOMPLETE, 4543},
        {DTWERR_SC_CASE_CLASH, 4544},
        {DTWERR_SC_SELF_TARGET, 4545},
        {DTWERR_SC_SKIPPED, 4597},
        {DTWERR_SC_OVERWRITE_ALL, 4598},
        {DTWERR_NO_MEMORY, -30051},
        {DTWERR_BUFFER_SIZE, -30057},
        {DTWERR_BAD_MODE, -30061},
        {DTWERR_OPEN, -30064},
        {DTWERR_NOT_FOUND, -30065},
        {DTWERR_ILLEGAL_ARGUMENT, -30067},
        {DTWERR_NOT_INITIALISED, -30070},
        {DTWERR_BAD_HANDLE, -30079},
    };
    for (const auto& c : cases) EXPECT_EQ(c.named, c.number);
}

template <class E, std::size_t N>
void ExpectCategory(const ErrorInfo<E> (&list)[N], const std::error_category& category,
                    const char* name) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(category.name(), name);
    std::set<std::string> descriptions;
    for (const ErrorInfo<E>& e : list) {
        const std::error_code code = e.value;  // through make_error_code
        EXPECT_EQ(&code.category(), &category);
        EXPECT_EQ(code.value(), static_cast<int>(e.value));
        EXPECT_EQ(code.message(), e.description);
        EXPECT_FALSE(code.message().empty());
        descriptions.insert(code.message());
    }
    // Every value is told apart in a log line.
    EXPECT_EQ(descriptions.size(), N);
    // A number outside the domain is still described.
    EXPECT_EQ(category.message(1), std::string(name) + " status 1");
}

TEST(StatusDomains, Categories) {
    ExpectCategory(kFileErrors, FileCategory(), "file");
    ExpectCategory(kEngineErrors, EngineCategory(), "engine");
    ExpectCategory(kSharedErrors, SharedCategory(), "shared");
}

TEST(StatusDomains, ANumberIsOnlyEqualWithinItsDomain) {
    const std::error_code access = FileError::kAccess;
    EXPECT_EQ(access, std::error_code(4102, FileCategory()));
    EXPECT_NE(access, std::error_code(4102, EngineCategory()));
    EXPECT_NE(access, std::error_code(4102, std::generic_category()));
    EXPECT_NE(std::error_code(EngineError::kOpen), std::error_code(SharedError::kOpen));
    EXPECT_TRUE(std::error_code(EngineError::kCancelled) == EngineError::kCancelled);
    EXPECT_FALSE(std::error_code(EngineError::kCancelled) == EngineError::kSkipped);
    // Any domain value is a failure; success stays the empty error_code.
    EXPECT_TRUE(static_cast<bool>(std::error_code(SharedError::kNoMemory)));
}

}  // namespace
}  // namespace sc
