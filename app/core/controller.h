#pragma once
// Whole user operations carried out through the archive engine: encrypting files into a new or
// an existing archive, decrypting an archive (also one of the older format), the password of
// the password history and its records, and the message of every status code.
//
// The controller reaches the user only through a UserInterface. It is the engine's observer:
// progress events become the progress window's texts, overwrite questions its dialog.
//
// Passwords at this interface are in the engine's form (Windows-1252 bytes, as the history file
// records them); passwords typed into dialogs arrive as UTF-8 and are converted here.
//
// Wrong passwords cost the delay of the wrong-password register: archives are counted under
// their full path, the history password under kHistoryDelayName. The register survives a
// restart, so a wait cut short by ending the process is served at the next attempt.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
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

// Size of the stored history password (HKCU SOFTWARE\Dravens\IVSC, binary value "1").
inline constexpr std::size_t kStoredHistoryPasswordSize = 32;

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
// executable); the results of CSelfExtractorBuilder::Build (4521 for an empty folder name).
[[nodiscard]] Status BuildSelfExtractor(const SelfExtractorJob& job,
                                        const std::string& programFolder);

// Services the controller uses besides the engine; empty members take the defaults.
struct ControllerServices {
    // Serves a wrong-password wait; nullptr: the user interface's DelayWait.
    DelayWaiter waiter = nullptr;
    void* waiterContext = nullptr;
    // Sends an archive by mail; default: CMapiMailer.
    std::function<Status(const std::string& archive)> sendMail;
    // Builds a self-extractor; default: BuildSelfExtractor beside the executable.
    std::function<Status(const SelfExtractorJob&)> buildSelfExtractor;
};

class Controller : public EngineObserver {
  public:
    Controller(UserInterface& ui, const StringTable& texts, AppSettings& settings,
               CArchiveDocument& document, ControllerServices services = {});
    // Wipes the remembered history password.
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Encrypts `sources` (with the document's entries) into `target` (empty: the document's
    // default target): a new archive when the document's create-new option is set, else added
    // to the existing one. Afterwards, on success: secure deletion of the sources (option),
    // the history record (new archives, option) and mail (`mail`). Returns the status to show
    // (see StatusArgument); failures of the steps after the encryption are shown here.
    [[nodiscard]] Status EncryptFiles(std::string target, const std::string& password,
                                      const std::string& historyPassword,
                                      const std::string& comment, const ArchiveEntryMap& sources,
                                      bool mail, std::optional<Algorithm> algorithm);

    // Decrypts `archive` into `folder` (empty: the archive's folder). With `selection` only the
    // entries of those names; without, the archive is securely deleted afterwards when the
    // document's delete-after-decryption option is set. A wrong password serves its delay and,
    // without a window, ends with 4519.
    [[nodiscard]] Status DecryptArchive(const std::string& archive, const std::string& password,
                                        std::string folder, const ArchiveEntryMap& selection);

    // Offers to decrypt an archive of the older format, which cannot be edited.
    [[nodiscard]] Status DecryptOldArchive(const std::string& path, const std::string& password);

    // The history password for a new archive. Not recording: 0. Without a window: 4614 when
    // `password` is empty, else 0 without a check. With a window: the dialogs, the check against
    // the history file and the stored password. `cancelled` is set when the user cancelled.
    [[nodiscard]] Status AskHistoryPassword(std::string& password, std::string& comment,
                                            bool& cancelled);

    // Records `archive` with its password in the history file (only when recording is on).
    [[nodiscard]] Status RecordHistory(const std::string& historyPassword,
                                       const std::string& archive, const std::string& password,
                                       const std::string& comment);

    // One message for a status (stop icon); nothing for 0 and 4535, nothing in quiet mode.
    void ShowStatusMessage(Status status, std::string_view argument = {});
    // The text argument of the status the last operation returned (the version for 4525).
    [[nodiscard]] const std::string& StatusArgument() const { return statusArgument_; }
    // The first failure shown (or cancellation met) since the start; 0 when none.
    [[nodiscard]] Status FirstFailure() const { return firstFailure_; }

    // The engine's observer. A phase or a new entry sets the progress window's action line
    // (entry names shown as UTF-8); progress within an entry keeps it. False: the user cancelled.
    bool OnProgress(const ProgressEvent& event) override;
    // Without a window Yes to All, else the overwrite dialog.
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    void CloseProgress();

    // The stored history password: the text, or nothing (a value of another algorithm is
    // deleted). Store: 0 or 4608.
    [[nodiscard]] std::optional<std::string> ReadStoredHistoryPassword() const;
    [[nodiscard]] Status StoreHistoryPassword(std::string_view password) const;
    void DeleteStoredHistoryPassword() const;

    // The history password accepted last in this process.
    [[nodiscard]] const std::string& RememberedHistoryPassword() const {
        return rememberedHistoryPassword_;
    }
    void ForgetHistoryPassword();

  private:
    void NoteFailure(Status status);
    bool AskYes(std::string_view question);
    int ServeFailure(std::string_view name);
    int ServePending(std::string_view name);
    [[nodiscard]] Status OpenForUpdate(const std::string& archive, const std::string& password,
                                       ContentKeySlots& keys);
    bool TakeDialogPassword(std::string& utf8, std::string& out);
    // Names every entry the extraction could not write (one message each) and gives the status
    // to show: damage found means the archive is at fault (4541), else 4543 for entries left
    // out, whatever the engine's status said.
    [[nodiscard]] Status ExtractionOutcome(const std::string& archive, Status status,
                                           const ExtractReport& report);
    // Wipes an archive after its extraction (`status`), but only when every entry arrived; an
    // archive kept because entries are missing is named.
    void WipeExtractedArchive(const std::string& archive, Status status,
                              const ExtractReport& report);
    // The version a format-1 archive asks for, as the 4525 message shows it; empty when unknown.
    [[nodiscard]] static std::string LegacyVersionWanted(const std::string& archive);

    UserInterface& ui_;
    const StringTable& texts_;
    AppSettings& settings_;
    CArchiveDocument& document_;
    ControllerServices services_;
    std::string rememberedHistoryPassword_;
    std::string progressAction_;
    std::string statusArgument_;
    Status firstFailure_ = 0;
};

}  // namespace sc::app
