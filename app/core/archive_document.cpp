#include "app/core/archive_document.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/extra_texts.h"
#include "engine/entry_name.h"
#include "platform/codepage.h"
#include "platform/dostime.h"
#include "platform/secure_memory.h"

namespace sc::app {

namespace {

constexpr int kTextCannotRead = 61292;
constexpr int kTextReplaceQuestion = 61324;
constexpr int kTextTitle = 61262;
constexpr int kTextUntitled = 61263;

using FileId = std::pair<dev_t, ino_t>;

std::string CurrentFolder() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string Absolute(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    std::string folder = CurrentFolder();
    if (path.empty()) return folder;
    if (folder.back() != '/') folder.push_back('/');
    return folder + std::string(path);
}

std::size_t ComponentCount(std::string_view name, char separator) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), separator)) + 1;
}

// `path` without its last `count` components ("/a/b/c", 2 -> "/a"; never empty: "/" at least).
std::string DropComponents(std::string_view path, std::size_t count) {
    std::string p(path);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t slash = p.rfind('/');
        if (slash == std::string::npos) return ".";
        p.resize(slash);
    }
    return p.empty() ? std::string("/") : p;
}

bool StatOf(const std::string& path, FileId& id) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    FileId ia{}, ib{};
    return StatOf(a, ia) && StatOf(b, ib) && ia == ib;
}

// Whether the sources of two entries of one name come from the same folder (given as the base
// the names are relative to), i.e. whether they can only both exist because Linux names keep
// their letter case.
bool SameBaseFolder(const std::string& sourceA, std::string_view nameA, const std::string& sourceB,
                    std::string_view nameB) {
    const std::string baseA = DropComponents(sourceA, ComponentCount(nameA, '\\'));
    const std::string baseB = DropComponents(sourceB, ComponentCount(nameB, '\\'));
    if (baseA == baseB) return true;
    FileId ia{}, ib{};
    return StatOf(baseA, ia) && StatOf(baseB, ib) && ia == ib;
}

std::string DisplayName(std::string_view stored) {
    return EntryNameToUtf8(stored);
}

}  // namespace

struct ArchiveDocument::Walk {
    ArchiveEntryMap& map;
    int status;
    std::vector<FileId> ancestors;   // folders on the current way down
    std::set<FileId> linkedFolders;  // folders entered through a symbolic link
};

ArchiveDocument::ArchiveDocument(UserInterface& ui, const StringTable& texts)
    : ui_(ui), texts_(texts) {}

ArchiveDocument::~ArchiveDocument() {
    ReleaseKeys();
    SecureZero(password_);
}

void ArchiveDocument::Refresh() {
    if (view_ != nullptr) view_->RefreshList();
}

Status ArchiveDocument::AskContinue(const std::string& question) {
    if (view_ != nullptr) view_->BringToFront();
    return ui_.Ask(question, true) == Answer::Yes ? DTWERR_OK : DTWERR_SC_CANCELLED;
}

Status ArchiveDocument::CannotRead(const std::string& path) {
    const Status status = AskContinue(texts_.Format(kTextCannotRead, path));
    if (status == DTWERR_OK) skippedUnreadable_.push_back(path);
    return status;
}

Status ArchiveDocument::LeftOut(const std::string& message) {
    ui_.ShowMessage(message, Icon::Exclamation);
    return DTWERR_OK;
}

Status ArchiveDocument::AddPath(ArchiveEntryMap& map, std::string_view name,
                                std::string_view fullPath, int status) {
    std::string path = Absolute(fullPath);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    Walk walk{map, status, {}, {}};
    return AddOne(walk, std::string(name), path, false);
}

Status ArchiveDocument::AddOne(Walk& walk, const std::string& relative, const std::string& path,
                               bool throughLink) {
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return CannotRead(path);
    }
    if (S_ISLNK(st.st_mode)) {
        // Follow the link; a dangling one cannot be read.
        if (::stat(path.c_str(), &st) != 0) {
            return CannotRead(path);
        }
        throughLink = true;
    }
    if (S_ISDIR(st.st_mode)) return AddFolder(walk, relative, path, st, throughLink);
    if (S_ISREG(st.st_mode)) return AddFile(walk, relative, path);
    // Devices, pipes and sockets hold no file content to encrypt (and a pipe would block).
    return CannotRead(path);
}

Status ArchiveDocument::AddFolder(Walk& walk, const std::string& relative, const std::string& path,
                                  const struct ::stat& st, bool throughLink) {
    const FileId id{st.st_dev, st.st_ino};
    // A folder on the way down again is a loop; its content is being added already.
    if (std::find(walk.ancestors.begin(), walk.ancestors.end(), id) != walk.ancestors.end()) {
        return DTWERR_OK;
    }
    if (throughLink && !walk.linkedFolders.insert(id).second) return DTWERR_OK;

    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return CannotRead(path);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    dir.reset();
    // A fixed order makes the questions (and which of two colliding files is asked about)
    // independent of the file system.
    std::sort(names.begin(), names.end());

    walk.ancestors.push_back(id);
    Status result = DTWERR_OK;
    for (const std::string& n : names) {
        const std::string childRelative = relative.empty() ? n : relative + "/" + n;
        const std::string childPath = path == "/" ? "/" + n : path + "/" + n;
        result = AddOne(walk, childRelative, childPath, false);
        if (result != DTWERR_OK) break;
    }
    walk.ancestors.pop_back();
    return result;
}

Status ArchiveDocument::AddFile(Walk& walk, const std::string& relative, const std::string& path) {
    // The size and time come from the opened file, so a file that cannot be read is found here
    // and not half-way through the encryption.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return CannotRead(path);
    struct ::stat st {};
    const int statResult = ::fstat(fd, &st);
    ::close(fd);
    if (statResult != 0 || !S_ISREG(st.st_mode)) {
        return CannotRead(path);
    }

    if (collectingForWipe_) {
        // A file named twice is wiped once; keys in gathering order keep the order.
        if (!wipeSources_.insert(path).second) return DTWERR_OK;
        ArchiveEntry entry;
        entry.status = walk.status;
        entry.source = path;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        const DosDateTime stamp = DosFromUnix(st.st_mtim.tv_sec);
        entry.dosDate = stamp.date;
        entry.dosTime = stamp.time;
        char key[24];
        std::snprintf(key, sizeof key, "%020zu", walk.map.size());
        walk.map.emplace(key, std::move(entry));
        return DTWERR_OK;
    }

    std::string name;
    if (EntryNameFromPath(relative, name) != DTWERR_OK) {
        const bool storable = codepage::IsValidUtf8(relative) &&
                              relative.find('\\') == std::string::npos && !relative.empty();
        // A colon reads as a drive prefix on the systems that share these archives: the
        // character is at fault, however short the name.
        if (storable && relative.find(':') != std::string::npos) {
            if (noWindow_) return LeftOut(ExtraText(texts_, kTextNameCharacterLeftOut, path, ":"));
            return AskContinue(ExtraText(texts_, kTextNameCharacter, path, ":"));
        }
        if (noWindow_) {
            return LeftOut(ExtraText(
                texts_, storable ? kTextNameTooLongLeftOut : kTextNameUnstorableLeftOut, path));
        }
        return AskContinue(
            ExtraText(texts_, storable ? kTextNameTooLong : kTextNameUnstorable, path));
    }

    ArchiveEntry entry;
    entry.status = walk.status;
    entry.source = path;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    const DosDateTime stamp = DosFromUnix(st.st_mtim.tv_sec);
    entry.dosDate = stamp.date;
    entry.dosTime = stamp.time;

    auto it = walk.map.find(name);
    if (it != walk.map.end()) {
        const std::string& earlier = it->second.source;
        if (!earlier.empty() && !SameFile(earlier, path) &&
            SameBaseFolder(earlier, it->first, path, name)) {
            // Two files of one folder whose names differ only in letter case: one would vanish.
            // Yes leaves the later file out.
            if (noWindow_) {
                return LeftOut(ExtraText(texts_, kTextNameCollisionLeftOut, earlier, path, path));
            }
            return AskContinue(ExtraText(texts_, kTextNameCollision, earlier, path, path));
        }
        // The later record replaces the earlier one; the name stays as first given.
        it->second = std::move(entry);
        return DTWERR_OK;
    }
    walk.map.emplace(std::move(name), std::move(entry));
    return DTWERR_OK;
}

int ArchiveDocument::Merge(ArchiveEntryMap& incoming, bool doNotAsk) {
    bool inserted = false;
    bool cancelled = false;
    for (auto& [name, entry] : incoming) {
        if (cancelled) break;
        auto it = entries_.find(name);
        if (it == entries_.end()) {
            entries_.emplace(name, std::move(entry));
            inserted = true;
            continue;
        }
        Answer answer = Answer::Yes;
        if (!doNotAsk) {
            answer =
                ui_.Ask(texts_.Format(kTextReplaceQuestion, DisplayName(name), entry.source), true);
        }
        if (answer == Answer::Cancel) {
            cancelled = true;
            continue;
        }
        if (answer != Answer::Yes && answer != Answer::YesToAll) continue;
        const ArchiveEntry& existing = it->second;
        switch (existing.status) {
            case ENTRY_STORED:
            case ENTRY_REMOVED:
                // The archive holds an entry of this name: it is replaced, not added again.
                entry.status = ENTRY_REPLACE;
                entry.oldSize = static_cast<std::uint32_t>(existing.size);
                break;
            case ENTRY_REPLACE:
                // Still the stored entry that goes, whichever file replaces it.
                entry.status = ENTRY_REPLACE;
                entry.oldSize = existing.oldSize;
                break;
            default:
                break;
        }
        entries_.erase(it);
        entries_.emplace(name, std::move(entry));
        inserted = true;
    }
    incoming.clear();
    if (inserted && view_ != nullptr) {
        UpdateChanged(true);
        Refresh();
    }
    return 1;
}

void ArchiveDocument::Commit() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.status == ENTRY_REMOVED) {
            it = entries_.erase(it);
            continue;
        }
        if (it->second.status == ENTRY_NEW || it->second.status == ENTRY_REPLACE) {
            it->second.status = ENTRY_STORED;
            it->second.oldSize = 0;
        }
        ++it;
    }
    Refresh();
}

void ArchiveDocument::Reset() {
    SetPath("");
    changed_ = false;
    SecureZero(password_);
    ReleaseKeys();
    entries_.clear();
    Refresh();
    algorithm_ = settingsAlgorithm_;
}

void ArchiveDocument::ReplaceEntries(ArchiveEntryMap entries) {
    changed_ = false;
    entries_ = std::move(entries);
    Refresh();
}

void ArchiveDocument::SetPath(std::string_view path) {
    path_ = path;
    if (view_ != nullptr) {
        view_->SetTitle(
            texts_.Format(kTextTitle, path_.empty() ? texts_.Text(kTextUntitled) : path_));
    }
}

std::uint64_t ArchiveDocument::TotalSize() const {
    std::uint64_t sum = 0;
    for (const auto& [name, entry] : entries_) sum += entry.size;
    return sum;
}

std::string ArchiveDocument::DefaultTarget() const {
    std::string target;
    if (!path_.empty()) {
        target = path_;
    } else {
        std::string base;
        std::string folder;
        const ArchiveEntry* first = entries_.empty() ? nullptr : &entries_.begin()->second;
        if (first == nullptr) {
            base = texts_.Text(kTextUntitled);
        } else {
            base = EntryNameToUtf8(entries_.begin()->first);
            std::replace(base.begin(), base.end(), '\\', '/');
        }
        if (!encryptionFolder_.empty()) {
            folder = encryptionFolder_;
            const std::size_t slash = base.rfind('/');
            if (slash != std::string::npos) base.erase(0, slash + 1);
        } else if (first != nullptr && !first->source.empty()) {
            const std::string& source = first->source;
            const std::size_t slash = source.rfind('/');
            folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
            const std::size_t firstSlash = base.find('/');
            if (firstSlash != std::string::npos) {
                // The entry came from a dropped folder: propose that folder's name beside it.
                const std::string top = base.substr(0, firstSlash);
                std::size_t at = std::string::npos;
                const std::string tail = "/" + base;
                if (source.size() > tail.size() &&
                    source.compare(source.size() - tail.size(), tail.size(), tail) == 0) {
                    at = source.size() - tail.size();
                } else {
                    at = source.find("/" + top + "/");
                }
                if (at != std::string::npos) {
                    folder = source.substr(0, at + 1);
                    base = top;
                }
            }
        }
        if (!folder.empty() && folder.back() != '/') folder.push_back('/');
        target = Absolute(folder + base);
    }
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = target.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot != std::string::npos && dot > nameStart) target.resize(dot);
    target += selfExtractor_ ? ".run" : ".ivc";
    return target;
}

void ArchiveDocument::UpdateChanged(bool flag) {
    if (!flag) {
        changed_ = false;
        return;
    }
    for (const auto& [name, entry] : entries_) {
        if (entry.status != ENTRY_STORED) {
            changed_ = true;
            return;
        }
    }
}

void ArchiveDocument::ApplySettings(const AppSettings& settings) {
    compress_ = settings.compress;
    // The policy that forbids self-extractors also overrides the user's default.
    selfExtractor_ = settings.createSfx && !settings.sfxDisabledByPolicy;
    deleteAfterEncryption_ = settings.deleteSourceAfterEncryption;
    recordInHistory_ = settings.logEnabled;
    encryptionFolder_ = settings.encryptFolder;
    algorithm_ = AlgorithmFromStored(settings.algorithm);
    settingsAlgorithm_ = algorithm_;
    deleteAfterDecryption_ = settings.deleteSourceAfterDecryption;
    decryptionFolder_ = settings.decryptFolder;
}

void ArchiveDocument::SetKeys(CipherKeyObject* encrypt, CipherKeyObject* decrypt) {
    if (keys_.encrypt != encrypt) ReleaseKey(keys_.encrypt);
    if (keys_.decrypt != decrypt) ReleaseKey(keys_.decrypt);
    keys_.encrypt = encrypt;
    keys_.decrypt = decrypt;
}

void ArchiveDocument::ReleaseKeys() {
    ReleaseKeySlots(keys_);
}

void ArchiveDocument::SetPassword(std::string_view password) {
    SecureZero(password_);
    password_.assign(password);
}

}  // namespace sc::app
