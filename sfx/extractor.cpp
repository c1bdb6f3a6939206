#include "sfx/extractor.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_extract.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "engine/entry_name.h"
#include "engine/extract_report.h"
#include "engine/password_delay.h"
#include "engine/query_container.h"
#include "platform/codepage.h"
#include "platform/secure_memory.h"

namespace sc::sfx {
namespace {

constexpr std::size_t kMaxQuestionName = 1024;
constexpr std::size_t kMaxListedEntries = 20;

std::string IdentifierOf(const ContainerInfo& info) {
    return std::string(info.identifier, strnlen(info.identifier, sizeof(info.identifier)));
}

void Waiter(int seconds, std::string_view text, void* context) {
    static_cast<ExtractorUi*>(context)->DelayWait(seconds, text);
}

std::string JoinTarget(const std::string& folder, const std::string& relative) {
    if (folder.empty() || folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `chars` characters of UTF-8 text, never splitting one.
std::string_view FirstChars(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < chars; ++n) {
        ++i;
        while (i < text.size() && IsUtf8Continuation(text[i])) ++i;
    }
    return text.substr(0, i);
}

// A name as a message shows it: control characters (C0, DEL, C1) become '?'.
std::string ShownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            out += '?';
            if (c1) ++i;
        } else {
            out += name[i];
        }
    }
    return out.empty() ? std::string("?") : out;
}

// `folder` as an absolute path, as the user will look for it; as given when it cannot be
// resolved.
std::string AbsoluteFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) != nullptr) return resolved;
    return folder;
}

}  // namespace

volatile std::sig_atomic_t Extractor::cancelRequested_ = 0;

Extractor::Extractor(StringTable texts, std::string stubPath, std::string archivePath,
                     ExtractorUi& ui)
    : texts_(texts),
      stubPath_(std::move(stubPath)),
      archivePath_(std::move(archivePath)),
      ui_(ui) {}

void Extractor::RequestCancel() noexcept {
    cancelRequested_ = 1;
}

void Extractor::ClearCancel() noexcept {
    cancelRequested_ = 0;
}

std::string Extractor::DefaultTarget(const std::string& stubPath) {
    const std::size_t slash = stubPath.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return stubPath.substr(0, slash);
}

void Extractor::CheckEarlierFailure() {
    ScopedKeySlots keys;
    ContainerInfo info{};
    const Status s = QueryArchiveInfo(archivePath_, kProbePassword, keys.slots, info);
    if (s != DTWERR_OK && s != DTWERR_SC_PASSWORD) return;
    identifier_ = IdentifierOf(info);
    (void)DelayServePending(identifier_, texts_.Text(text::kEarlierFailure), &Waiter, &ui_);
}

bool Extractor::TargetIsStub(const std::string& target, const ArchiveEntryMap& entries) const {
    struct stat self {};
    if (::stat(stubPath_.c_str(), &self) != 0) return false;
    for (const auto& [name, entry] : entries) {
        (void)entry;
        std::string relative;
        if (EntryNameToPath(name, relative) != DTWERR_OK) continue;
        struct stat st {};
        const std::string path = JoinTarget(target, relative);
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == self.st_dev &&
            st.st_ino == self.st_ino) {
            return true;
        }
    }
    return false;
}

AfterAttempt Extractor::Extract(std::string_view password, std::string_view target) {
    ui_.NoteCleared();
    ui_.BeginBusy();
    attempted_ = true;
    const std::string folder = target.empty() ? std::string(".") : std::string(target);

    std::string ansi;
    const bool representable = codepage::Utf8ToAnsi(FirstChars(password, kMaxPasswordChars), ansi);
    ScopedKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap entries;
    ExtractReport report;
    Status s = DTWERR_SC_PASSWORD;
    std::string identifier = identifier_;
    // A password the archive format cannot hold cannot be the right one; trying its lossy form
    // could match another password.
    if (representable) {
        s = QueryArchiveInfo(archivePath_, ansi.c_str(), keys.slots, info, &entries);
        if (s == DTWERR_OK || s == DTWERR_SC_PASSWORD) identifier = IdentifierOf(info);
    }
    if (s == DTWERR_SC_PASSWORD) {
        if (!identifier.empty()) {
            (void)DelayServeFailure(identifier, texts_.Text(text::kWrongPasswordWait), &Waiter,
                                    &ui_);
        }
    } else if (s == DTWERR_OK) {
        (void)DelayRemove(identifier);
        if (TargetIsStub(folder, entries)) {
            s = kStatusTargetIsStub;
        } else {
            int overwriteAll = 0;
            ui_.ExtractionRunning(true);
            s = ExtractArchive(archivePath_, ansi.c_str(), keys.slots, folder, overwriteAll,
                               nullptr, this, &report);
            ui_.ExtractionRunning(false);
            // An entry that did not arrive is never passed over in silence.
            if (s == DTWERR_OK && !report.problems.empty()) s = DTWERR_SC_INCOMPLETE;
            if (s == DTWERR_OK && (report.directoryRebuilt || report.duplicateNames)) {
                s = DTWERR_SC_DAMAGED;
            }
            if (s == DTWERR_SC_INCOMPLETE && report.Damaged()) s = DTWERR_SC_DAMAGED;
        }
    }
    SecureZero(ansi);
    lastStatus_ = s;

    ui_.CloseProgress();
    if (s == DTWERR_OK) {
        const std::optional<std::string_view> text = texts_.LoadLocalText(text::kExtractedTo);
        const std::optional<std::string_view> caption = texts_.LoadLocalText(text::kCaption);
        const std::string where = AbsoluteFolder(folder);
        if (text && caption)
            ui_.ShowExtracted(*caption, FormatText(*text, {ShownName(where)}), where);
    } else if (s == DTWERR_SC_PASSWORD) {
        ui_.NoteWrongPassword(texts_.Text(text::kWrongPasswordNote));
    } else {
        ShowOutcome(s, report);
    }
    ui_.EndBusy();

    switch (s) {
        case kStatusTargetIsStub:
        case DTWERR_SC_WRITE:
        case DTWERR_FIO_DISK_FULL:
        case DTWERR_SC_EXISTS:
            return AfterAttempt::RetryTarget;
        case DTWERR_SC_PASSWORD:
            return AfterAttempt::RetryPassword;
        default:
            return AfterAttempt::End;
    }
}

int Extractor::ExitStatus() const noexcept {
    if (!attempted_) return kSfxExitCancelled;
    switch (lastStatus_) {
        case DTWERR_OK:
            return kSfxExitExtracted;
        case DTWERR_SC_PASSWORD:
            return kSfxExitWrongPassword;
        case DTWERR_SC_CANCELLED:
            return kSfxExitCancelled;
        // What is wrong with the archive itself, as the main program counts it.
        case DTWERR_SC_BAD_FILE:
        case DTWERR_SC_HEADER_CHECKSUM:
        case DTWERR_SC_CHECKSUM:
        case DTWERR_SC_VERSION:
        case DTWERR_SC_COMPRESSION:
        case DTWERR_SC_BAD_ALGORITHM:
        case DTWERR_SC_DAMAGED:
            return kSfxExitDamaged;
        default:
            return kSfxExitNoPayload;
    }
}

bool Extractor::ShowStubMessage(int textId, MessageKind kind,
                                std::initializer_list<std::string_view> args) {
    const std::optional<std::string_view> text = texts_.LoadLocalText(textId);
    const std::optional<std::string_view> caption = texts_.LoadLocalText(text::kCaption);
    if (!text || !caption) return false;
    ui_.ShowMessage(*caption, FormatText(*text, args), kind);
    return true;
}

void Extractor::ShowStatusMessage(Status status) {
    (void)ShowStubMessage(StatusTextId(status), MessageKind::Error, {});
}

void Extractor::ShowOutcome(Status status, const ExtractReport& report) {
    const std::optional<std::string_view> text = texts_.LoadLocalText(StatusTextId(status));
    const std::optional<std::string_view> caption = texts_.LoadLocalText(text::kCaption);
    if (!text || !caption) return;
    std::string message = FormatText(*text, {});
    std::size_t listed = 0;
    for (const ExtractProblem& problem : report.problems) {
        // A message box has room for a screenful; the rest is summed up.
        if (listed == kMaxListedEntries) {
            message += "\n...";
            break;
        }
        ++listed;
        const std::string reason = FormatText(texts_.Text(StatusTextId(problem.status)), {});
        // As a path below the target folder.
        std::string name = ShownName(FirstChars(EntryNameToUtf8(problem.name), kMaxQuestionName));
        std::replace(name.begin(), name.end(), '\\', '/');
        message += '\n';
        message += FormatText(texts_.Text(text::kEntryNotExtracted), {name, reason});
    }
    ui_.ShowMessage(*caption, message, MessageKind::Error);
}

bool Extractor::OnProgress(const ProgressEvent& event) {
    // The file line changes for the key derivation and for each new entry; the other phases and
    // progress within an entry keep it.
    std::string file;
    if (event.phase == ProgressPhase::GeneratingKey) {
        file = texts_.Text(text::kGeneratingKey);
    } else if (event.phase == ProgressPhase::Entry && !event.entry.empty()) {
        file = FormatText(texts_.Text(text::kCurrentFile), {event.entry});
    }
    const int permille = std::clamp(event.permille, 0, 1000);
    const std::string overall =
        FormatText(texts_.Text(text::kOverallProgress), {std::to_string(permille / 10)});
    if (!ui_.Progress(overall, file, permille) || cancelRequested_ != 0) cancelled_ = true;
    return !cancelled_;
}

sc::OverwriteAnswer Extractor::AskOverwrite(const OverwriteQuestion& question) {
    const std::string text = FormatText(texts_.Text(text::kAlreadyExists),
                                        {FirstChars(question.name, kMaxQuestionName)});
    switch (ui_.AskOverwrite(text)) {
        case OverwriteAnswer::Yes:
            return sc::OverwriteAnswer::Yes;
        case OverwriteAnswer::No:
            return sc::OverwriteAnswer::No;
        case OverwriteAnswer::YesToAll:
            return sc::OverwriteAnswer::YesToAll;
        case OverwriteAnswer::Cancel:
            break;
    }
    return sc::OverwriteAnswer::Stop;
}

}  // namespace sc::sfx
