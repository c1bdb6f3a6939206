#pragma once
// Looking into the password history: asking for the history file and its password (with the
// wrong-password delay of the history password), reading every record for display and the text
// the viewer copies to the clipboard. No toolkit: a front end plugs in HistoryAccessUi.
//
// Secrets: the history password lives only from the login until the records are read; the
// records' passwords are wiped when a record is destroyed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "app/core/window_texts.h"
#include "platform/status.h"

namespace sc::app {

// Texts of the history viewer.
inline constexpr int kTextHistoryPasswordEmpty = 141;  // "You must enter a password!"
inline constexpr int kTextHistoryFileMissing = 193;    // "The password history file %s does..."

// One record as the viewer shows it (UTF-8).
struct HistoryRecord {
    std::string archive;
    std::string password;
    std::string created;  // "%x %X" of the local time, empty when the record holds no valid time
    std::string comment;

    HistoryRecord() = default;
    HistoryRecord(const HistoryRecord&) = default;
    HistoryRecord& operator=(const HistoryRecord&) = default;
    ~HistoryRecord();
};

// What asking for access needs from a front end.
class HistoryAccessUi {
  public:
    virtual ~HistoryAccessUi() = default;
    // The login: `path` comes prefilled and goes back as the user left it; `password` (UTF-8,
    // the caller wipes it) comes back typed. False: Cancel.
    virtual bool AskLogin(std::string& path, std::string& password) = 0;
    virtual void ShowMessage(std::string_view text, Icon icon) = 0;
    // A wrong-password wait of `seconds` with the text; returns when it is over.
    virtual void DelayWait(int seconds, std::string_view text) = 0;
    // Around the password check and the reading (the wait cursor).
    virtual void BeginWait() {}
    virtual void EndWait() {}
};

// Asks until the user gives the right password of an existing history file or gives up. A
// pending wait of the history password is served first. A missing file (193) or an empty
// password (141) asks again, so does a file that is not a history file; any other failure of
// the check is shown and refuses. A wrong password costs its delay and asks again; the right
// one removes the delay record.
// True: `path` is the accepted file and `password` its password in the engine's form (the
// caller wipes it). False: refused, `password` empty.
[[nodiscard]] bool AskHistoryAccess(HistoryAccessUi& ui, const StringTable& texts,
                                    std::string& path, std::string& password);

// Every record of the file, in file order, appended to `out`; `password` is wiped. 0 or the
// status of the read; records before a damaged one are kept.
[[nodiscard]] Status ReadHistoryRecords(const std::string& path, std::string& password,
                                        std::vector<HistoryRecord>& out);

// Access, then the records. A failed read is shown (its status text); the records read before
// the failure stay. False: refused, or nothing could be read.
[[nodiscard]] bool OpenHistory(HistoryAccessUi& ui, const StringTable& texts, std::string& path,
                               std::vector<HistoryRecord>& records);

// A record's creation time (FILETIME) as "%x %X" of `localeName`'s LC_TIME (nullptr: the
// environment's) in local time; empty for 0 and times that are no valid date.
[[nodiscard]] std::string HistoryCreatedText(std::uint64_t filetime,
                                             const char* localeName = nullptr);

// The clipboard text: one line per record in order, archive, password, created and comment
// separated by single blanks, each line ended by "\n". It holds the passwords: the caller wipes
// it.
[[nodiscard]] std::string HistoryClipboardText(const std::vector<HistoryRecord>& records);

}  // namespace sc::app
