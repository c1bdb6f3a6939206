#include "app/core/viewing_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/engine_bridge.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_extract.h"
#include "engine/entry_name.h"
#include "engine/extract_report.h"
#include "engine/wipe.h"
#include "platform/child_process.h"

namespace sc::app {

namespace {

constexpr char kFolderPattern[] = "/sealedchamber-view-XXXXXX";

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool IsFolder(const char* path) {
    struct ::stat st {};
    return path != nullptr && *path == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameStamp(const struct ::stat& st, const ViewingCopy& copy) {
    return st.st_mtim.tv_sec == copy.modified.tv_sec &&
           st.st_mtim.tv_nsec == copy.modified.tv_nsec && st.st_size == copy.size;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

Status OpenResultStatus(OpenResult result) {
    switch (result) {
        case OpenResult::Started:
            return 0;
        case OpenResult::NoHandler:
            return STATUS_NO_ASSOCIATION;
        case OpenResult::CannotStart:
            break;
    }
    return STATUS_VIEW_START;
}

// ---- the desktop's handler ----------------------------------------------------------------

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // Everything the children need is made before forking: after fork only calls that are
    // safe in a copy of a multi-threaded process follow.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The pipe reports a failed exec; a successful one closes it (close-on-exec).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        // The grandchild is adopted by init once this child ends: nobody has to wait for it.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        (void)::setsid();
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) (void)::dup2(null, STDIN_FILENO);
        ::execv(args[0], args.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

DesktopOpener::DesktopOpener() = default;

DesktopOpener::DesktopOpener(std::string searchPath) : searchPath_(std::move(searchPath)) {}

OpenResult DesktopOpener::Open(const std::string& path) {
    const auto find = [this](std::string_view name) {
        return searchPath_ ? FindProgram(name, *searchPath_) : FindProgram(name);
    };
    const std::optional<std::string> opener = find("xdg-open");
    if (!opener) return OpenResult::CannotStart;
    // xdg-open itself cannot say why nothing opened; the registered application for the file's
    // type can be asked first. Without xdg-mime the opener is tried anyway.
    if (const std::optional<std::string> mime = find("xdg-mime")) {
        const ChildResult type = RunProgram(*mime, {*mime, "query", "filetype", path}, true);
        const std::string typeName = Trimmed(type.output);
        if (type.exited && type.exitCode == 0 && !typeName.empty()) {
            const ChildResult handler =
                RunProgram(*mime, {*mime, "query", "default", typeName}, true);
            if (handler.exited && (handler.exitCode == 0 || handler.exitCode == 4) &&
                Trimmed(handler.output).empty()) {
                return OpenResult::NoHandler;
            }
        }
    }
    return StartDetached({*opener, path}) ? OpenResult::Started : OpenResult::CannotStart;
}

// ---- the copies ---------------------------------------------------------------------------

ViewingCopies::ViewingCopies(const StringTable& texts, const AppSettings& settings,
                             std::unique_ptr<FileOpener> opener, std::string base)
    : texts_(texts), settings_(settings), opener_(std::move(opener)), base_(std::move(base)) {
    if (!opener_) opener_ = std::make_unique<DesktopOpener>();
}

ViewingCopies::~ViewingCopies() {
    if (!folder_.empty()) (void)::rmdir(folder_.c_str());
}

Status ViewingCopies::MakeFolder() {
    if (!folder_.empty() && IsFolder(folder_.c_str())) return 0;
    std::string base = base_;
    if (base.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* temp = std::getenv("TMPDIR");
        base = IsFolder(runtime) ? runtime : IsFolder(temp) ? temp : "/tmp";
    }
    std::string pattern = base + kFolderPattern;
    // mkdtemp makes the folder 0700 under a name nobody else can have taken.
    if (::mkdtemp(pattern.data()) == nullptr) return DTWERR_SC_CREATE;
    folder_ = pattern;
    return 0;
}

void ViewingCopies::RemoveEmptyFoldersUp(const std::string& file) {
    std::string folder = ParentOf(file);
    while (folder.size() > folder_.size() &&
           folder.compare(0, folder_.size() + 1, folder_ + "/") == 0) {
        if (::rmdir(folder.c_str()) != 0) return;
        folder = ParentOf(folder);
    }
}

Status ViewingCopies::View(ArchiveDocument& document, const std::string& name, WorkRunner& runner) {
    const auto found = document.Entries().find(name);
    if (found == document.Entries().end()) return DTWERR_SC_NOT_FOUND;
    const ArchiveEntry& entry = found->second;
    if (entry.status == ENTRY_NEW || entry.status == ENTRY_REPLACE) {
        return OpenResultStatus(opener_->Open(entry.source));
    }
    if (document.Path().empty()) return DTWERR_SC_NOT_FOUND;
    std::string relative;
    if (const Status s = EntryNameToPath(found->first, relative); s != 0) return s;
    if (const Status s = MakeFolder(); s != 0) return s;
    const std::string path = folder_ + "/" + relative;

    auto tracked = std::find_if(copies_.begin(), copies_.end(),
                                [&path](const ViewingCopy& c) { return c.path == path; });
    if (tracked != copies_.end()) {
        struct ::stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            copies_.erase(tracked);
            tracked = copies_.end();
        } else if (SameStamp(st, *tracked)) {
            // Unchanged since it was extracted: a fresh copy replaces it.
            if (WipeFile(path.c_str(), settings_.WipeIterations(), true) == 0) {
                RemoveEmptyFoldersUp(path);
                copies_.erase(tracked);
                tracked = copies_.end();
            }
        }
    }

    ArchiveEntryMap selection;
    ArchiveEntry chosen = entry;
    chosen.status = ENTRY_SELECTED;
    selection.emplace(found->first, chosen);
    const std::string archive = document.Path();
    const std::string& password = document.Password();
    ContentKeySlots keys = document.GetKeys();
    const bool hadKeys = keys.Filled();
    ExtractReport report;
    Status status = runner.Run([&](OperationObserver& observer, const CancellationToken& cancel) {
        EngineBridge bridge(observer, InteractionPolicy::AskUser, cancel);
        int overwriteAll = 0;
        const Status s = ExtractArchive(archive, password.c_str(), keys, folder_, overwriteAll,
                                        &selection, &bridge, &report);
        bridge.EndProgress();
        return s;
    });
    if (!hadKeys) {
        // The engine made the keys the document did not have yet; they stay with it.
        document.GetKeys() = {};
        document.SetKeys(keys.encrypt, keys.decrypt);
    }
    if (status == 0 && !report.problems.empty()) status = report.problems.front().status;
    if (status != 0) return status;

    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DTWERR_SC_NOT_FOUND;
    // A copy the user kept (No to the overwrite question) keeps its old record, so that its
    // changes are still asked about at the clean-up.
    if (report.skipped.empty() || tracked == copies_.end()) {
        if (tracked != copies_.end()) copies_.erase(tracked);
        copies_.push_back({path, st.st_mtim, st.st_size});
    }
    return OpenResultStatus(opener_->Open(path));
}

Status ViewingCopies::CleanUp(UserInterface& ui) {
    Status first = 0;
    bool yesToAll = false;
    for (const ViewingCopy& copy : copies_) {
        struct ::stat st {};
        if (::lstat(copy.path.c_str(), &st) != 0 && errno == ENOENT) continue;  // already gone
        const bool readable = S_ISREG(st.st_mode);
        if (readable && !SameStamp(st, copy) && !yesToAll) {
            const Answer answer = ui.AskSecureDelete(
                texts_.Text(kTextSecureDeleteCaption), texts_.Text(kTextSecureDeleteGroup),
                texts_.Format(kTextSecureDeleteFile, copy.path), texts_.Text(kTextViewCopyChanged),
                true);
            if (answer == Answer::Cancel) break;
            if (answer == Answer::No) continue;
            if (answer == Answer::YesToAll) yesToAll = true;
        }
        const Status status = WipeFile(copy.path.c_str(), settings_.WipeIterations(), true);
        if (status != 0) {
            ui.ShowMessage(texts_.Format(kTextViewCopyNotWiped, copy.path), Icon::Stop);
            if (first == 0) first = status;
            continue;
        }
        RemoveEmptyFoldersUp(copy.path);
    }
    copies_.clear();
    if (!folder_.empty() && ::rmdir(folder_.c_str()) == 0) folder_.clear();
    return first;
}

}  // namespace sc::app
