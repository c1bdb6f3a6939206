#pragma once
// The archive being edited: its entries keyed by their names in the archive, each with the
// status that tells the next save what to do with it, the archive's path, password and content
// keys, and the options of the next operation.
//
// Names in the archive are built from Linux relative paths through engine/entry_name.h
// (Windows-1252 with '\' between components, or BOM-prefixed UTF-8); source paths are absolute
// UTF-8 Linux paths.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "platform/status.h"

namespace sc::app {

// What a window shows of the document; the document works without one.
class DocumentView {
  public:
    virtual ~DocumentView() = default;
    // The entries changed: redraw the file list.
    virtual void RefreshList() = 0;
    // The window title (" Ironvault® Sealedchamber - [path]").
    virtual void SetTitle(std::string_view title) = 0;
    // Before a question about a file: bring the main window to the foreground.
    virtual void BringToFront() = 0;
};

class ArchiveDocument {
  public:
    ArchiveDocument(UserInterface& ui, const StringTable& texts);
    // Releases the keys and wipes the password.
    ~ArchiveDocument();
    ArchiveDocument(const ArchiveDocument&) = delete;
    ArchiveDocument& operator=(const ArchiveDocument&) = delete;

    void SetView(DocumentView* view) { view_ = view; }
    [[nodiscard]] UserInterface& Ui() const { return ui_; }
    [[nodiscard]] const StringTable& Texts() const { return texts_; }

    // Adds the file or folder `fullPath` to `map` under `name` with `status`.
    // `name` is the name in the archive as a relative Linux path (UTF-8, '/' between
    // components), e.g. the file or folder's own name. A folder is added recursively: each file
    // under name + '\' + the sub-folders on its way + its file name; an empty folder adds
    // nothing; folders already on the current way down (symbolic-link loops) are not entered
    // again, and a folder reached through a symbolic link is entered at most once. A symbolic
    // link to a file adds the file it points to.
    // A path that cannot be read (missing, dangling link, no permission, not a regular file or
    // folder), or whose name the archive cannot hold, asks 61292 (or a text naming the reason):
    // Yes skips it, anything else stops with 4535.
    // The name exists in `map`: the same path (or the same file) replaces the earlier record; a
    // different file from the same folder (names that differ only in letter case) asks whether
    // to go on without the later one (Yes skips it, anything else stops with 4535); a file from
    // another folder replaces the earlier record.
    // Without a window, a name the archive cannot hold and a letter-case collision are not
    // asked about: the file is left out with a message (an unreadable path is skipped silently).
    // Every unreadable path skipped is kept in SkippedUnreadable(), so that a front end without
    // a window can name it. Returns 0 or 4535.
    [[nodiscard]] Status AddPath(ArchiveEntryMap& map, std::string_view name,
                                 std::string_view fullPath, int status);

    // Moves the incoming entries into the document, asking 61324 for names it already has
    // (unless `doNotAsk`): Yes replaces (a stored entry becomes ENTRY_REPLACE with the stored
    // size as replaced size), No drops the incoming entry, Cancel drops it and all later ones.
    // `incoming` ends empty. Always 1.
    int Merge(ArchiveEntryMap& incoming, bool doNotAsk);

    // After a successful save: new and replacing entries become stored, removed ones go.
    void Commit();
    // An empty untitled document (keys released, password wiped, algorithm from the settings).
    void Reset();
    // After an archive was re-read: the entries become a copy of `entries`, changed is cleared.
    void ReplaceEntries(ArchiveEntryMap entries);
    // Stores the archive path and sets the window title.
    void SetPath(std::string_view path);
    [[nodiscard]] const std::string& Path() const { return path_; }
    // Sum of the sizes of all entries, whatever their status.
    [[nodiscard]] std::uint64_t TotalSize() const;
    // The archive name proposed for a save (absolute path ending in .ivc or, for a
    // self-extractor, .run).
    [[nodiscard]] std::string DefaultTarget() const;
    // false clears changed; true sets it when any entry has a nonzero status.
    void UpdateChanged(bool flag);
    [[nodiscard]] bool Changed() const { return changed_; }
    // Copies the encryption and decryption defaults of the settings into the options.
    void ApplySettings(const AppSettings& settings);

    // Content keys of the open archive. SetKeys releases the keys it replaces; the engine fills
    // empty slots of GetKeys() in place.
    void SetKeys(CipherKeyObject* encrypt, CipherKeyObject* decrypt);
    [[nodiscard]] ContentKeySlots& GetKeys() { return keys_; }
    void ReleaseKeys();

    [[nodiscard]] ArchiveEntryMap& Entries() { return entries_; }
    [[nodiscard]] const ArchiveEntryMap& Entries() const { return entries_; }

    [[nodiscard]] const std::string& Password() const { return password_; }
    void SetPassword(std::string_view password);

    // Options.
    [[nodiscard]] bool NoWindow() const { return noWindow_; }
    void SetNoWindow(bool v) { noWindow_ = v; }
    // Files gathered for secure deletion need no entry name: every file named is kept, whatever
    // its name, and files of one name in different folders (or differing in case) stay apart.
    // Turning it on forgets the files gathered so far in this mode.
    [[nodiscard]] bool CollectingForWipe() const { return collectingForWipe_; }
    void SetCollectingForWipe(bool v) {
        collectingForWipe_ = v;
        wipeSources_.clear();
    }
    [[nodiscard]] bool Quiet() const { return quiet_; }
    // Quiet mode also means no window (and leaving it means a window again).
    void SetQuiet(bool v) { quiet_ = noWindow_ = v; }
    [[nodiscard]] bool Overwrite() const { return overwrite_; }
    void SetOverwrite(bool v) { overwrite_ = v; }
    // Set by an explicit -t-: a new archive never replaces an existing file of its name.
    [[nodiscard]] bool KeepExisting() const { return keepExisting_; }
    void SetKeepExisting(bool v) { keepExisting_ = v; }
    [[nodiscard]] bool Compress() const { return compress_; }
    void SetCompress(bool v) { compress_ = v; }
    [[nodiscard]] bool SelfExtractor() const { return selfExtractor_; }
    void SetSelfExtractor(bool v) { selfExtractor_ = v; }
    [[nodiscard]] bool DeleteSourceAfterEncryption() const { return deleteAfterEncryption_; }
    void SetDeleteSourceAfterEncryption(bool v) { deleteAfterEncryption_ = v; }
    [[nodiscard]] bool RecordInHistory() const { return recordInHistory_; }
    void SetRecordInHistory(bool v) { recordInHistory_ = v; }
    [[nodiscard]] bool CreateNew() const { return createNew_; }
    void SetCreateNew(bool v) { createNew_ = v; }
    // Nothing when the settings name no algorithm this build knows (a new archive is refused).
    [[nodiscard]] std::optional<sc::Algorithm> Algorithm() const { return algorithm_; }
    void SetAlgorithm(std::optional<sc::Algorithm> v) { algorithm_ = v; }
    [[nodiscard]] const std::string& EncryptionFolder() const { return encryptionFolder_; }
    void SetEncryptionFolder(std::string_view v) { encryptionFolder_ = v; }
    [[nodiscard]] bool DeleteSourceAfterDecryption() const { return deleteAfterDecryption_; }
    void SetDeleteSourceAfterDecryption(bool v) { deleteAfterDecryption_ = v; }
    // Paths that AddPath could not read and skipped, in the order met.
    [[nodiscard]] const std::vector<std::string>& SkippedUnreadable() const {
        return skippedUnreadable_;
    }
    [[nodiscard]] const std::string& DecryptionFolder() const { return decryptionFolder_; }
    void SetDecryptionFolder(std::string_view v) { decryptionFolder_ = v; }

  private:
    struct Walk;
    Status AddOne(Walk& walk, const std::string& relative, const std::string& path,
                  bool throughLink);
    Status AddFile(Walk& walk, const std::string& relative, const std::string& path);
    Status AddFolder(Walk& walk, const std::string& relative, const std::string& path,
                     const struct ::stat& st, bool throughLink);
    Status AskContinue(const std::string& question);
    // AskContinue about a path that cannot be read; a skipped path is remembered.
    Status CannotRead(const std::string& path);
    // Without a window nobody can be asked: the file is left out and the user told so.
    Status LeftOut(const std::string& message);
    void Refresh();

    UserInterface& ui_;
    const StringTable& texts_;
    DocumentView* view_ = nullptr;

    std::vector<std::string> skippedUnreadable_;
    bool noWindow_ = false;
    bool collectingForWipe_ = false;
    std::set<std::string> wipeSources_;
    bool quiet_ = false;
    bool overwrite_ = false;
    bool keepExisting_ = false;
    bool changed_ = false;
    bool compress_ = true;
    bool selfExtractor_ = false;
    bool deleteAfterEncryption_ = false;
    bool recordInHistory_ = false;
    bool createNew_ = true;
    std::optional<sc::Algorithm> algorithm_ = sc::Algorithm::kAes128;
    std::optional<sc::Algorithm> settingsAlgorithm_ = sc::Algorithm::kAes128;
    std::string encryptionFolder_;
    bool deleteAfterDecryption_ = false;
    std::string decryptionFolder_;

    std::string path_;
    std::string password_;
    ContentKeySlots keys_;
    ArchiveEntryMap entries_;
};

}  // namespace sc::app
