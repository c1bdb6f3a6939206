#pragma once
// What the work step of an operation tells its front end while it runs: structured progress,
// messages, the wrong-password wait and the questions the interaction policy leaves to the user.
//
// The work step may run on any thread and calls the observer on that thread. An observer of a
// windowed front end hands each call over to its GUI thread; OnQuestion and OnDelayWait block
// the work until they return. The observer never cancels by its return values: it sets the
// operation's CancellationToken instead.
#include <cstdint>
#include <string_view>

#include "app/core/user_interface.h"

namespace sc::app {

// The step an operation is at.
enum class OperationPhase {
    Started,            // nothing named yet
    GeneratingKey,      // deriving the key from the password
    ProcessingArchive,  // reading or rewriting the archive as a whole
    Entry,              // working on `entry`
    Cancelling,         // a cancellation was accepted; the current step finishes first
    CopyingArchive,     // copying the archive; cannot be cancelled
    Wiping,             // securely deleting `entry` after the operation itself
};

struct OperationProgress {
    OperationPhase phase = OperationPhase::Started;
    // Entry and Wiping: the entry name as UTF-8, or the file path as the file system has it.
    // Empty in the other phases.
    std::string_view entry;
    int permille = 0;  // of the whole operation, 0..1000
    // Bytes of the whole operation; both 0 when the step does not count bytes.
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// The questions an operation can meet. `subject` names the file or entry concerned.
enum class QuestionKind {
    Overwrite,              // the target file or entry exists: replace it?
    ConfirmDelete,          // securely delete this file?
    DeleteReadOnly,         // the file is read-only: delete it anyway?
    DeleteReadOnlyArchive,  // the decrypted archive is read-only: delete it anyway?
    GoOnAfterFailure,       // the file could not be deleted: go on with the others?
    GoOnWithChangedSource,  // the source changed since it was encrypted and stays: go on?
    GoOnPastLink,           // the file lies beyond a folder link and stays: go on?
    Confirm,                // a plain yes/no question; `subject` is its text
};

struct OperationQuestion {
    QuestionKind kind = QuestionKind::Confirm;
    std::string_view subject;
    // Yes to All is among the answers (more files of the same kind follow).
    bool offersYesToAll = false;
};

class OperationObserver {
  public:
    virtual ~OperationObserver() = default;

    // Progress; called often. Cheap work only, no blocking.
    virtual void OnProgress(const OperationProgress& progress) = 0;
    // The progress display is no longer needed; harmless when there is none.
    virtual void OnProgressEnd() = 0;
    // A question the policy leaves to the user (only under InteractionPolicy::AskUser). The
    // answers: Yes, No, Cancel, and Yes to All when offered.
    virtual Answer OnQuestion(const OperationQuestion& question) = 0;
    // A message for the user, formatted and in UTF-8.
    virtual void OnMessage(std::string_view text, Icon icon) = 0;
    // The wrong-password wait: returns after `seconds`, showing `text` meanwhile.
    virtual void OnDelayWait(int seconds, std::string_view text) = 0;
};

}  // namespace sc::app
