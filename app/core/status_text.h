#pragma once
// The message shown for a status code.
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "app/core/string_table.h"

namespace sc::app {

// Id of the text shown for `status`; 0 for 4535 (cancelled by the user: nothing is shown);
// 140 "Function failed!" for every status without a text of its own (4614 included).
int MessageIdForStatus(int status);
// The same for a status of one of the domains (FileError, EngineError, SharedError,
// HistoryError, AppError, SfxError), looked up among that domain's rows only: the stub's
// SfxError::kTargetIsStub is not the application's 4604. 140 for any other category.
int MessageIdForStatus(std::error_code status);

// The message for `status`: the text of MessageIdForStatus formatted with `arg` (the file name
// for 4537, the version text for 4525); empty for 4535. 4503 with a file name says that the
// existing file was kept.
std::string StatusMessage(const StringTable& table, int status, std::string_view arg = {});
std::string StatusMessage(const StringTable& table, std::error_code status,
                          std::string_view arg = {});

// An archive format version as shown in the 4525 message: "%d.%02d" of version / 100 and
// version % 100 (210 -> "2.10").
std::string VersionText(int version);

struct StatusMessageRow {
    int status;
    int messageId;
};
// Every status number with a text of its own, ordered by status.
std::span<const StatusMessageRow> StatusMessageTable();

}  // namespace sc::app
