#pragma once
// The self-extractor's flow between its user interface and the engine: the wrong-password wait
// at start, one extraction attempt per Extract command, the engine's progress events and
// overwrite questions, and the messages. Front ends (window or terminal) implement ExtractorUi
// and run the main dialog; everything they show comes from here, already formatted in the
// user's language.
#include <csignal>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/archive_entry.h"
#include "engine/engine_observer.h"
#include "engine/extract_report.h"
#include "platform/status.h"
#include "sfx/sfx_status.h"
#include "sfx/string_table.h"

namespace sc::sfx {

enum class MessageKind { Information, Error };
enum class OverwriteAnswer { Yes, No, YesToAll, Cancel };

class ExtractorUi {
  public:
    virtual ~ExtractorUi() = default;
    // A message box with an OK button.
    virtual void ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) = 0;
    // The wrong-password wait: `seconds` with `text`, not to be ended early.
    virtual void DelayWait(int seconds, std::string_view text) = 0;
    // One progress report: the first of an attempt opens the progress display; `file` empty
    // keeps the file line as it is. False when the user asked to cancel.
    virtual bool Progress(std::string_view overall, std::string_view file, int permille) = 0;
    // Closes the progress display of the attempt, if any.
    virtual void CloseProgress() = 0;
    // The overwrite question; `question` is the formatted "already exists" text.
    virtual OverwriteAnswer AskOverwrite(std::string_view question) = 0;
    // Wait cursor around an attempt.
    virtual void BeginBusy() {}
    virtual void EndBusy() {}
    // Marks the span in which the engine writes into the target folder (a request to end the
    // program should then cancel rather than kill, so no unfinished file stays behind).
    virtual void ExtractionRunning(bool running) { (void)running; }
    // The message after a successful extraction into `folder` (absolute); a window may offer
    // to open the folder.
    virtual void ShowExtracted(std::string_view caption, std::string_view text,
                               const std::string& folder) {
        (void)folder;
        ShowMessage(caption, text, MessageKind::Information);
    }
    // The note after a wrong password (once its wait is over): it stays visible until the next
    // attempt begins (NoteCleared).
    virtual void NoteWrongPassword(std::string_view note) { (void)note; }
    virtual void NoteCleared() {}
};

// Exit statuses of the self-extractor, by how its run ended.
inline constexpr int kSfxExitExtracted = 0;
inline constexpr int kSfxExitNoPayload = 1;  // also any failure not listed here
inline constexpr int kSfxExitWrongPassword = 3;
inline constexpr int kSfxExitDamaged = 4;
inline constexpr int kSfxExitCancelled = 5;

// What the main dialog does after an attempt.
enum class AfterAttempt {
    End,            // close the dialog
    RetryTarget,    // keep it, focus the target folder
    RetryPassword,  // keep it, empty and focus the password
};

// Status of an extraction whose target would replace the running executable itself.
inline constexpr Status kStatusTargetIsStub = AsStatus(SfxError::kTargetIsStub);

// The fixed password CheckEarlierFailure opens the archive with; only the identifier the open
// returns matters.
inline constexpr char kProbePassword[] = "QZXJK";

inline constexpr std::size_t kMaxPasswordChars = 32;

// Observes its own extractions: progress and questions become texts for the ExtractorUi.
class Extractor : private EngineObserver {
  public:
    // `stubPath`: the running executable (shown in messages, never written); `archivePath`: the
    // private copy of the payload.
    Extractor(StringTable texts, std::string stubPath, std::string archivePath, ExtractorUi& ui);

    // Serves a wait left pending by an earlier wrong password for this archive.
    void CheckEarlierFailure();

    // One attempt with a UTF-8 password and a target folder (empty: the current folder).
    // Shows the result and says what the dialog does next.
    AfterAttempt Extract(std::string_view password, std::string_view target);

    // Status of the last attempt.
    [[nodiscard]] Status lastStatus() const noexcept { return lastStatus_; }

    // The exit status of a run that ends now: by the last attempt's status, or "cancelled"
    // when nothing was attempted (the dialog was closed, the input ended).
    [[nodiscard]] int ExitStatus() const noexcept;

    // Message `textId` formatted with `args` under caption 403; false (nothing shown) when the
    // text or the caption is missing.
    bool ShowStubMessage(int textId, MessageKind kind,
                         std::initializer_list<std::string_view> args);
    void ShowStatusMessage(Status status);
    // The status message of a failed extraction followed by one line for each entry that was
    // not extracted, with its reason (the first 20; "..." for more).
    void ShowOutcome(Status status, const ExtractReport& report);

    // Async-signal-safe: the next progress report of the run answers "cancel".
    static void RequestCancel() noexcept;
    static void ClearCancel() noexcept;

    // Default target folder: the folder of the executable.
    [[nodiscard]] static std::string DefaultTarget(const std::string& stubPath);

  private:
    bool OnProgress(const ProgressEvent& event) override;
    sc::OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    [[nodiscard]] bool TargetIsStub(const std::string& target,
                                    const ArchiveEntryMap& entries) const;

    const StringTable texts_;  // a copy: callers may pass a temporary
    std::string stubPath_;
    std::string archivePath_;
    ExtractorUi& ui_;
    std::string identifier_;  // archive identifier seen at start; empty when unknown
    Status lastStatus_ = DTWERR_OK;
    bool attempted_ = false;
    bool cancelled_ = false;
    static volatile std::sig_atomic_t cancelRequested_;
};

}  // namespace sc::sfx
