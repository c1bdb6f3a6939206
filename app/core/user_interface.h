#pragma once
// The only way the application core reaches the user. The core never shows anything itself:
// it formats its texts from the string table and hands them to a UserInterface. The program
// without a window plugs in ConsoleUi (console_ui.h); a windowed front end implements the same
// interface with message boxes and dialogs.
//
// Texts are UTF-8 and already formatted. Passwords handed back through the input dialogs are
// the caller's to wipe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/cipher.h"

namespace sc::app {

enum class Icon { Stop, Exclamation, Information, Question };

// Yes / No / Cancel / Yes to All, whichever buttons the question shows.
enum class Answer { Yes, No, Cancel, YesToAll };

// One update of the progress window of an engine operation.
struct ProgressReport {
    std::string_view
        action;  // first line: what is being done ("File: letter.doc", "Processing archive...")
    std::string_view overall;   // second line: "Overall progress: 42 %"
    int permille = 0;           // 0..1000, position of the bar
    bool cancelEnabled = true;  // the Cancel button can be pressed
    bool showNow = false;       // show the window at once instead of after the first second
    // The file or entry being worked on (also named in `action`); empty in the other steps.
    std::string_view file;
    // Bytes of the whole operation; both 0 when the step does not count bytes.
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// How an operation that may have shown progress ended.
enum class OperationOutcome { Completed, Cancelled, Failed };

// Which variant of the Save Encrypted dialog is shown.
enum class SaveMode { Save, SaveAs, Send };

// Fields of the Save Encrypted dialog, in and out.
struct SaveRequest {
    SaveMode mode = SaveMode::Save;
    std::string password;
    std::string confirmation;
    std::string target;
    bool selfExtractor = false;
    bool selfExtractorDisabled = false;  // forbidden by policy: the box is greyed
    bool deleteSource = false;
    bool compress = true;
    bool recordHistory = false;
    // Nothing: the settings name no algorithm this build knows.
    std::optional<sc::Algorithm> algorithm = sc::Algorithm::kAes128;
};

// Fields of the Decrypt dialog, in and out. `folder` empty stands for the folder of the archive.
struct DecryptRequest {
    std::string password;
    std::string folder;
    bool deleteAfter = false;
};

// Fields of the password history dialogs, in and out.
struct HistoryPasswordRequest {
    std::string password;      // given on entry: shown and locked
    std::string confirmation;  // only for a new history file
    std::string comment;
};

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // A message with an icon and the program's caption.
    virtual void ShowMessage(std::string_view text, Icon icon) = 0;

    // A question with Yes / No, or Yes / No / Cancel when `yesNoCancel` is set.
    virtual Answer Ask(std::string_view text, bool yesNoCancel) = 0;

    // The engine's question about an existing file or entry: Yes / No / Cancel / Yes to All.
    virtual Answer AskOverwrite(std::string_view name) = 0;

    // The secure-delete confirmations (also the read-only question): the overwrite dialog with
    // the given caption, group title, line (the file) and question; Yes to All only when
    // `showYesToAll` is set.
    virtual Answer AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                                   std::string_view line, std::string_view question,
                                   bool showYesToAll) = 0;

    // Updates (and creates on first use) the progress window. False: the user pressed Cancel.
    virtual bool Progress(const ProgressReport& report) = 0;
    // Removes the progress window at the end of an operation; harmless when there is none.
    virtual void CloseProgress() = 0;
    // The operation has ended and said what it had to say; a terminal sums it up here.
    virtual void OperationEnded(OperationOutcome outcome) { (void)outcome; }

    // The wrong-password wait: blocks for `seconds` showing `text`; cannot be cut short.
    virtual void DelayWait(int seconds, std::string_view text) = 0;

    // Wait cursor around long work that shows no progress.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;

    // Input dialogs of the windowed program. Each returns false when the user cancelled (or,
    // without a window, when there is nobody to ask); the request is then left as it was.

    // Password of an archive to open into the document.
    virtual bool AskOpenPassword(std::string_view archive, std::string& password) = 0;
    // Password, target folder and delete option for decrypting `archive`.
    virtual bool AskDecrypt(std::string_view archive, DecryptRequest& request) = 0;
    // Target folder and delete option only (archives of the older format; no password).
    virtual bool AskDecryptTarget(std::string_view archive, DecryptRequest& request) = 0;
    // The Save Encrypted dialog.
    virtual bool AskSaveEncrypted(SaveRequest& request) = 0;
    // The notice before saving with AES-128. True: continue.
    virtual bool AskAlgorithmNotice() = 0;
    // Password (and comment) of the existing password history file.
    virtual bool AskHistoryPassword(HistoryPasswordRequest& request) = 0;
    // A new password (with confirmation and comment) for a history file that does not exist.
    virtual bool AskNewHistoryPassword(HistoryPasswordRequest& request) = 0;

    // File and folder choosers of the window; without one nobody is asked (false).
    // An archive to open (existing files only).
    virtual bool AskOpenArchivePath(std::string& path) {
        (void)path;
        return false;
    }
    // Existing files to add, one or several.
    virtual bool AskAddFiles(std::vector<std::string>& paths) {
        (void)paths;
        return false;
    }
    // A folder to add with everything in it.
    virtual bool AskAddFolder(std::string& folder) {
        (void)folder;
        return false;
    }
};

}  // namespace sc::app
