#include "app/core/status_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "app/core/app_status.h"
#include "app/core/extra_texts.h"
#include "history/history_status.h"
#include "sfx/sfx_status.h"

namespace sc::app {
namespace {

using history::HistoryError;
using sfx::SfxError;

constexpr int kFunctionFailed = 140;

template <class E>
struct Row {
    E status;
    int messageId;
};

// The statuses with a text of their own, per domain. A status missing here is shown as
// "Function failed!" (140).
constexpr Row<FileError> kFileRows[] = {
    {FileError::kAccess, 167},
    // The disk filled while extracting.
    {FileError::kDiskFull, 159},
};

constexpr Row<EngineError> kEngineRows[] = {
    {EngineError::kNotImplemented, 147},
    {EngineError::kRead, 148},
    {EngineError::kExists, 149},
    {EngineError::kWrongSize, 150},
    {EngineError::kNoMemory, 151},
    {EngineError::kBadAlgorithm, 152},
    {EngineError::kHash, 153},
    {EngineError::kMemoryCorrupted, 154},
    {EngineError::kKey, 155},
    {EngineError::kCrypt, 156},
    {EngineError::kChecksum, 157},
    {EngineError::kAccess, 167},
    {EngineError::kCreate, 158},
    {EngineError::kWrite, 159},
    {EngineError::kWriteFailed, 160},
    {EngineError::kOpen, 165},
    {EngineError::kSeek, 166},
    {EngineError::kNotFound, 161},
    {EngineError::kPassword, 162},
    {EngineError::kBufferTooSmall, 178},
    {EngineError::kHeaderChecksum, 177},
    {EngineError::kVersion, 179},
    {EngineError::kKeySize, 180},
    {EngineError::kCompression, 181},
    {EngineError::kBadFile, 182},
    {EngineError::kPath, 176},
    {EngineError::kTargetIsFolder, 184},
    {EngineError::kTemporaryFile, 61288},
    {EngineError::kRemove, 61322},
    {EngineError::kReadOnly, 61327},
    {EngineError::kTooBig, 61334},
    {EngineError::kInUse, kTextArchiveInUse},
    {EngineError::kDamaged, kTextArchiveDamaged},
    {EngineError::kLinkRefused, kTextLinkRefused},
    {EngineError::kIncomplete, kTextExtractionIncomplete},
    {EngineError::kCaseClash, kTextCaseClash},
    {EngineError::kSelfTarget, kTextSelfTarget},
};

constexpr Row<SharedError> kSharedRows[] = {
    {SharedError::kOpen, 165},
    {SharedError::kNotFound, 161},
};

constexpr Row<HistoryError> kHistoryRows[] = {
    {HistoryError::kShortRead, 148},
    {HistoryError::kWriteFailed, 160},
    {HistoryError::kWrongPassword, 162},
};

constexpr Row<AppError> kAppRows[] = {
    {AppError::kSfxTemplate, 168},      {AppError::kFileTooBig, 169},
    {AppError::kSameName, 172},         {AppError::kDeleteSource, 173},
    {AppError::kPasswordShort, 183},    {AppError::kTargetIsFolder, 184},
    {AppError::kConfigRead, 164},       {AppError::kConfigWrite, 185},
    {AppError::kNoHistoryFile, 61257},  {AppError::kPasswordMismatch, 61268},
    {AppError::kMailFailed, 61270},     {AppError::kNoMailClient, 61271},
    {AppError::kNoDefaultMail, 61272},  {AppError::kNoSfxStub, 194},
    {AppError::kViewStart, 61308},      {AppError::kNoAssociation, 61309},
    {AppError::kKeyringRefused, 61541},
};

// Building a self-extractor. The stub's own 4604 never reaches the application, whose 4604 means
// something else.
constexpr Row<SfxError> kSfxRows[] = {
    {SfxError::kBadStub, 175},
    {SfxError::kStubMissing, 194},
};

// The rows of every domain by number, for callers that hold a bare Status. A number in two
// domains' rows must carry one text there (4615: the application's and the builder's "sealsfx
// missing").
template <class E, std::size_t N>
constexpr void Append(const Row<E> (&rows)[N], StatusMessageRow*& out) {
    for (const Row<E>& r : rows) *out++ = {static_cast<int>(r.status), r.messageId};
}

constexpr std::size_t kDomainRowCount = std::size(kFileRows) + std::size(kEngineRows) +
                                        std::size(kSharedRows) + std::size(kHistoryRows) +
                                        std::size(kAppRows) + std::size(kSfxRows);

constexpr std::array<StatusMessageRow, kDomainRowCount> DomainRowsByNumber() {
    std::array<StatusMessageRow, kDomainRowCount> all{};
    StatusMessageRow* out = all.data();
    Append(kFileRows, out);
    Append(kEngineRows, out);
    Append(kSharedRows, out);
    Append(kHistoryRows, out);
    Append(kAppRows, out);
    Append(kSfxRows, out);
    std::sort(all.begin(), all.end(), [](const StatusMessageRow& a, const StatusMessageRow& b) {
        return a.status < b.status || (a.status == b.status && a.messageId < b.messageId);
    });
    return all;
}
constexpr std::array<StatusMessageRow, kDomainRowCount> kDomainRows = DomainRowsByNumber();

constexpr bool OneTextPerNumber() {
    for (std::size_t i = 1; i < kDomainRows.size(); ++i) {
        if (kDomainRows[i - 1].status == kDomainRows[i].status &&
            kDomainRows[i - 1].messageId != kDomainRows[i].messageId)
            return false;
    }
    return true;
}
static_assert(OneTextPerNumber());

constexpr std::size_t CountNumbers() {
    std::size_t n = kDomainRows.empty() ? 0 : 1;
    for (std::size_t i = 1; i < kDomainRows.size(); ++i) {
        if (kDomainRows[i - 1].status != kDomainRows[i].status) ++n;
    }
    return n;
}

constexpr std::array<StatusMessageRow, CountNumbers()> RowsByNumber() {
    std::array<StatusMessageRow, CountNumbers()> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kDomainRows.size(); ++i) {
        if (i == 0 || kDomainRows[i - 1].status != kDomainRows[i].status)
            rows[n++] = kDomainRows[i];
    }
    return rows;
}
constexpr std::array<StatusMessageRow, CountNumbers()> kRows = RowsByNumber();

template <class E, std::size_t N>
int FindRow(const Row<E> (&rows)[N], int value) {
    for (const Row<E>& r : rows) {
        if (static_cast<int>(r.status) == value) return r.messageId;
    }
    return kFunctionFailed;
}

// The text of `id` with `arg`; "already exists" with a name says that the file was kept.
std::string Message(const StringTable& table, int id, bool exists, std::string_view arg) {
    if (id == 0) return {};
    if (exists && !arg.empty()) id = kTextTargetKept;
    return table.Format(id, arg);
}

}  // namespace

int MessageIdForStatus(int status) {
    if (status == DTWERR_SC_CANCELLED) return 0;
    auto it = std::lower_bound(kRows.begin(), kRows.end(), status,
                               [](const StatusMessageRow& r, int s) { return r.status < s; });
    return it != kRows.end() && it->status == status ? it->messageId : kFunctionFailed;
}

int MessageIdForStatus(std::error_code status) {
    if (status == EngineError::kCancelled) return 0;
    const std::error_category& category = status.category();
    const int value = status.value();
    if (category == FileCategory()) return FindRow(kFileRows, value);
    if (category == EngineCategory()) return FindRow(kEngineRows, value);
    if (category == SharedCategory()) return FindRow(kSharedRows, value);
    if (category == history::HistoryCategory()) return FindRow(kHistoryRows, value);
    if (category == AppCategory()) return FindRow(kAppRows, value);
    if (category == sfx::SfxCategory()) return FindRow(kSfxRows, value);
    return kFunctionFailed;
}

std::string StatusMessage(const StringTable& table, int status, std::string_view arg) {
    return Message(table, MessageIdForStatus(status), status == DTWERR_SC_EXISTS, arg);
}

std::string StatusMessage(const StringTable& table, std::error_code status, std::string_view arg) {
    return Message(table, MessageIdForStatus(status), status == EngineError::kExists, arg);
}

std::string VersionText(int version) {
    const FormatArg args[] = {version / 100, version % 100};
    return FormatText("%d.%02d", args);
}

std::span<const StatusMessageRow> StatusMessageTable() {
    return kRows;
}

}  // namespace sc::app
