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
#include "engine/archive_update.h"
#include "engine/wipe.h"
#include "platform/dostime.h"

namespace sc::app {

namespace {

constexpr int kTextFileLine = 61318;
constexpr int kTextDeleteQuestion = 61319;
constexpr int kTextCaption = 61316;
constexpr int kTextGroupTitle = 61317;
constexpr int kTextReadOnlyLine = 61327;
constexpr int kTextContinueQuestion = 61293;
constexpr int kTextSecurelyDeleting = 61275;
constexpr int kTextReadOnlyArchive = 61326;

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

SecureDeleteDriver::SecureDeleteDriver(UserInterface& ui, const StringTable& texts,
                                       std::uint16_t passes, bool noWindow,
                                       EngineObserver* observer)
    : ui_(ui),
      texts_(texts),
      passes_(passes),
      noWindow_(noWindow),
      observer_(observer),
      copyOnWrite_(IsCopyOnWriteFileSystem) {}

bool SecureDeleteDriver::Report(const std::string& text, int permille) {
    return observer_ == nullptr ||
           observer_->OnProgress(ProgressEvent{ProgressPhase::Entry, text, permille, 0, 0});
}

Status SecureDeleteDriver::Wipe(const std::string& path, bool force) {
    if (!copyOnWriteNoticeGiven_ && copyOnWrite_ && copyOnWrite_(path)) {
        copyOnWriteNoticeGiven_ = true;
        ui_.ShowMessage(ExtraText(texts_, kTextCopyOnWrite, path), Icon::Information);
    }
    return SCWipeFile(path.c_str(), passes_, force);
}

void SecureDeleteDriver::ShowStatus(Status status, const std::string& path) {
    if (status == DTWERR_SC_CANCELLED) return;
    ui_.ShowMessage(StatusMessage(texts_, status, path), Icon::Stop);
}

Answer SecureDeleteDriver::AskReadOnly(std::string_view path, bool showYesToAll) {
    if (noWindow_) return Answer::YesToAll;
    return ui_.AskSecureDelete(texts_.Text(kTextCaption), texts_.Text(kTextGroupTitle),
                               texts_.Format(kTextReadOnlyLine, path),
                               texts_.Text(kTextDeleteQuestion), showYesToAll);
}

Status SecureDeleteDriver::WipeFiles(const ArchiveEntryMap& files,
                                     std::vector<std::string>& fullPaths) {
    ui_.BeginWait();
    std::vector<std::string> roots;
    roots.reserve(fullPaths.size());
    for (const std::string& p : fullPaths) roots.push_back(Absolute(p));

    bool cancelled = false;
    bool allConfirmed = noWindow_;
    bool readOnlyForAll = noWindow_;
    Status lastFailure = DTWERR_OK;
    const std::size_t count = files.size();
    std::size_t remaining = count;
    std::size_t index = 0;
    for (auto it = files.begin(); it != files.end() && !cancelled; ++it, ++index) {
        const std::string& path = it->second.source;
        const int permille = static_cast<int>(index * 100 / count) * 10;
        if (!Report(path, permille)) {
            // The file at hand is still asked about; nothing after it is touched.
            cancelled = true;
            allConfirmed = false;
        }
        --remaining;
        const bool moreFollow = remaining > 0;

        if (!allConfirmed) {
            const Answer a = ui_.AskSecureDelete(
                texts_.Text(kTextCaption), texts_.Text(kTextGroupTitle),
                texts_.Format(kTextFileLine, path), texts_.Text(kTextDeleteQuestion), moreFollow);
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
            if (!moreFollow || noWindow_) {
                ui_.ShowMessage(ExtraText(texts_, kTextThroughLinkLast, path), Icon::Stop);
            } else if (ui_.Ask(ExtraText(texts_, kTextThroughLink, path), true) != Answer::Yes) {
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
        } else if (noWindow_) {
            ui_.ShowMessage(ExtraText(texts_, kTextCannotWipe, path), Icon::Stop);
        } else if (ui_.Ask(texts_.Format(kTextContinueQuestion, path), true) != Answer::Yes) {
            cancelled = true;
        }
    }

    for (const std::string& root : roots) RemoveEmptyFolders(root);
    fullPaths.clear();
    ui_.CloseProgress();
    ui_.EndWait();
    if (cancelled) return DTWERR_SC_CANCELLED;
    return lastFailure;
}

Status SecureDeleteDriver::DeleteNewSources(const ArchiveEntryMap& written,
                                            std::string_view archivePath) {
    const std::string archive(archivePath);
    bool readOnlyForAll = noWindow_;
    bool notDeleted = false;
    for (const auto& [name, entry] : written) {
        if (entry.status != ENTRY_NEW) continue;
        const std::string& path = entry.source;
        if (path.empty() || IsArchiveItself(path, archive)) continue;
        (void)Report(texts_.Format(kTextSecurelyDeleting, path), 1000);

        // Only the content that went into the archive may be destroyed.
        struct ::stat st {};
        Status result = DTWERR_OK;
        std::string question;
        if (::stat(path.c_str(), &st) != 0) {
            result = DTWERR_NOT_FOUND;
        } else {
            const DosDateTime stamp = DosFromUnix(st.st_mtim.tv_sec);
            if (static_cast<std::uint64_t>(st.st_size) != entry.size ||
                stamp.date != entry.dosDate || stamp.time != entry.dosTime) {
                result = DTWERR_SC_SKIPPED;
                question = ExtraText(texts_, kTextSourceChanged, path);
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
        if (noWindow_) {
            ui_.ShowMessage(
                ExtraText(texts_,
                          result == DTWERR_SC_SKIPPED ? kTextSourceChangedLast : kTextCannotWipe,
                          path),
                Icon::Stop);
            continue;
        }
        if (question.empty()) question = texts_.Format(kTextContinueQuestion, path);
        if (ui_.Ask(question, true) != Answer::Yes) return DTWERR_SC_CANCELLED;
    }
    return notDeleted ? STATUS_DELETE_SOURCE : DTWERR_OK;
}

Status SecureDeleteDriver::WipeArchive(const std::string& archivePath) {
    (void)Report(texts_.Format(kTextSecurelyDeleting, archivePath), 1000);
    Status result = Wipe(archivePath, false);
    if (result == DTWERR_SC_READ_ONLY) {
        const Answer a = noWindow_
                             ? Answer::Yes
                             : ui_.Ask(texts_.Format(kTextReadOnlyArchive, archivePath), false);
        if (a != Answer::Yes) return STATUS_DELETE_SOURCE;
        result = Wipe(archivePath, true);
    }
    return result == DTWERR_OK ? DTWERR_OK : STATUS_DELETE_SOURCE;
}

}  // namespace sc::app
