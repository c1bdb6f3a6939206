#pragma once
// Whole user operations carried out through the archive engine: encrypting files into a new or
// an existing archive, decrypting an archive (also one of the older format), the password of
// the password history and its records, and the message of every status code.
//
// Each operation has an interaction step and a work step. The interaction step (Prepare...)
// runs on the front end's thread and gathers through the UserInterface what the work needs
// (passwords, target, options) into a request. The work step (Run...) touches no
// UserInterface: it reports to an OperationObserver, answers questions by the request's
// InteractionPolicy, stops when its CancellationToken is set, and may run on any thread. One
// controller runs one work step at a time; the status argument and the first failure are read
// after it has returned. The one-call operations (EncryptFiles, ...) run both steps on the
// caller's thread.
//
// Passwords at this interface are in the engine's form (Windows-1252 bytes, as the history file
// records them); passwords typed into dialogs arrive as UTF-8 and are converted here.
//
// Wrong passwords cost the delay of the wrong-password register: archives are counted under
// their full path, the history password under kHistoryDelayName. The register survives a
// restart, so a wait cut short by ending the process is served at the next attempt.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/history_password_store.h"
#include "app/core/interaction_policy.h"
#include "app/core/operation_observer.h"
#include "app/core/operation_requests.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_entry.h"
#include "engine/engine_observer.h"
#include "engine/extract_report.h"
#include "engine/password_delay.h"
#include "platform/status.h"

namespace sc::app {

// Record name of the history password in the wrong-password register: seven bytes outside the
// printable range, so that no archive path can take it.
inline constexpr std::string_view kHistoryDelayName{"\x01\x1f\x02\x1e\x03\x1d\x04", 7};
static_assert(kHistoryDelayName.size() == 7);

// "Function not implemented!"
inline constexpr Status STATUS_NOT_IMPLEMENTED = 4501;

// Archives of at least this many bytes of content are refused before anything is touched.
inline constexpr std::uint64_t kMaxDocumentContent = 0x80000000ULL;

// Texts the controller shows.
inline constexpr int kTextGeneratingKey = 61290;
inline constexpr int kTextProcessingArchive = 61310;
inline constexpr int kTextCancelling = 61320;
inline constexpr int kTextCopyingFile = 61325;
inline constexpr int kTextProgressFile = 61289;     // "File: %s"
inline constexpr int kTextOverallProgress = 61291;  // "Overall progress: %d %%"
inline constexpr int kTextWaitAfterFailure = 61245;
inline constexpr int kTextWaitPending = 61246;
inline constexpr int kTextStoredHistoryInvalid = 61255;
inline constexpr int kTextDecryptOldArchive = 61276;

// What the self-extractor builder is given.
struct SelfExtractorJob {
    std::string target;  // full path of the self-extractor to make
    const char* password = nullptr;
    const ArchiveEntryMap* entries = nullptr;
    bool compress = true;
    std::optional<Algorithm> algorithm = Algorithm::kAes128;
    bool keepExisting = false;  // -t-: an existing target is not replaced
    EngineObserver* observer = nullptr;
};

// Builds a self-extractor with the stub "sealsfx" of `programFolder` (the folder of the running
// executable); the results of SelfExtractorBuilder::Build (4521 for an empty folder name).
[[nodiscard]] Status BuildSelfExtractor(const SelfExtractorJob& job,
                                        const std::string& programFolder);

// Services the controller uses besides the engine; empty members take the defaults.
struct ControllerServices {
    // Serves a wrong-password wait; nullptr: the observer's OnDelayWait (the user interface's
    // DelayWait in the one-call operations).
    DelayWaiter waiter = nullptr;
    void* waiterContext = nullptr;
    // Sends an archive by mail; default: MailHandoff.
    std::function<Status(const std::string& archive)> sendMail;
    // Builds a self-extractor; default: BuildSelfExtractor beside the executable.
    std::function<Status(const SelfExtractorJob&)> buildSelfExtractor;
    // Makes where the history password is remembered; default: the settings hive.
    HistoryPasswordStoreFactory historyPasswordStore;
};

class EngineBridge;

class Controller {
  public:
    Controller(UserInterface& ui, const StringTable& texts, AppSettings& settings,
               ArchiveDocument& document, ControllerServices services = {});
    // Wipes the remembered history password.
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // How questions are answered from now on. Until this is called: YesToAll while the
    // document's no-window flag is set, else AskUser.
    void SetInteractionPolicy(InteractionPolicy policy) { policy_ = policy; }
    [[nodiscard]] InteractionPolicy Policy() const;

    // Encrypts `sources` (with the document's entries) into `target` (empty: the document's
    // default target): a new archive when the document's create-new option is set, else added
    // to the existing one. Afterwards, on success: secure deletion of the sources (option),
    // the history record (new archives, option) and mail (`mail`). Returns the status to show
    // (see StatusArgument); failures of the steps after the encryption are shown here.
    // PrepareEncryption and RunEncryption on the caller's thread.
    [[nodiscard]] Status EncryptFiles(std::string target, const std::string& password,
                                      const std::string& historyPassword,
                                      const std::string& comment, const ArchiveEntryMap& sources,
                                      bool mail, std::optional<Algorithm> algorithm);

    // The interaction step of EncryptFiles: the document takes the sources, and when the policy
    // asks the user, the Save Encrypted dialog and the history password dialogs are shown.
    // `request` is set when there is work to run (and the result is then 0); otherwise the
    // result is the status to show, 0 when the user cancelled or there is nothing to do.
    [[nodiscard]] Status PrepareEncryption(std::string target, const std::string& password,
                                           const std::string& historyPassword,
                                           const std::string& comment,
                                           const ArchiveEntryMap& sources, bool mail,
                                           std::optional<Algorithm> algorithm,
                                           std::optional<EncryptionRequest>& request);
    // The work step of EncryptFiles. A cancellation ends it with DTWERR_SC_CANCELLED and leaves
    // the target as the engine guarantees (a new archive is not made, an existing one keeps
    // its content).
    [[nodiscard]] Status RunEncryption(const EncryptionRequest& request,
                                       OperationObserver& observer,
                                       const CancellationToken& cancel);

    // Decrypts `archive` into `folder` (empty: the archive's folder). With `selection` only the
    // entries of those names; without, the archive is securely deleted afterwards when the
    // document's delete-after-decryption option is set. A wrong password serves its delay and,
    // unless the policy asks the user again, ends with 4519. PrepareDecryption and
    // RunDecryption (again after AskDecryptionAgain) on the caller's thread.
    [[nodiscard]] Status DecryptArchive(const std::string& archive, const std::string& password,
                                        std::string folder, const ArchiveEntryMap& selection);

    // The interaction step of DecryptArchive: the document takes the selection, and when the
    // policy asks the user, the Decrypt dialog is shown. `request` is set when there is work to
    // run; the result is 0.
    [[nodiscard]] Status PrepareDecryption(const std::string& archive, const std::string& password,
                                           const std::string& folder,
                                           const ArchiveEntryMap& selection,
                                           std::optional<DecryptionRequest>& request);
    // After RunDecryption gave 4519: the Decrypt dialog again with the password emptied. False
    // when the user cancelled or the policy does not ask the user.
    [[nodiscard]] bool AskDecryptionAgain(DecryptionRequest& request);
    // The work step of a decryption (also of an older format's archive). A wrong password
    // serves its delay before 4519 is returned. A cancellation ends it with DTWERR_SC_CANCELLED;
    // entries finished before stay, no partial file is left and the archive is not touched.
    [[nodiscard]] Status RunDecryption(const DecryptionRequest& request,
                                       OperationObserver& observer,
                                       const CancellationToken& cancel);

    // Offers to decrypt an archive of the older format, which cannot be edited.
    // PrepareOlderFormatDecryption and RunDecryption on the caller's thread.
    [[nodiscard]] Status DecryptOldArchive(const std::string& path, const std::string& password);
    // The interaction step of DecryptOldArchive: the offer (a question: under Fail the result
    // is DTWERR_SC_CANCELLED) and, when the policy asks the user, the target dialog.
    [[nodiscard]] Status PrepareOlderFormatDecryption(const std::string& path,
                                                      const std::string& password,
                                                      std::optional<DecryptionRequest>& request);

    // The history password for a new archive. Not recording: 0. When the policy does not ask
    // the user: 4614 when `password` is empty, else 0 without a check. Otherwise: the dialogs,
    // the check against the history file and the stored password. `cancelled` is set when the
    // user cancelled.
    [[nodiscard]] Status AskHistoryPassword(std::string& password, std::string& comment,
                                            bool& cancelled);

    // Records `archive` with its password in the history file (only when recording is on).
    [[nodiscard]] Status RecordHistory(const std::string& historyPassword,
                                       const std::string& archive, const std::string& password,
                                       const std::string& comment);

    // One message for a status (stop icon); nothing for 0 and 4535, nothing in quiet mode.
    // `subject` (a file the status is about) is named before the text: "subject: text".
    void ShowStatusMessage(Status status, std::string_view argument = {},
                           std::string_view subject = {});
    // The text argument of the status the last operation returned (the version for 4525).
    [[nodiscard]] const std::string& StatusArgument() const { return statusArgument_; }
    // The first failure shown (or cancellation met) since the start; 0 when none.
    [[nodiscard]] Status FirstFailure() const { return firstFailure_; }

    // Removes the progress window; harmless when there is none.
    void CloseProgress();

    // The stored history password, kept by the services' store (default: the settings hive,
    // where a value of another algorithm is deleted): the text, or nothing. Store: 0 or the
    // store's failure (4608 for the hive). Delete removes it from wherever it is.
    [[nodiscard]] std::optional<std::string> ReadStoredHistoryPassword() const;
    [[nodiscard]] Status StoreHistoryPassword(std::string_view password) const;
    void DeleteStoredHistoryPassword() const;
    // Where StoreHistoryPassword puts it now (the settings sheet names a fallback to the hive).
    [[nodiscard]] HistoryPasswordPlace StoredHistoryPasswordPlace() const;

    // The history password accepted last in this process.
    [[nodiscard]] const std::string& RememberedHistoryPassword() const {
        return rememberedHistoryPassword_;
    }
    void ForgetHistoryPassword();

    // The Options sheet's OK: the values the sheet edits (not the view values, the machine's
    // values or the policy) replace the settings, which are saved and copied into the document.
    // Unticking "store history password" deletes the stored one; another history file forgets
    // the remembered password. A failed save keeps the new values in effect for this process;
    // its status (0 or 4608) is returned for the front end to show.
    Status ApplyOptions(const AppSettings& edited);

  private:
    void NoteFailure(Status status);
    // The wrong-password waits: the services' waiter, else the observer's.
    int ServeFailure(std::string_view name, OperationObserver& observer);
    int ServePending(std::string_view name, OperationObserver& observer);
    [[nodiscard]] Status OpenForUpdate(const std::string& archive, const std::string& password,
                                       ContentKeySlots& keys, OperationObserver& observer);
    bool TakeDialogPassword(std::string& utf8, std::string& out);
    // The Decrypt dialog until it gives a usable password; false: cancelled.
    bool AskDecryption(DecryptionRequest& request);
    static void ResolveDecryptionPaths(DecryptionRequest& request);
    [[nodiscard]] Status RunOlderFormatDecryption(const DecryptionRequest& request,
                                                  OperationObserver& observer,
                                                  const CancellationToken& cancel);
    [[nodiscard]] Status AddHistoryRecord(const std::string& historyFile,
                                          const std::string& historyPassword,
                                          const std::string& archive, const std::string& password,
                                          const std::string& comment, OperationObserver& observer);
    // ShowStatusMessage of the work step.
    void ShowStatus(OperationObserver& observer, bool quiet, Status status);
    // An engine stop caused by the Fail policy becomes DTWERR_SC_EXISTS with the name.
    [[nodiscard]] Status PolicyRefusal(Status status, const EngineBridge& bridge);
    // Names every entry the extraction could not write (one message each), and under -t- every
    // existing file it kept, and gives the status to show: damage found means the archive is at
    // fault (4541), else 4543 for entries left out or kept, whatever the engine's status said.
    [[nodiscard]] Status ExtractionOutcome(const std::string& archive, Status status,
                                           const ExtractReport& report,
                                           const DecryptionRequest& request,
                                           OperationObserver& observer);
    // Wipes an archive after its extraction (`status`), but only when every entry arrived; an
    // archive kept because entries are missing is named.
    void WipeExtractedArchive(const DecryptionRequest& request, Status status,
                              const ExtractReport& report, OperationObserver& observer,
                              const CancellationToken& cancel);
    // The version a format-1 archive asks for, as the 4525 message shows it; empty when unknown.
    [[nodiscard]] static std::string LegacyVersionWanted(const std::string& archive);

    UserInterface& ui_;
    const StringTable& texts_;
    AppSettings& settings_;
    ArchiveDocument& document_;
    ControllerServices services_;
    // The observer of the interaction step (history password waits).
    UserInterfaceObserver uiObserver_;
    std::unique_ptr<HistoryPasswordStore> historyPasswordStore_;
    std::optional<InteractionPolicy> policy_;
    std::string rememberedHistoryPassword_;
    std::string statusArgument_;
    Status firstFailure_ = 0;
};

}  // namespace sc::app
