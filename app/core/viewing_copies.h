#pragma once
// Viewing an entry of the document with the desktop's application for its type. A new (or
// replacing) entry is opened where its file lies; a stored one is first extracted into a
// private folder (0700, made on first use under $XDG_RUNTIME_DIR, else a fresh folder under
// $TMPDIR or /tmp), below its folder part. Every extracted copy is tracked with its
// modification time and size; when the window closes the copies are securely wiped, after a
// question for each copy the user changed, and the emptied folders are removed.
//
// The desktop's application is reached through a FileOpener. DesktopOpener tells "no
// application for this type" (4617) from "the application cannot be started" (4616) by asking
// `xdg-mime query filetype` for the file's type and `xdg-mime query default` for the
// application registered for it: none registered is 4617. Then `xdg-open` is started detached
// (its own session, not waited for); a missing or unstartable xdg-open is 4616. What the
// application does later is its own business.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/document_commands.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "platform/status.h"

namespace sc::app {

inline constexpr int kTextViewCopyNotWiped = 61336;  // "Could not securely delete ... %s!"
inline constexpr int kTextViewCopyChanged = 61337;   // the question about a changed copy

// How handing a file to its application went.
enum class OpenResult {
    Started,      // the opener runs
    NoHandler,    // no application is registered for the file's type
    CannotStart,  // the opener or the application could not be started
};

// 0, 4617 (no application) or 4616 (cannot start).
[[nodiscard]] Status OpenResultStatus(OpenResult result);

class FileOpener {
  public:
    virtual ~FileOpener() = default;
    // Opens `path` with its application and returns without waiting for it.
    virtual OpenResult Open(const std::string& path) = 0;
};

// The desktop's handler through xdg-mime and xdg-open, looked up on `searchPath` ($PATH when
// not given). Programs are started directly with an argument vector, never through a shell.
class DesktopOpener final : public FileOpener {
  public:
    DesktopOpener();
    explicit DesktopOpener(std::string searchPath);
    OpenResult Open(const std::string& path) override;

  private:
    std::optional<std::string> searchPath_;
};

// Starts `argv` (argv[0] the program's full path) in a session of its own without waiting for
// it: true when the program could be executed.
[[nodiscard]] bool StartDetached(const std::vector<std::string>& argv);

// One extracted copy.
struct ViewingCopy {
    std::string path;  // full path below the private folder
    timespec modified{};
    off_t size = 0;
};

class ViewingCopies {
  public:
    // `opener` null: a DesktopOpener. `base` empty: $XDG_RUNTIME_DIR when it names a folder,
    // else $TMPDIR, else /tmp; the private folder is made below it at the first extraction.
    ViewingCopies(const StringTable& texts, const AppSettings& settings,
                  std::unique_ptr<FileOpener> opener = nullptr, std::string base = {});
    // Removes the private folder when it is empty; copies left behind are not touched.
    ~ViewingCopies();
    ViewingCopies(const ViewingCopies&) = delete;
    ViewingCopies& operator=(const ViewingCopies&) = delete;

    // Double click on the entry `name` (map key) of `document`: extracts a stored entry through
    // `runner` (with the document's archive, password and keys; a tracked copy still as it was
    // extracted is wiped first) and opens the file. 0, the engine's status, 4617 or 4616 (not
    // shown: the caller shows it), 4535 when cancelled.
    Status View(ArchiveDocument& document, const std::string& name, WorkRunner& runner);

    // The clean-up at window close, for each tracked copy in order: a changed copy asks (Yes,
    // No: kept, Cancel: stop and keep the rest, Yes to All: no more questions), then the copy is
    // wiped and the folders it leaves empty are removed, the private folder last. Failures are
    // shown (61336); the first one is returned. Every copy is forgotten afterwards.
    Status CleanUp(UserInterface& ui);

    [[nodiscard]] const std::vector<ViewingCopy>& Tracked() const { return copies_; }
    // The private folder; empty until the first extraction.
    [[nodiscard]] const std::string& Folder() const { return folder_; }

  private:
    Status MakeFolder();
    void RemoveEmptyFoldersUp(const std::string& file);

    const StringTable& texts_;
    const AppSettings& settings_;
    std::unique_ptr<FileOpener> opener_;
    std::string base_;
    std::string folder_;
    std::vector<ViewingCopy> copies_;
};

}  // namespace sc::app
