#include "app/core/controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/extra_texts.h"
#include "app/core/language_module.h"
#include "app/core/mapi_mailer.h"
#include "app/core/secure_delete.h"
#include "app/core/self_extractor_builder.h"
#include "app/core/status_text.h"
#include "engine/archive_extract.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"
#include "engine/entry_name.h"
#include "engine/extract_report.h"
#include "engine/fio.h"
#include "engine/legacy_reader.h"
#include "engine/query_container.h"
#include "history/history_entry.h"
#include "history/history_file.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/secure_memory.h"
#include "sfx/payload_section.h"

namespace sc::app {

namespace {

constexpr Algorithm kStoredHistoryAlgorithm = Algorithm::kAes256;
constexpr std::uint16_t kFirstModernVersion = 200;

// Wipes a secret when the scope ends.
class SecretGuard {
  public:
    explicit SecretGuard(std::string& secret) : secret_(secret) {}
    SecretGuard(const SecretGuard&) = delete;
    SecretGuard& operator=(const SecretGuard&) = delete;
    ~SecretGuard() { SecureZero(secret_); }

  private:
    std::string& secret_;
};

void UiWaiter(int seconds, std::string_view text, void* context) {
    static_cast<UserInterface*>(context)->DelayWait(seconds, text);
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return MakeFullPath(".");
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a missing target folder (with its parents); true when it did.
bool MakeFolder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) return false;
    return std::filesystem::create_directories(folder, ec) && !ec;
}

void RemoveIfEmpty(const std::string& folder) {
    std::error_code ec;
    (void)std::filesystem::remove(folder, ec);  // refuses a folder that holds anything
}

// Engine texts (entry names in their stored form, or UTF-8 paths) as UTF-8 for display.
std::string DisplayText(std::string_view text) {
    if (sc::codepage::IsValidUtf8(text)) return std::string(text);
    return EntryNameToUtf8(text);
}

}  // namespace

Status BuildSelfExtractor(const SelfExtractorJob& job, const std::string& programFolder) {
    // Without the program's folder there is no stub to take.
    if (programFolder.empty()) return sfx::kStatusBadStub;
    CSelfExtractorBuilder builder;
    builder.SetupNew(job.password, job.target, job.entries, job.compress, job.algorithm);
    builder.SetProgramFolder(programFolder);
    builder.SetKeepExisting(job.keepExisting);
    ScopedKeySlots keys;
    return builder.Build(keys.slots, job.observer);
}

Controller::Controller(UserInterface& ui, const StringTable& texts, AppSettings& settings,
                       CArchiveDocument& document, ControllerServices services)
    : ui_(ui),
      texts_(texts),
      settings_(settings),
      document_(document),
      services_(std::move(services)) {
    if (services_.waiter == nullptr) {
        services_.waiter = &UiWaiter;
        services_.waiterContext = &ui_;
    }
    if (!services_.sendMail) {
        services_.sendMail = [](const std::string& archive) { return CMapiMailer().Send(archive); };
    }
    if (!services_.buildSelfExtractor) {
        services_.buildSelfExtractor = [](const SelfExtractorJob& job) {
            return BuildSelfExtractor(job, ExecutableFolder());
        };
    }
}

Controller::~Controller() {
    SecureZero(rememberedHistoryPassword_);
}

void Controller::ForgetHistoryPassword() {
    SecureZero(rememberedHistoryPassword_);
}

void Controller::NoteFailure(Status status) {
    if (status != 0 && firstFailure_ == 0) firstFailure_ = status;
}

bool Controller::AskYes(std::string_view question) {
    if (document_.NoWindow()) return true;
    return ui_.Ask(question, false) == Answer::Yes;
}

int Controller::ServeFailure(std::string_view name) {
    return DelayServeFailure(name, texts_.Text(kTextWaitAfterFailure), services_.waiter,
                             services_.waiterContext);
}

int Controller::ServePending(std::string_view name) {
    return DelayServePending(name, texts_.Text(kTextWaitPending), services_.waiter,
                             services_.waiterContext);
}

bool Controller::TakeDialogPassword(std::string& utf8, std::string& out) {
    SecretGuard guard(utf8);
    SecureZero(out);
    if (sc::codepage::Utf8ToAnsi(utf8, out)) return true;
    SecureZero(out);
    if (!document_.Quiet()) ui_.ShowMessage(texts_.Text(kTextPasswordNotAnsi), Icon::Exclamation);
    return false;
}

// ---- engine observer ----------------------------------------------------------------------

bool Controller::OnProgress(const ProgressEvent& event) {
    ProgressReport report;
    switch (event.phase) {
        case ProgressPhase::GeneratingKey:
            progressAction_ = texts_.Text(kTextGeneratingKey);
            break;
        case ProgressPhase::ProcessingArchive:
            progressAction_ = texts_.Text(kTextProcessingArchive);
            break;
        case ProgressPhase::Cancelling:
            progressAction_ = texts_.Text(kTextCancelling);
            report.cancelEnabled = false;
            break;
        case ProgressPhase::CopyingArchive:
            progressAction_ = texts_.Text(kTextCopyingFile);
            report.cancelEnabled = false;
            report.showNow = true;
            break;
        case ProgressPhase::Entry:
            if (!event.entry.empty()) {
                progressAction_ = texts_.Format(kTextProgressFile, DisplayText(event.entry));
            }
            break;
    }
    const std::string overall = texts_.Format(kTextOverallProgress, event.permille / 10);
    report.action = progressAction_;
    report.overall = overall;
    report.permille = event.permille;
    return ui_.Progress(report);
}

OverwriteAnswer Controller::AskOverwrite(const OverwriteQuestion& question) {
    if (document_.NoWindow()) return OverwriteAnswer::YesToAll;
    switch (ui_.AskOverwrite(DisplayText(question.name))) {
        case Answer::Yes:
            return OverwriteAnswer::Yes;
        case Answer::No:
            return OverwriteAnswer::No;
        case Answer::YesToAll:
            return OverwriteAnswer::YesToAll;
        default:
            return OverwriteAnswer::Stop;
    }
}

void Controller::CloseProgress() {
    progressAction_.clear();
    ui_.CloseProgress();
}

void Controller::ShowStatusMessage(Status status, std::string_view argument) {
    NoteFailure(status);
    if (status == 0 || status == DTWERR_SC_CANCELLED || document_.Quiet()) return;
    ui_.ShowMessage(StatusMessage(texts_, status, argument), Icon::Stop);
}

// ---- encryption ---------------------------------------------------------------------------

Status Controller::OpenForUpdate(const std::string& archive, const std::string& password,
                                 ContentKeySlots& keys) {
    ContainerInfo info{};
    const Status status = SCQueryContainerInfo(archive, password.c_str(), keys, info);
    if (status == DTWERR_SC_PASSWORD) {
        ReleaseKeySlots(keys);
        (void)ServeFailure(archive);
        return status;
    }
    if (status != 0) {
        ReleaseKeySlots(keys);
        if (status == DTWERR_SC_VERSION) statusArgument_ = VersionText(info.version);
        return status;
    }
    if (keys.Filled()) {
        (void)ServePending(archive);
        (void)DelayRemove(archive);
    }
    return 0;
}

Status Controller::EncryptFiles(std::string target, const std::string& passwordIn,
                                const std::string& historyPasswordIn, const std::string& commentIn,
                                const ArchiveEntryMap& sources, bool mail,
                                std::optional<Algorithm> algorithm) {
    statusArgument_.clear();
    std::string password = passwordIn;
    std::string historyPassword = historyPasswordIn;
    std::string comment = commentIn;
    const SecretGuard passwordGuard(password);
    const SecretGuard historyGuard(historyPassword);

    ArchiveEntryMap& entries = document_.Entries();
    for (const auto& [name, entry] : sources) entries.insert_or_assign(name, entry);
    if (target.empty()) target = document_.DefaultTarget();
    if (document_.TotalSize() >= kMaxDocumentContent) return DTWERR_SC_TOO_BIG;

    if (!document_.NoWindow() && (document_.CreateNew() || password.empty())) {
        if (algorithm == Algorithm::kAes128 && !ui_.AskAlgorithmNotice()) return 0;
        SaveRequest request;
        request.mode = SaveMode::Save;
        request.password = sc::codepage::AnsiToUtf8(password);
        request.confirmation = request.password;
        request.target = target;
        request.selfExtractor = document_.SelfExtractor();
        request.selfExtractorDisabled = settings_.sfxDisabledByPolicy;
        request.deleteSource = document_.DeleteSourceAfterEncryption();
        request.compress = document_.Compress();
        request.recordHistory = document_.RecordInHistory();
        request.algorithm = algorithm;
        const bool confirmed = ui_.AskSaveEncrypted(request);
        SecureZero(request.confirmation);
        if (!confirmed) {
            SecureZero(request.password);
            return 0;
        }
        if (!TakeDialogPassword(request.password, password)) return 0;
        target = request.target;
        document_.SetSelfExtractor(request.selfExtractor);
        document_.SetDeleteSourceAfterEncryption(request.deleteSource);
        document_.SetCompress(request.compress);
        document_.SetRecordInHistory(request.recordHistory);
        algorithm = request.algorithm;
        document_.SetAlgorithm(algorithm);
    }
    if (password.empty()) return 0;

    if (document_.CreateNew()) {
        bool cancelled = false;
        const Status status = AskHistoryPassword(historyPassword, comment, cancelled);
        if (status != 0) return status;
        if (cancelled) return DTWERR_SC_CANCELLED;
    }

    target = MakeFullPath(target);
    Status status = 0;
    if (document_.SelfExtractor()) {
        SelfExtractorJob job;
        job.target = target;
        job.password = password.c_str();
        job.entries = &entries;
        job.compress = document_.Compress();
        job.algorithm = algorithm;
        job.keepExisting = document_.KeepExisting();
        job.observer = this;
        status = services_.buildSelfExtractor(job);
    } else {
        ScopedKeySlots keys;
        // Adding to an archive opens it first, so that a wrong password costs its delay here
        // as it does when decrypting.
        if (!document_.CreateNew() && fio::Exist(target.c_str())) {
            status = OpenForUpdate(target, password, keys.slots);
        }
        // -t-: an existing archive is neither replaced nor touched; the engine refuses it again
        // at the end should one appear meanwhile.
        int overwrite = document_.CreateNew() ? kOverwriteReplace : kOverwriteNo;
        if (document_.CreateNew() && document_.KeepExisting()) {
            overwrite = kOverwriteNever;
            struct stat existing {};
            if (::lstat(target.c_str(), &existing) == 0) status = DTWERR_SC_EXISTS;
        }
        if (status == 0) {
            status = SCUtility(target, password.c_str(), keys.slots, entries, algorithm,
                               document_.Compress() ? 1 : 0, overwrite, 0, this);
        }
    }

    if (status == 0 && document_.DeleteSourceAfterEncryption()) {
        SecureDeleteDriver driver(ui_, texts_, settings_.WipeIterations(), document_.NoWindow(),
                                  this);
        ShowStatusMessage(driver.DeleteNewSources(entries, target));
    }
    CloseProgress();
    if (status == DTWERR_SC_READ_ONLY) statusArgument_ = target;
    if (status == DTWERR_SC_EXISTS && document_.KeepExisting()) statusArgument_ = target;
    if (status != 0) return status;

    if (document_.CreateNew() && document_.RecordInHistory()) {
        ShowStatusMessage(RecordHistory(historyPassword, target, password, comment));
    }
    if (mail) return services_.sendMail(target);
    return 0;
}

// ---- decryption ---------------------------------------------------------------------------

Status Controller::DecryptArchive(const std::string& archiveIn, const std::string& passwordIn,
                                  std::string folder, const ArchiveEntryMap& selection) {
    statusArgument_.clear();
    bool deleteAfter = document_.DeleteSourceAfterDecryption() && selection.empty();
    for (const auto& [name, entry] : selection) document_.Entries().insert_or_assign(name, entry);

    std::string password = passwordIn;
    const SecretGuard passwordGuard(password);
    std::string archive = archiveIn;
    Status result = 0;
    bool waiting = false;
    for (;;) {
        if (!document_.NoWindow()) {
            DecryptRequest request;
            request.password = sc::codepage::AnsiToUtf8(password);
            request.folder = folder;
            request.deleteAfter = deleteAfter;
            if (!ui_.AskDecrypt(archive, request)) {
                SecureZero(request.password);
                break;
            }
            if (!TakeDialogPassword(request.password, password)) continue;
            folder = request.folder;
            deleteAfter = request.deleteAfter;
        }
        archive = MakeFullPath(archive);
        if (!waiting) ui_.BeginWait();
        waiting = true;
        if (folder.empty()) folder = ParentFolder(archive);

        ScopedKeySlots keys;
        ContainerInfo info{};
        ArchiveEntryMap contents;
        Status status =
            SCQueryContainerInfo(archive, password.c_str(), keys.slots, info, &contents);
        if (status == 0) {
            // Format-1 archives are only found to have a wrong password while extracting.
            const bool legacy = info.version < kFirstModernVersion;
            (void)ServePending(archive);
            if (!legacy) (void)DelayRemove(archive);

            ArchiveEntryMap chosen;
            const ArchiveEntryMap* chosenPtr = nullptr;
            if (!document_.Entries().empty()) {
                for (const auto& [name, entry] : document_.Entries()) {
                    const auto found = contents.find(name);
                    if (found == contents.end()) continue;
                    ArchiveEntry pick = found->second;
                    pick.status = ENTRY_SELECTED;
                    chosen.insert_or_assign(found->first, pick);
                }
                chosenPtr = &chosen;
            }
            // The older format's reader neither makes the folder nor asks before replacing.
            const bool made = legacy && MakeFolder(folder);
            int overwriteAll = document_.NoWindow() ? 1 : 0;
            ExtractReport report;
            status = SCExtractArchive(archive, password.c_str(), keys.slots, folder, overwriteAll,
                                      chosenPtr, this, &report);
            status = ExtractionOutcome(archive, status, report);
            if (made && status != 0) RemoveIfEmpty(folder);
            if (status != DTWERR_SC_PASSWORD) {
                if (legacy) (void)DelayRemove(archive);
                if (legacy && status == DTWERR_SC_VERSION) {
                    statusArgument_ = LegacyVersionWanted(archive);
                }
                if (deleteAfter) WipeExtractedArchive(archive, status, report);
                result = status;
                break;
            }
        }
        if (status == DTWERR_SC_PASSWORD) {
            CloseProgress();
            (void)ServeFailure(archive);
            if (document_.NoWindow()) {
                result = status;
                break;
            }
            SecureZero(password);
            continue;
        }
        if (status == DTWERR_SC_VERSION) statusArgument_ = VersionText(info.version);
        result = status;
        break;
    }
    CloseProgress();
    if (waiting) ui_.EndWait();
    return result;
}

Status Controller::DecryptOldArchive(const std::string& path, const std::string& password) {
    statusArgument_.clear();
    if (!AskYes(texts_.Text(kTextDecryptOldArchive))) return 0;

    DecryptRequest request;
    request.folder = settings_.decryptFolder.empty() ? ParentFolder(MakeFullPath(path))
                                                     : settings_.decryptFolder;
    request.deleteAfter = document_.DeleteSourceAfterDecryption();
    if (!document_.NoWindow() && !ui_.AskDecryptTarget(path, request)) return 0;

    ui_.BeginWait();
    ScopedKeySlots keys;
    int overwriteAll = document_.NoWindow() ? 1 : 0;
    const std::string archive = MakeFullPath(path);
    const bool made = MakeFolder(request.folder);
    ExtractReport report;
    Status status = SCExtractArchive(archive, password.c_str(), keys.slots, request.folder,
                                     overwriteAll, nullptr, this, &report);
    status = ExtractionOutcome(archive, status, report);
    if (made && status != 0) RemoveIfEmpty(request.folder);
    if (status == DTWERR_SC_VERSION) statusArgument_ = LegacyVersionWanted(archive);
    if (request.deleteAfter) WipeExtractedArchive(archive, status, report);
    CloseProgress();
    ui_.EndWait();
    return status;
}

Status Controller::ExtractionOutcome(const std::string& archive, Status status,
                                     const ExtractReport& report) {
    // Whatever the status says, an entry that did not arrive is never passed over in silence.
    if (status == 0 && !report.problems.empty()) status = DTWERR_SC_INCOMPLETE;
    if (status == 0 && (report.directoryRebuilt || report.duplicateNames)) {
        status = DTWERR_SC_DAMAGED;
    }
    if (status == DTWERR_SC_INCOMPLETE && report.Damaged()) status = DTWERR_SC_DAMAGED;
    if (document_.Quiet()) return status;
    std::string versionWanted;
    for (const ExtractProblem& problem : report.problems) {
        // As a path below the target folder; an unreadable name stays a '?'.
        std::string name = problem.name.empty() ? std::string("?") : DisplayText(problem.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (problem.status == DTWERR_SC_VERSION && versionWanted.empty() && !archive.empty()) {
            versionWanted = LegacyVersionWanted(archive);
        }
        std::string reason = StatusMessage(texts_, problem.status, versionWanted);
        std::replace(reason.begin(), reason.end(), '\n', ' ');  // one line per entry
        ui_.ShowMessage(ExtraText(texts_, kTextEntryNotExtracted, name, reason), Icon::Stop);
    }
    return status;
}

void Controller::WipeExtractedArchive(const std::string& archive, Status status,
                                      const ExtractReport& report) {
    if (status == DTWERR_SC_CANCELLED) return;
    // An entry skipped, refused or lost exists nowhere else but in the archive.
    if (!report.Complete()) {
        NoteFailure(STATUS_DELETE_SOURCE);
        if (!document_.Quiet()) {
            ui_.ShowMessage(ExtraText(texts_, kTextArchiveNotWiped, archive), Icon::Exclamation);
        }
        return;
    }
    if (status != 0) return;
    SecureDeleteDriver driver(ui_, texts_, settings_.WipeIterations(), document_.NoWindow(), this);
    ShowStatusMessage(driver.WipeArchive(archive));
}

std::string Controller::LegacyVersionWanted(const std::string& archive) {
    LegacyInfo info{};
    if (KCQueryContainerInfo(archive, info) != 0 || info.readerVersion == 0) return {};
    return VersionText(static_cast<int>(info.readerVersion));
}

// ---- password history ---------------------------------------------------------------------

Status Controller::AskHistoryPassword(std::string& password, std::string& comment,
                                      bool& cancelled) {
    cancelled = false;
    if (!document_.RecordInHistory()) return 0;
    if (document_.NoWindow()) return password.empty() ? STATUS_COMMAND_LINE : 0;

    const std::string path = settings_.HistoryFilePath(texts_);
    if (!fio::Exist(path.c_str())) {
        ForgetHistoryPassword();
        HistoryPasswordRequest request;
        request.comment = comment;
        const bool confirmed = ui_.AskNewHistoryPassword(request);
        SecureZero(request.confirmation);
        if (!confirmed || !TakeDialogPassword(request.password, password)) {
            SecureZero(request.password);
            cancelled = true;
            return 0;
        }
        comment = request.comment;
        rememberedHistoryPassword_ = password;
        return 0;
    }

    bool fromRegistry = false;
    HistoryPasswordRequest request;
    if (!password.empty()) {
        request.password = sc::codepage::AnsiToUtf8(password);
        request.comment = comment;
    } else if (!rememberedHistoryPassword_.empty()) {
        request.password = sc::codepage::AnsiToUtf8(rememberedHistoryPassword_);
    } else if (settings_.logStorePassword) {
        if (std::optional<std::string> stored = ReadStoredHistoryPassword()) {
            request.password = sc::codepage::AnsiToUtf8(*stored);
            SecureZero(*stored);
            fromRegistry = true;
        }
    }
    if (!ui_.AskHistoryPassword(request) || !TakeDialogPassword(request.password, password)) {
        SecureZero(request.password);
        cancelled = true;
        return 0;
    }
    comment = request.comment;

    int right = 0;
    Status status = history::CheckPassword(path.c_str(), password.c_str(), &right);
    if (status != 0) return status;
    if (right != 0) {
        (void)ServePending(kHistoryDelayName);
        (void)DelayRemove(kHistoryDelayName);
    } else {
        if (fromRegistry) {
            DeleteStoredHistoryPassword();
            if (!document_.Quiet()) {
                ui_.ShowMessage(texts_.Text(kTextStoredHistoryInvalid), Icon::Exclamation);
            }
        } else {
            (void)ServeFailure(kHistoryDelayName);
        }
        fromRegistry = false;
        SecureZero(password);
    }

    while (password.empty()) {
        (void)ServePending(kHistoryDelayName);
        HistoryPasswordRequest again;
        again.comment = comment;
        if (!ui_.AskHistoryPassword(again) || !TakeDialogPassword(again.password, password)) {
            SecureZero(again.password);
            cancelled = true;
            return 0;
        }
        comment = again.comment;
        status = history::CheckPassword(path.c_str(), password.c_str(), &right);
        if (status != 0) return status;
        if (right != 0) {
            (void)DelayRemove(kHistoryDelayName);
        } else {
            SecureZero(password);
            (void)ServeFailure(kHistoryDelayName);
        }
    }

    rememberedHistoryPassword_ = password;
    if (settings_.logStorePassword && !fromRegistry) (void)StoreHistoryPassword(password);
    return 0;
}

Status Controller::RecordHistory(const std::string& historyPassword, const std::string& archive,
                                 const std::string& password, const std::string& comment) {
    if (!document_.RecordInHistory()) return 0;
    const history::HistoryEntry entry = history::MakeHistoryEntry(archive, password, comment);
    const std::string path = settings_.HistoryFilePath(texts_);
    const Status status = history::AddEntry(&entry, path.c_str(), historyPassword.c_str());
    // Without a window the history password is first tried here: it costs its delay too.
    if (status == history::kHistoryWrongPassword) {
        (void)ServeFailure(kHistoryDelayName);
    } else if (status == 0) {
        (void)ServePending(kHistoryDelayName);
        (void)DelayRemove(kHistoryDelayName);
    }
    return status;
}

std::optional<std::string> Controller::ReadStoredHistoryPassword() const {
    const std::optional<std::uint32_t> algorithm =
        reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm);
    if (!algorithm ||
        AlgorithmFromStored(static_cast<int>(*algorithm)) != kStoredHistoryAlgorithm) {
        DeleteStoredHistoryPassword();
        return std::nullopt;
    }
    const std::optional<SecureBuffer> sealed =
        reg::ReadBinary(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword);
    if (!sealed || sealed->size() != kStoredHistoryPasswordSize) return std::nullopt;

    const SecureBuffer key = settings_.HistoryKeyMaterial();
    CipherKeyObject* slot = nullptr;
    std::uint8_t iv[16] = {};
    SecureBuffer plain(kStoredHistoryPasswordSize);
    const Status status =
        SCUtilArchiveDecrypt(kStoredHistoryAlgorithm, sealed->data(), kStoredHistoryPasswordSize,
                             reinterpret_cast<const char*>(key.data()), slot, iv, plain.data(),
                             kStoredHistoryPasswordSize);
    SCReleaseKey(slot);
    if (status != 0) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(plain.data());
    return std::string(text, ::strnlen(text, kStoredHistoryPasswordSize));
}

Status Controller::StoreHistoryPassword(std::string_view password) const {
    SecureBuffer plain(kStoredHistoryPasswordSize);
    std::copy_n(password.begin(), std::min(password.size(), kStoredHistoryPasswordSize),
                plain.data());
    const SecureBuffer key = settings_.HistoryKeyMaterial();
    CipherKeyObject* slot = nullptr;
    std::uint8_t iv[16] = {};
    SecureBuffer sealed(kStoredHistoryPasswordSize);
    std::size_t sealedLength = sealed.size();
    Status status = SCUtilArchiveEncrypt(kStoredHistoryAlgorithm, plain.data(), plain.size(),
                                         reinterpret_cast<const char*>(key.data()), slot, iv,
                                         sealed.data(), sealedLength);
    SCReleaseKey(slot);
    if (status != 0) return status;
    if (reg::WriteBinary(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword,
                         sealed.span()) != 0 ||
        reg::WriteDword(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm,
                        static_cast<std::uint32_t>(StoredValue(kStoredHistoryAlgorithm))) != 0) {
        return STATUS_CONFIG_WRITE;
    }
    return 0;
}

void Controller::DeleteStoredHistoryPassword() const {
    (void)reg::DeleteValue(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword);
    (void)reg::DeleteValue(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm);
}

}  // namespace sc::app
