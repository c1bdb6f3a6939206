#include "app/core/history_access.h"

#include <locale.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/core/controller.h"
#include "app/core/extra_texts.h"
#include "app/core/locale_handle.h"
#include "app/core/status_text.h"
#include "engine/password_delay.h"
#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/codepage.h"
#include "platform/secure_memory.h"

namespace sc::app {

namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFiletimeUnixOffset = 116444736000000000ULL;
constexpr std::uint64_t kFiletimePerSecond = 10000000ULL;
// Windows takes no time from the upper half as a date, nor anything after the year 30827.
constexpr std::uint64_t kFiletimeLimit = 0x8000000000000000ULL;
constexpr int kLastYear = 30827;

void Waiter(int seconds, std::string_view text, void* context) {
    static_cast<HistoryAccessUi*>(context)->DelayWait(seconds, text);
}

class WaitCursor {
  public:
    explicit WaitCursor(HistoryAccessUi& ui) : ui_(ui) { ui_.BeginWait(); }
    ~WaitCursor() { ui_.EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HistoryAccessUi& ui_;
};

// The password check cannot tell a foreign file from a wrong password; the signature can.
// (Reading never requires it, so an odd signature with the right password still opens.) A file
// that cannot be read is not called foreign: its open failure says more.
bool IsForeignFile(const std::string& path) {
    constexpr std::size_t kLength = sizeof history::kSignature - 1;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::array<char, kLength> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.bad()) return false;
    return static_cast<std::size_t>(in.gcount()) < kLength ||
           std::memcmp(head.data(), history::kSignature, kLength) != 0;
}

std::string FormatTime(const std::tm& tm, locale_t locale) {
    char buffer[128];
    const std::size_t n = strftime_l(buffer, sizeof buffer, "%x %X", &tm, locale);
    return std::string(buffer, n);
}

}  // namespace

HistoryRecord::~HistoryRecord() {
    SecureZero(password);
}

bool AskHistoryAccess(HistoryAccessUi& ui, const StringTable& texts, std::string& path,
                      std::string& password) {
    SecureZero(password);
    password.clear();
    (void)DelayServePending(kHistoryDelayName, texts.Text(kTextWaitPending), &Waiter, &ui);
    for (;;) {
        std::string typed;
        const bool given = ui.AskLogin(path, typed);
        std::string ansi;
        const bool converted = given && codepage::Utf8ToAnsi(typed, ansi);
        const bool empty = typed.empty();
        SecureZero(typed);
        if (!given) return false;

        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            SecureZero(ansi);
            ui.ShowMessage(texts.Format(kTextHistoryFileMissing, path), Icon::Stop);
            continue;
        }
        if (empty) {
            ui.ShowMessage(texts.Text(kTextHistoryPasswordEmpty), Icon::Exclamation);
            continue;
        }
        if (!converted) {
            SecureZero(ansi);
            ui.ShowMessage(texts.Text(kTextPasswordNotAnsi), Icon::Exclamation);
            continue;
        }

        int right = 0;
        Status status = 0;
        {
            WaitCursor wait(ui);
            status = history::CheckPassword(path.c_str(), ansi.c_str(), &right);
        }
        if (status == 0 && right != 0) {
            (void)DelayRemove(kHistoryDelayName);
            password = std::move(ansi);
            return true;
        }
        SecureZero(ansi);
        // A file of something else fails the check in its own way (a wrong password, an
        // unknown algorithm, too short): named as what it is, and the user may choose another.
        if (IsForeignFile(path)) {
            ui.ShowMessage(texts.Format(kTextNotAHistoryFile, path), Icon::Stop);
            continue;
        }
        if (status != 0) {
            ui.ShowMessage(StatusMessage(texts, status), Icon::Stop);
            return false;
        }
        (void)DelayServeFailure(kHistoryDelayName, texts.Text(kTextWaitAfterFailure), &Waiter, &ui);
    }
}

Status ReadHistoryRecords(const std::string& path, std::string& password,
                          std::vector<HistoryRecord>& out) {
    std::vector<history::HistoryEntry> entries;
    const Status status = history::Read(path.c_str(), password.c_str(), entries);
    SecureZero(password);
    out.reserve(out.size() + entries.size());
    for (const history::HistoryEntry& entry : entries) {
        HistoryRecord& record = out.emplace_back();
        record.archive = history::FieldToUtf8(entry.path);
        record.password = codepage::AnsiToUtf8(history::FieldText(entry.password));
        record.created = HistoryCreatedText(entry.created);
        record.comment = history::FieldToUtf8(entry.comment);
    }
    // The entries wipe themselves as the vector goes.
    return status;
}

bool OpenHistory(HistoryAccessUi& ui, const StringTable& texts, std::string& path,
                 std::vector<HistoryRecord>& records) {
    std::string password;
    if (!AskHistoryAccess(ui, texts, path, password)) return false;
    Status status = 0;
    const std::size_t before = records.size();
    {
        WaitCursor wait(ui);
        status = ReadHistoryRecords(path, password, records);
    }
    if (status != 0) ui.ShowMessage(StatusMessage(texts, status), Icon::Stop);
    return status == 0 || records.size() > before;
}

std::string HistoryCreatedText(std::uint64_t filetime, const char* localeName) {
    if (filetime == 0 || filetime >= kFiletimeLimit) return {};
    const std::int64_t seconds =
        static_cast<std::int64_t>(filetime / kFiletimePerSecond) -
        static_cast<std::int64_t>(kFiletimeUnixOffset / kFiletimePerSecond);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 > kLastYear) return {};

    static const std::string environment = [] {
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') return std::string(value);
        }
        return std::string("C");
    }();
    const LocaleHandle chosen(LC_TIME_MASK | LC_CTYPE_MASK,
                              localeName != nullptr ? localeName : environment.c_str());
    if (chosen.Get() != locale_t{}) {
        std::string text = FormatTime(tm, chosen.Get());
        // A locale of another code set: its text would not display; C's form always does.
        if (codepage::IsValidUtf8(text)) return text;
    }
    const LocaleHandle c(LC_TIME_MASK | LC_CTYPE_MASK, "C");
    return FormatTime(tm, c.Get());
}

std::string HistoryClipboardText(const std::vector<HistoryRecord>& records) {
    // Sized once: a growing buffer would leave copies of the passwords behind.
    std::size_t size = 0;
    for (const HistoryRecord& record : records) {
        size += record.archive.size() + record.password.size() + record.created.size() +
                record.comment.size() + 4;
    }
    std::string text;
    text.reserve(size);
    for (const HistoryRecord& record : records) {
        text.append(record.archive).append(1, ' ').append(record.password).append(1, ' ');
        text.append(record.created).append(1, ' ').append(record.comment).append(1, '\n');
    }
    return text;
}

}  // namespace sc::app
