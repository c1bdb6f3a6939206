#pragma once
// The commands of the archive window, carried out on the archive document: new, open, close,
// save, save as, send, decrypt the selection, add files or a folder, remove toggling, dropped
// files, the enabling rules of the commands, and the save question when the window closes.
//
// A command that touches the archive on disk has three steps:
//   Prepare... (GUI thread) asks the user what the work needs and returns a job, or nothing
//              when there is nothing to do or the user cancelled;
//   Run...     (any thread) does the work; it reaches the user only through its
//              OperationObserver and stops when its CancellationToken is set;
//   Finish...  (GUI thread) puts the result into the document and shows the outcome.
// While a job exists the document must not be edited: the job holds the document's key
// objects and hands them back in Finish.
//
// The whole commands (Save, Open, New, ...) run these steps in order and hand every work step
// to a WorkRunner: the default runs it on the caller's thread through the UserInterface; a
// windowed front end runs it on a worker while its event loop goes on, and returns when the
// work has ended.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/controller.h"
#include "app/core/interaction_policy.h"
#include "app/core/operation_observer.h"
#include "app/core/self_extractor_builder.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "app/core/window_texts.h"
#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "platform/status.h"

namespace sc::app {

// Texts of the window's commands.
inline constexpr int kTextSaveChanges = 61258;
inline constexpr int kTextSelfExtractorCreated = 61294;  // "... %s has been created ..."
inline constexpr int kTextDropArchive = 61277;           // add or open a dropped archive
inline constexpr int kTextTooBig = 61334;

// Runs one work step to its end and returns its status.
class WorkRunner {
  public:
    using Work = std::function<Status(OperationObserver&, const CancellationToken&)>;
    virtual ~WorkRunner() = default;
    virtual Status Run(const Work& work) = 0;
};

// Runs the work on the caller's thread: progress, questions and waits go to `ui` (Cancel in its
// progress window cancels), under the wait cursor.
class InlineWorkRunner final : public WorkRunner {
  public:
    InlineWorkRunner(UserInterface& ui, const StringTable& texts) : ui_(ui), texts_(texts) {}
    Status Run(const Work& work) override;

  private:
    UserInterface& ui_;
    const StringTable& texts_;
};

// Services of the commands besides the engine; empty members take the defaults.
struct DocumentCommandServices {
    // Sends an archive by mail; default: MailHandoff.
    std::function<Status(const std::string& archive)> sendMail;
    // Builds a self-extractor set up by the caller (new content or a copy of an archive),
    // filling `newKeys`; default: with the stub beside the running program.
    std::function<Status(SelfExtractorBuilder& builder, ContentKeySlots& newKeys,
                         EngineObserver* observer)>
        buildSelfExtractor;
};

// What SaveDocument is asked to do.
struct SaveFlags {
    bool ask = false;       // ask whether to save the changes first (Yes / No / Cancel)
    bool saveAs = false;    // a new target and password
    bool announce = false;  // announce a self-extractor that was made
    bool send = false;      // the Send variant of the dialog
};

// The work of a save, gathered on the GUI thread. Owns its passwords (wiped when it goes) and,
// until FinishSave, the document's key objects.
struct SaveJob {
    SaveJob() = default;
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;
    SaveJob(SaveJob&&) noexcept;
    SaveJob& operator=(SaveJob&&) = delete;
    ~SaveJob();

    SaveFlags flags;
    std::string source;        // the document's archive; empty for an untitled document
    std::string target;        // full path
    std::string oldPassword;   // the document's password (engine form)
    std::string password;      // the password of the saved archive (engine form)
    bool newPassword = false;  // the Save Encrypted dialog was confirmed
    ContentKeySlots keys;      // the document's keys
    ArchiveEntryMap entries;   // the document's entries (the operation list)
    std::optional<Algorithm> algorithm;
    bool compress = true;
    bool selfExtractor = false;
    bool deleteSources = false;
    std::uint16_t wipePasses = 1;
    bool recordHistory = false;
    std::string historyPassword;  // engine form
    std::string comment;
    bool quiet = false;
    InteractionPolicy policy = InteractionPolicy::AskUser;

    // Results of RunSave.
    ContentKeySlots newKeys;  // keys under the new password (save as, self-extractor)
    // After a failure: the document's archive read again (0, or its status) with its entries
    // and format version.
    std::optional<Status> reread;
    ArchiveEntryMap rereadEntries;
    std::uint16_t rereadVersion = 0;
};

// The outcome of SaveDocument.
struct SaveOutcome {
    Status status = 0;  // already shown
    bool cancelled = false;
    std::string target;  // the archive saved (or that would have been)
};

// The interaction step of SaveDocument.
struct SavePreparation {
    Status status = 0;  // a failure before any work (shown by FinishSave / SaveDocument)
    bool cancelled = false;
    std::optional<SaveJob> job;
};

// Opening an archive into the document: the password is tried by the work step.
struct OpenJob {
    OpenJob() = default;
    OpenJob(const OpenJob&) = delete;
    OpenJob& operator=(const OpenJob&) = delete;
    ~OpenJob();

    std::string archive;   // full path
    std::string password;  // engine form
    // Results of RunOpen.
    ContentKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap entries;
};

// What removing (toggling) one entry did, for the list.
struct RemoveChange {
    enum class Action {
        DeleteRow,   // a new entry left the document: delete its row
        RefreshRow,  // the entry's status changed (`status`): redraw its row
        Missing,     // the name is not in the document
    };
    std::string name;
    Action action = Action::Missing;
    int status = ENTRY_STORED;
};

// Whether `command` can be chosen for the document with `selectedRows` rows selected.
[[nodiscard]] bool CommandEnabled(Command command, const ArchiveDocument& document,
                                  std::size_t selectedRows);

class ViewingCopies;

class DocumentCommands {
  public:
    // `runner` null: an InlineWorkRunner over `ui`. The references must outlive the commands.
    DocumentCommands(Controller& controller, ArchiveDocument& document, UserInterface& ui,
                     const StringTable& texts, AppSettings& settings, WorkRunner* runner = nullptr,
                     DocumentCommandServices services = {});
    ~DocumentCommands();
    DocumentCommands(const DocumentCommands&) = delete;
    DocumentCommands& operator=(const DocumentCommands&) = delete;

    // ---- whole commands (GUI thread) -------------------------------------------------------

    // Saves the document: nothing for a document without changes (unless save as); a
    // self-extractor is always saved as; `ask` asks first (No: 0 without saving, Cancel:
    // cancelled); the Save Encrypted dialog when the document has no password or for save as;
    // the history password for a new password; then the save, and after it the document
    // follows the archive on disk (committed on success, read again after a failure; a
    // self-extractor made is announced and the document reset). Failures are shown.
    SaveOutcome SaveDocument(const SaveFlags& flags);

    // New and Close: save with the question, then an empty untitled document unless the user
    // cancelled or the save failed. 0 or the (shown) failure; 4535 when cancelled.
    Status New();
    Status Close() { return New(); }
    Status Save() { return SaveDocument({false, false, true, false}).status; }
    Status SaveAs() { return SaveDocument({false, true, true, false}).status; }
    // Saves (Send variant) and hands the archive to the mail program; its failure is shown.
    Status Send();
    // Saves first (with the question), then the archive `path` (empty: the file chooser), its
    // password in the Open dialog until it opens or the user cancels (a wrong password costs its
    // delay), and the archive becomes the document. An archive of the older format is offered
    // for decryption instead. Failures are shown.
    Status Open(std::string path);
    // Decrypts the document's archive: the entries named in `selection` (map keys), or all
    // when it is empty (then the delete-after option applies). Failures are shown.
    Status DecryptSelection(const std::vector<std::string>& selection);
    // The file and folder choosers, then the chosen paths are added as new entries (the
    // document's questions about unreadable files and existing names).
    Status AddFiles();
    Status AddDirectory();
    // Dropped local paths: one ".ivc" file asks whether to add it (Yes), open it instead (No)
    // or nothing (Cancel); otherwise every path is added as a new entry; a refusal of one path
    // discards the whole drop.
    Status Drop(const std::vector<std::string>& paths);
    // Remove on the entries of these names (map keys), in order: a new entry leaves the
    // document, a stored one becomes removed, a removed one stored again, a replacing one
    // removed. The document's changed mark follows.
    std::vector<RemoveChange> ToggleRemove(const std::vector<std::string>& names);
    // Double click on the entry `name` (map key): opened with its application through
    // `copies` (a stored entry is extracted first). Failures are shown (4617, 4616, the
    // engine's).
    Status ViewEntry(const std::string& name, ViewingCopies& copies);
    // Closing the window: the save question. True when the window may close (saved, not
    // wanted, or nothing to save); false when the user cancelled or the save failed (shown).
    // The window then cleans up its ViewingCopies.
    bool CloseWindow();

    // ---- steps -----------------------------------------------------------------------------

    // GUI thread: the questions and dialogs of a save.
    SavePreparation PrepareSave(const SaveFlags& flags);
    // Any thread: the save itself, the secure deletion of the sources after it, and after a
    // failure the document's archive read again. A cancelled save leaves the archive as the
    // engine guarantees (unchanged unless entries were already removed or replaced).
    Status RunSave(SaveJob& job, OperationObserver& observer, const CancellationToken& cancel);
    // GUI thread: the document follows the outcome; failures are shown. Returns `status` (or
    // the status of the history record).
    Status FinishSave(SaveJob& job, Status status);

    // GUI thread: the Open dialog for `archive` fills `job`; false when the user cancelled.
    bool PrepareOpen(const std::string& archive, OpenJob& job);
    // Any thread: opens the archive and lists it. A wrong password serves its delay (4519);
    // after a right one a pending delay is served.
    Status RunOpen(OpenJob& job, OperationObserver& observer, const CancellationToken& cancel);
    // GUI thread: the archive becomes the document (an older format's archive is offered for
    // decryption). 0, or the status to show.
    Status FinishOpen(OpenJob& job);

    [[nodiscard]] WorkRunner& Runner() { return *runner_; }

  private:
    Status ShowStatus(Status status, std::string_view argument = {});
    Status AddChosen(const std::vector<std::string>& paths);
    // Keeps the user's pending changes over the entries the archive holds after a failed save.
    ArchiveEntryMap PendingOver(const ArchiveEntryMap& stored) const;
    bool TakePassword(std::string& utf8, std::string& out);

    Controller& controller_;
    ArchiveDocument& document_;
    UserInterface& ui_;
    const StringTable& texts_;
    AppSettings& settings_;
    std::optional<InlineWorkRunner> inlineRunner_;
    WorkRunner* runner_;
    DocumentCommandServices services_;
};

}  // namespace sc::app
