// The self-extractor's status domain and its message table keyed by domain.
#include "sfx/sfx_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <system_error>

#include "sfx/extractor.h"
#include "sfx/payload_section.h"
#include "sfx/string_table.h"

namespace sc::sfx {
namespace {

TEST(SfxStatus, NumbersAndCategory) {
    EXPECT_EQ(kStatusBadStub, 4521);
    EXPECT_EQ(kStatusTargetIsStub, 4604);
    EXPECT_EQ(kStatusStubMissing, 4615);
    EXPECT_EQ(std::size(kSfxErrors), 3u);
    EXPECT_STREQ(SfxCategory().name(), "sfx");
    for (const ErrorInfo<SfxError>& e : kSfxErrors) {
        const std::error_code code = e.value;
        EXPECT_EQ(&code.category(), &SfxCategory());
        EXPECT_EQ(code.message(), e.description);
    }
}

// The message ids as they were when the table was keyed by bare numbers.
TEST(SfxStatus, NumbersKeepTheirTexts) {
    const struct {
        Status status;
        int text;
    } rows[] = {
        {4108, 522}, {4501, 502}, {4503, 505}, {4505, 506}, {4506, 507}, {4507, 508},
        {4509, 509}, {4510, 510}, {4511, 511}, {4512, 512}, {4513, 513}, {4514, 522},
        {4515, 514}, {4519, 503}, {4520, 504}, {4522, 517}, {4524, 516}, {4525, 518},
        {4526, 519}, {4527, 520}, {4528, 521}, {4530, 515}, {4540, 530}, {4541, 531},
        {4542, 532}, {4543, 533}, {4544, 534}, {4545, 535}, {4604, 523},
    };
    for (const auto& r : rows) EXPECT_EQ(StatusTextId(r.status), r.text) << r.status;
    for (Status s : {0, -2, 4102, 4502, 4521, 4535, 4615, -30064}) {
        EXPECT_EQ(StatusTextId(s), text::kNotExtracted) << s;
    }
}

// Every value of a domain the stub shows has a message of its own or is listed here as shown
// with the generic "could not be extracted" text; a value added to a domain without either
// fails, and so does a listed value that has gained a message.
template <class E, std::size_t N>
void ExpectTextOrGeneric(const ErrorInfo<E> (&all)[N], std::initializer_list<E> generic) {
    for (const ErrorInfo<E>& e : all) {
        SCOPED_TRACE(static_cast<int>(e.value));
        const bool listed = std::find(generic.begin(), generic.end(), e.value) != generic.end();
        const int byCode = StatusTextId(std::error_code(e.value));
        if (listed) {
            EXPECT_EQ(byCode, text::kNotExtracted) << e.description << " has a text";
        } else {
            EXPECT_NE(byCode, text::kNotExtracted) << e.description << " has no text";
            EXPECT_FALSE(StringTable(0).Text(byCode).empty());
        }
        // A bare number finds the same text: no number of these domains has two.
        EXPECT_EQ(StatusTextId(static_cast<Status>(e.value)), byCode);
    }
}

TEST(SfxStatus, EveryValueHasATextOrIsGeneric) {
    ExpectTextOrGeneric(kFileErrors, {FileError::kCopy, FileError::kDelete, FileError::kAccess,
                                      FileError::kExists, FileError::kTooMany, FileError::kClose,
                                      FileError::kFailed, FileError::kReadOnly});
    ExpectTextOrGeneric(
        kEngineErrors,
        {EngineError::kRead, EngineError::kWrongSize, EngineError::kMemoryCorrupted,
         EngineError::kOpen, EngineError::kSeek, EngineError::kNotFound,
         EngineError::kTargetIsFolder, EngineError::kLegacy, EngineError::kTemporaryFile,
         EngineError::kCancelled, EngineError::kRemove, EngineError::kReadOnly, EngineError::kKdf,
         EngineError::kTooBig, EngineError::kSkipped, EngineError::kOverwriteAll});
    ExpectTextOrGeneric(kSfxErrors, {SfxError::kBadStub, SfxError::kStubMissing});
}

TEST(SfxStatus, AStatusIsWordedWithinItsDomain) {
    EXPECT_EQ(StatusTextId(SfxError::kTargetIsStub), 523);
    // 4604 of another domain (the application's "source could not be deleted") is not the stub.
    EXPECT_EQ(StatusTextId(std::error_code(4604, EngineCategory())), text::kNotExtracted);
    EXPECT_EQ(StatusTextId(std::error_code(4514, FileCategory())), text::kNotExtracted);
    EXPECT_EQ(StatusTextId(std::error_code(ENOSPC, std::generic_category())), text::kNotExtracted);
    EXPECT_EQ(StatusTextId(std::error_code()), text::kNotExtracted);
}

}  // namespace
}  // namespace sc::sfx
