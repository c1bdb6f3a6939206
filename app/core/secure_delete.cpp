#include "app/core/secure_delete.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/extra_texts.h"
#include "app/core/status_text.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_update.h"
#include "engine/wipe.h"
#include "platform/dostime.h"

namespace sc::app {

namespace {

constexpr unsigned long kBtrfsMagic = 0x9123683EUL;
constexpr unsigned long kZfsMagic = 0x2FC12FC1UL;

using FileId = std::pair<dev_t, ino_t>;

std::string Absolute(const std::string& path) {
    std::string p = path;
    if (p.empty() || p.front() != '/') {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) != nullptr) {
            std::string folder = buffer;
            if (folder.back() != '/') folder.push_back('/');
            p = folder + p;
        }
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Whether a folder between `root` (exclusive) and `file` (exclusive) is a symbolic link, when
// `file` lies below `root`.
bool BelowThroughLink(const std::string& root, const std::string& file) {
    const std::string prefix = root == "/" ? root : root + "/";
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t slash = file.find('/', prefix.size()); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        struct ::stat st {};
        if (::lstat(file.substr(0, slash).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// The command-line argument `file` came from: the longest full path it lies in.
const std::string* RootOf(const std::vector<std::string>& roots, const std::string& file) {
    const std::string* best = nullptr;
    for (const std::string& r : roots) {
        const bool inside =
            file == r || (file.size() > r.size() && file.compare(0, r.size(), r) == 0 &&
                          (r == "/" || file[r.size()] == '/'));
        if (inside && (best == nullptr || r.size() > best->size())) best = &r;
    }
    return best;
}

void RemoveEmptyFoldersBelow(const std::string& path, std::vector<FileId>& ancestors) {
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const FileId id{st.st_dev, st.st_ino};
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return;
    std::vector<std::string> folders;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
        if (!dir) return;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            folders.push_back(path == "/" ? "/" + std::string(n) : path + "/" + std::string(n));
        }
    }
    ancestors.push_back(id);
    for (const std::string& child : folders) RemoveEmptyFoldersBelow(child, ancestors);
    ancestors.pop_back();
    // Fails, as intended, while the folder still holds anything.
    (void)::rmdir(path.c_str());
}

}  // namespace

bool IsCopyOnWriteFileSystem(const std::string& path) {
    struct ::statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    return type == kBtrfsMagic || type == kZfsMagic;
}

void RemoveEmptyFolders(const std::string& path) {
    std::vector<FileId> ancestors;
    RemoveEmptyFoldersBelow(path, ancestors);
}

// Progress as the Entry events of an engine observer (the wipe after an operation as its
// sentence), everything else to the user interface.
class SecureDeleteDriver::CallbackObserver final : public OperationObserver {
  public:
    CallbackObserver(UserInterface& ui, const StringTable& texts, EngineObserver* progress,
                     CancellationToken& cancel)
        : ui_(ui, texts), texts_(texts), progress_(progress), cancel_(cancel) {}

    void OnProgress(const OperationProgress& progress) override {
        if (progress_ == nullptr) return;
        const std::string text =
            progress.phase == OperationPhase::Wiping
                ? texts_.Format(kTextSecurelyDeleting, std::string(progress.entry))
                : std::string(progress.entry);
        if (!progress_->OnProgress(
                ProgressEvent{ProgressPhase::Entry, text, progress.permille, 0, 0})) {
            cancel_.Cancel();
        }
    }
    void OnProgressEnd() override { ui_.OnProgressEnd(); }
    Answer OnQuestion(const OperationQuestion& question) override {
        return ui_.OnQuestion(question);
    }
    void OnMessage(std::string_view text, Icon icon) override { ui_.OnMessage(text, icon); }
    void OnDelayWait(int seconds, std::string_view text) override {
        ui_.OnDelayWait(seconds, text);
    }

  private:
    UserInterfaceObserver ui_;
    const StringTable& texts_;
    EngineObserver* progress_;
    CancellationToken& cancel_;
};

SecureDeleteDriver::SecureDeleteDriver(OperationObserver& observer, const StringTable& texts,
                                       std::uint16_t passes, InteractionPolicy policy,
                                       const CancellationToken& cancel)
    : observer_(&observer),
      texts_(texts),
      passes_(passes),
      policy_(policy),
      cancel_(&cancel),
      copyOnWrite_(IsCopyOnWriteFileSystem) {}

SecureDeleteDriver::SecureDeleteDriver(UserInterface& ui, const StringTable& texts,
                                       std::uint16_t passes, bool noWindow,
                                       EngineObserver* progress)
    : ownCancel_(std::make_unique<CancellationToken>()),
      ownObserver_(std::make_unique<CallbackObserver>(ui, texts, progress, *ownCancel_)),
      observer_(ownObserver_.get()),
      texts_(texts),
      passes_(passes),
      policy_(noWindow ? InteractionPolicy::YesToAll : InteractionPolicy::AskUser),
      cancel_(ownCancel_.get()),
      copyOnWrite_(IsCopyOnWriteFileSystem) {}

SecureDeleteDriver::~SecureDeleteDriver() = default;
SecureDeleteDriver::SecureDeleteDriver(SecureDeleteDriver&&) noexcept = default;

bool SecureDeleteDriver::Report(OperationPhase phase, const std::string& path, int permille) {
    OperationProgress progress;
    progress.phase = phase;
    progress.entry = path;
    progress.permille = permille;
    observer_->OnProgress(progress);
    return !cancel_->Cancelled();
}

Status SecureDeleteDriver::Wipe(const std::string& path, bool force) {
    if (!copyOnWriteNoticeGiven_ && copyOnWrite_ && copyOnWrite_(path)) {
        copyOnWriteNoticeGiven_ = true;
        observer_->OnMessage(ExtraText(texts_, kTextCopyOnWrite, path), Icon::Information);
    }
    return WipeFile(path.c_str(), passes_, force);
}

void SecureDeleteDriver::ShowStatus(Status status, const std::string& path) {
    if (status == DTWERR_SC_CANCELLED) return;
    observer_->OnMessage(StatusMessage(texts_, status, path), Icon::Stop);
}

bool SecureDeleteDriver::GoOn(const OperationQuestion& question,
                              const std::string& messageInstead) {
    if (const std::optional<Answer> answer = AnswerByPolicy(policy_, question)) {
        observer_->OnMessage(messageInstead, Icon::Stop);
        return *answer == Answer::Yes;
    }
    return observer_->OnQuestion(question) == Answer::Yes;
}

Answer SecureDeleteDriver::AskReadOnly(std::string_view path, bool showYesToAll) {
    return Decide(policy_, {QuestionKind::DeleteReadOnly, path, showYesToAll}, *observer_);
}

Status SecureDeleteDriver::WipeFiles(const ArchiveEntryMap& files,
                                     std::vector<std::string>& fullPaths) {
    std::vector<std::string> roots;
    roots.reserve(fullPaths.size());
    for (const std::string& p : fullPaths) roots.push_back(Absolute(p));

    bool cancelled = false;
    // A policy that confirms everything is asked once, up front.
    bool allConfirmed =
        AnswerByPolicy(policy_, {QuestionKind::ConfirmDelete, {}, true}) == Answer::YesToAll;
    bool readOnlyForAll =
        AnswerByPolicy(policy_, {QuestionKind::DeleteReadOnly, {}, true}) == Answer::YesToAll;
    Status lastFailure = DTWERR_OK;
    const std::size_t count = files.size();
    std::size_t remaining = count;
    std::size_t index = 0;
    for (auto it = files.begin(); it != files.end() && !cancelled; ++it, ++index) {
        const std::string& path = it->second.source;
        const int permille = static_cast<int>(index * 100 / count) * 10;
        if (!Report(OperationPhase::Entry, path, permille)) {
            // The file at hand is still asked about; nothing after it is touched.
            cancelled = true;
            allConfirmed = false;
        }
        --remaining;
        const bool moreFollow = remaining > 0;

        if (!allConfirmed) {
            const Answer a =
                Decide(policy_, {QuestionKind::ConfirmDelete, path, moreFollow}, *observer_);
            if (a == Answer::Cancel) {
                cancelled = true;
                continue;
            }
            if (a == Answer::No) continue;
            if (a == Answer::YesToAll) allConfirmed = true;
        }

        const std::string* root = RootOf(roots, path);
        if (root != nullptr && BelowThroughLink(*root, path)) {
            // A folder link below the argument leads out of the tree the user named.
            lastFailure = DTWERR_OPEN;
            const std::string last = ExtraText(texts_, kTextThroughLinkLast, path);
            if (!moreFollow) {
                observer_->OnMessage(last, Icon::Stop);
            } else if (!GoOn({QuestionKind::GoOnPastLink, path}, last)) {
                cancelled = true;
            }
            continue;
        }

        Status result = Wipe(path, readOnlyForAll);
        if (result == DTWERR_SC_READ_ONLY && !readOnlyForAll) {
            const Answer a = AskReadOnly(path, moreFollow);
            if (a == Answer::YesToAll) readOnlyForAll = true;
            if (a == Answer::YesToAll || a == Answer::Yes) {
                result = Wipe(path, true);
            } else if (a == Answer::Cancel) {
                cancelled = true;
                continue;
            }
        }
        if (result == DTWERR_OK) continue;
        lastFailure = result;
        if (!moreFollow) {
            ShowStatus(result, path);
        } else if (!GoOn({QuestionKind::GoOnAfterFailure, path},
                         ExtraText(texts_, kTextCannotWipe, path))) {
            cancelled = true;
        }
    }

    for (const std::string& root : roots) RemoveEmptyFolders(root);
    fullPaths.clear();
    observer_->OnProgressEnd();
    if (cancelled) return DTWERR_SC_CANCELLED;
    return lastFailure;
}

Status SecureDeleteDriver::DeleteNewSources(const ArchiveEntryMap& written,
                                            std::string_view archivePath) {
    const std::string archive(archivePath);
    bool readOnlyForAll =
        AnswerByPolicy(policy_, {QuestionKind::DeleteReadOnly, {}, true}) == Answer::YesToAll;
    bool notDeleted = false;
    for (const auto& [name, entry] : written) {
        if (entry.status != ENTRY_NEW) continue;
        const std::string& path = entry.source;
        if (path.empty() || IsArchiveItself(path, archive)) continue;
        (void)Report(OperationPhase::Wiping, path, 1000);

        // Only the content that went into the archive may be destroyed.
        struct ::stat st {};
        Status result = DTWERR_OK;
        if (::stat(path.c_str(), &st) != 0) {
            result = DTWERR_NOT_FOUND;
        } else {
            const DosDateTime stamp = DosFromUnix(st.st_mtim.tv_sec);
            if (static_cast<std::uint64_t>(st.st_size) != entry.size ||
                stamp.date != entry.dosDate || stamp.time != entry.dosTime) {
                result = DTWERR_SC_SKIPPED;
            }
        }

        if (result == DTWERR_OK) {
            result = Wipe(path, false);
            if (result == DTWERR_SC_READ_ONLY) {
                Answer a = readOnlyForAll ? Answer::YesToAll : AskReadOnly(path, true);
                if (a == Answer::YesToAll) readOnlyForAll = true;
                if (a == Answer::Cancel) return DTWERR_SC_CANCELLED;
                if (a == Answer::No) continue;
                result = Wipe(path, true);
            }
        }
        if (result == DTWERR_OK) continue;

        notDeleted = true;
        const bool changed = result == DTWERR_SC_SKIPPED;
        const OperationQuestion question{
            changed ? QuestionKind::GoOnWithChangedSource : QuestionKind::GoOnAfterFailure, path};
        if (!GoOn(question,
                  ExtraText(texts_, changed ? kTextSourceChangedLast : kTextCannotWipe, path))) {
            return DTWERR_SC_CANCELLED;
        }
    }
    return notDeleted ? STATUS_DELETE_SOURCE : DTWERR_OK;
}

Status SecureDeleteDriver::WipeArchive(const std::string& archivePath) {
    (void)Report(OperationPhase::Wiping, archivePath, 1000);
    Status result = Wipe(archivePath, false);
    if (result == DTWERR_SC_READ_ONLY) {
        const Answer a =
            Decide(policy_, {QuestionKind::DeleteReadOnlyArchive, archivePath}, *observer_);
        if (a != Answer::Yes) return STATUS_DELETE_SOURCE;
        result = Wipe(archivePath, true);
    }
    return result == DTWERR_OK ? DTWERR_OK : STATUS_DELETE_SOURCE;
}

}  // namespace sc::app
