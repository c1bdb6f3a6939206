#include "app/core/self_extractor_builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/language_module.h"
#include "engine/archive_save.h"
#include "engine/archive_update.h"
#include "platform/errlog.h"
#include "sfx/payload_section.h"

namespace sc::app {
namespace {

constexpr char kModule[] = "SEALCASE";
constexpr char kFn[] = "CSelfExtractorBuilder::Build";
constexpr int kLineTempFolder = 301;

std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] == '/') return dir;
    return "/tmp";
}

// The private folder of the temporary archive; removed with whatever the engine left in it.
class TempArchive {
  public:
    TempArchive() = default;
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;
    ~TempArchive() {
        if (folder_.empty()) return;
        (void)::unlink(path_.c_str());
        (void)::rmdir(folder_.c_str());
    }

    [[nodiscard]] bool Create() {
        std::string pattern = TempRoot() + "/SFXXXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        folder_ = pattern;
        // The engine creates the archive itself and refuses a name that exists.
        path_ = folder_ + "/archive.ivc";
        return true;
    }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

// The stub beside the program comes first, so that a build folder uses its own stub even where
// a package is installed; a damaged one there is reported rather than passed over.
std::string ChooseStub(const std::string& folder, const std::string& installed) {
    const std::string beside = folder.empty() ? std::string() : folder + "/" + kStubName;
    struct stat st {};
    if (!beside.empty() && ::lstat(beside.c_str(), &st) == 0) return beside;
    if (!installed.empty() && ::lstat(installed.c_str(), &st) == 0) return installed;
    return beside;
}

}  // namespace

std::string InstalledStub() {
#ifdef SC_SFX_STUB
    return SC_SFX_STUB;
#else
    return {};
#endif
}

void SelfExtractorBuilder::SetupNew(const char* password, std::string target,
                                    const ArchiveEntryMap* entries, bool compress,
                                    std::optional<Algorithm> algorithm) {
    password_ = password;
    target_ = std::move(target);
    entries_ = entries;
    compress_ = compress;
    algorithm_ = algorithm;
}

void SelfExtractorBuilder::SetupCopy(std::string sourceArchive, const char* sourcePassword,
                                     ContentKeySlots* sourceKeys) {
    copyMode_ = true;
    sourceArchive_ = std::move(sourceArchive);
    sourcePassword_ = sourcePassword;
    sourceKeys_ = sourceKeys;
}

Status SelfExtractorBuilder::Build(ContentKeySlots& newKeys, EngineObserver* observer) {
    ReleaseKeySlots(newKeys);
    const std::string folder = programFolder_.empty() ? ExecutableFolder() : programFolder_;
    const std::string stub = ChooseStub(folder, installedStub_ ? *installedStub_ : InstalledStub());
    if (stub.empty()) return sfx::kStatusBadStub;

    // The stub is checked before the archive is made, so that a missing or damaged stub is
    // found without first encrypting everything.
    sfx::PayloadLocation location;
    Status status = sfx::CheckStub(stub, location);
    if (status != 0) return status;

    // Found before everything is encrypted; the rename at the end refuses it again should the
    // target appear meanwhile.
    struct stat existing {};
    if (keepExisting_ && ::lstat(target_.c_str(), &existing) == 0) return DTWERR_SC_EXISTS;

    TempArchive temp;
    if (!temp.Create()) {
        (void)ErrLogWrite(1, kModule, kFn, kLineTempFolder, DTWERR_NOT_INITIALISED,
                          "cannot make a temporary folder (%d)", errno);
        return DTWERR_NOT_INITIALISED;
    }

    if (copyMode_) {
        if (sourceKeys_ == nullptr) return DTWERR_NOT_INITIALISED;
        status = SaveArchive(sourceArchive_, temp.path(), sourcePassword_, *sourceKeys_, password_,
                             newKeys, 0, ArchiveEntryMap{}, observer);
    } else {
        static const ArchiveEntryMap kNothing;
        status = UpdateArchive(temp.path(), password_, newKeys, entries_ ? *entries_ : kNothing,
                               algorithm_, compress_ ? 1 : 0, 1, 0, observer);
    }
    if (status != 0) {
        ReleaseKeySlots(newKeys);
        return status;
    }

    status = sfx::ReplacePayload(stub, temp.path(), target_, !keepExisting_);
    if (status != 0) ReleaseKeySlots(newKeys);
    return status;
}

}  // namespace sc::app
