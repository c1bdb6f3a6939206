#pragma once
// Makes a self-extracting archive: a copy of the stub "sealsfx" whose payload section carries a
// complete archive. The stub is taken from the folder of the running program (a build folder
// keeps it there) and, when none lies there, from the installed one (SC_SFX_STUB).
//
// The archive is first written through the engine to a private temporary folder (0700, under
// $TMPDIR, else /tmp), either from a list of entries or as a copy of an existing archive under a
// new password; then the stub is copied with the archive in place of its placeholder. The target
// appears only complete: it is written beside its final name and renamed, so a failure leaves
// an existing target as it was and no new file.
#include <optional>
#include <string>

#include "app/core/app_settings.h"
#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/engine_observer.h"
#include "platform/status.h"

namespace sc::app {

// Name of the stub beside the program.
inline constexpr char kStubName[] = "sealsfx";

// Full path of the installed stub; empty when the build names none.
std::string InstalledStub();

class SelfExtractorBuilder {
  public:
    SelfExtractorBuilder() = default;
    SelfExtractorBuilder(const SelfExtractorBuilder&) = delete;
    SelfExtractorBuilder& operator=(const SelfExtractorBuilder&) = delete;

    // New content: the entries of `entries` (an operation list as UpdateArchive takes it).
    // The pointed-to values must outlive Build.
    void SetupNew(const char* password, std::string target, const ArchiveEntryMap* entries,
                  bool compress, std::optional<Algorithm> algorithm);
    // Copy of `sourceArchive` (its password and its key slots, which may be filled or empty
    // and are filled on success) under the password given to SetupNew.
    void SetupCopy(std::string sourceArchive, const char* sourcePassword,
                   ContentKeySlots* sourceKeys);

    // Never replace an existing target (-t-): such a target gives DTWERR_SC_EXISTS and stays
    // untouched.
    void SetKeepExisting(bool keep) { keepExisting_ = keep; }

    // The folder the stub is taken from; default: the running program's folder.
    void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
    // The stub taken when the program's folder has none; default: InstalledStub().
    void SetInstalledStub(std::string path) { installedStub_ = std::move(path); }

    // Builds the target. `newKeys` receive the new archive's content key objects (released by
    // the caller). Results: 0; 4615 no stub; 4521 not a valid stub (also no program folder);
    // 4102 the target's folder refuses the file; 4514 disk full; 4515 other read and write
    // errors; 4503 the target exists and is kept; -30070 no temporary folder; any status of the
    // engine (4535 when cancelled).
    [[nodiscard]] Status Build(ContentKeySlots& newKeys, EngineObserver* observer);

  private:
    const char* password_ = nullptr;
    std::string target_;
    const ArchiveEntryMap* entries_ = nullptr;
    bool compress_ = true;
    std::optional<Algorithm> algorithm_ = Algorithm::kAes256;
    bool copyMode_ = false;
    std::string sourceArchive_;
    const char* sourcePassword_ = nullptr;
    ContentKeySlots* sourceKeys_ = nullptr;
    std::string programFolder_;
    std::optional<std::string> installedStub_;
    bool keepExisting_ = false;
};

}  // namespace sc::app
