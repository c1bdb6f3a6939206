#pragma once
// Secure deletion: decides which files are overwritten and removed, asks about them and about
// read-only files (answered by the interaction policy or the user), reports progress, and wipes
// each file with WipeFile and the configured number of passes. It reaches the user only
// through an OperationObserver, so it may run on any thread.
//
// Overwriting in place cannot reach old copies of the data on copy-on-write file systems
// (btrfs, zfs); the first wipe of a run on such a file system says so once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/cancellation_token.h"
#include "app/core/interaction_policy.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "engine/archive_entry.h"
#include "engine/engine_observer.h"
#include "platform/status.h"

namespace sc::app {

// Whether the file system holding `path` is copy-on-write (statfs type btrfs or zfs).
[[nodiscard]] bool IsCopyOnWriteFileSystem(const std::string& path);

// Removes `path` if it is a folder holding nothing but (recursively) empty folders: every such
// sub-folder goes first. Symbolic links are never followed; files are never touched.
void RemoveEmptyFolders(const std::string& path);

class SecureDeleteDriver {
  public:
    // `passes`: the WipeIterations setting. Everything the user sees goes to `observer`; the
    // questions are answered by `policy` first. A policy that answers them itself also turns
    // the question whether to go on after a failure into a message. `cancel` is polled at every
    // progress report. The references must outlive the driver.
    SecureDeleteDriver(OperationObserver& observer, const StringTable& texts, std::uint16_t passes,
                       InteractionPolicy policy, const CancellationToken& cancel);
    // The same on the caller's thread through `ui`: `noWindow` stands for the policy YesToAll
    // (else AskUser); progress goes to `progress` as an Entry event per file, the wipe after an
    // operation as its sentence (no byte counts; null: none), and its answer false cancels.
    SecureDeleteDriver(UserInterface& ui, const StringTable& texts, std::uint16_t passes,
                       bool noWindow, EngineObserver* progress = nullptr);
    ~SecureDeleteDriver();
    SecureDeleteDriver(SecureDeleteDriver&&) noexcept;
    SecureDeleteDriver& operator=(SecureDeleteDriver&&) = delete;

    // The wipe command: every entry's source path in map order; then emptied folders of
    // `fullPaths` (the command-line arguments) are removed and the list is emptied. Files reached
    // through a symbolic link to a folder below an argument are not wiped. Messages and
    // questions are shown here. Returns 0 when every file was wiped or skipped on request,
    // 4535 when the user cancelled, else the status of the last file that failed (already
    // shown: for the exit status only).
    Status WipeFiles(const ArchiveEntryMap& files, std::vector<std::string>& fullPaths);

    // After an archive was written: wipes the source of every ENTRY_NEW entry of `written` (the
    // operations of the write that succeeded) unless it is the archive itself. A source whose
    // size or modification time differs from the entry's record is not wiped and is reported
    // through the continue question. Returns 0; 4535 when the user stopped; 4604 when a source
    // could not be wiped and the user went on (for the caller's message).
    Status DeleteNewSources(const ArchiveEntryMap& written, std::string_view archivePath);

    // After a decryption: reports 61275 and wipes the archive; a read-only archive asks 61326
    // first. 0, or 4604 when it was not wiped (failure or No).
    Status WipeArchive(const std::string& archivePath);

    // The read-only question for `path`: Yes, No, Cancel or Yes to All (only offered with
    // `showYesToAll`); the policy's answer when it gives one.
    Answer AskReadOnly(std::string_view path, bool showYesToAll);

    // Replaces the copy-on-write test (for tests).
    void SetCopyOnWriteQuery(std::function<bool(const std::string&)> query) {
        copyOnWrite_ = std::move(query);
    }

  private:
    class CallbackObserver;

    Status Wipe(const std::string& path, bool force);
    // True: go on.
    bool Report(OperationPhase phase, const std::string& path, int permille);
    void ShowStatus(Status status, const std::string& path);
    // A question whether to go on after a failure; a policy that answers it shows
    // `messageInstead` first. True: go on.
    bool GoOn(const OperationQuestion& question, const std::string& messageInstead);

    // Set by the UserInterface constructor only.
    std::unique_ptr<CancellationToken> ownCancel_;
    std::unique_ptr<CallbackObserver> ownObserver_;

    OperationObserver* observer_;
    const StringTable& texts_;
    std::uint16_t passes_;
    InteractionPolicy policy_;
    const CancellationToken* cancel_;
    std::function<bool(const std::string&)> copyOnWrite_;
    bool copyOnWriteNoticeGiven_ = false;
};

}  // namespace sc::app
