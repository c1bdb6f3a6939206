#include "app/core/controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/display_text.h"
#include "app/core/engine_bridge.h"
#include "app/core/extra_texts.h"
#include "app/core/front_end_texts.h"
#include "app/core/language_module.h"
#include "app/core/mail_handoff.h"
#include "app/core/secure_delete.h"
#include "app/core/self_extractor_builder.h"
#include "app/core/status_text.h"
#include "app/core/user_interface_observer.h"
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
#include "platform/secure_memory.h"
#include "sfx/payload_section.h"

namespace sc::app {

namespace {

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

void ObserverWaiter(int seconds, std::string_view text, void* context) {
    static_cast<OperationObserver*>(context)->OnDelayWait(seconds, text);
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

}  // namespace

Status BuildSelfExtractor(const SelfExtractorJob& job, const std::string& programFolder) {
    // Without the program's folder there is no stub to take.
    if (programFolder.empty()) return sfx::kStatusBadStub;
    SelfExtractorBuilder builder;
    builder.SetupNew(job.password, job.target, job.entries, job.compress, job.algorithm);
    builder.SetProgramFolder(programFolder);
    builder.SetKeepExisting(job.keepExisting);
    ScopedKeySlots keys;
    return builder.Build(keys.slots, job.observer);
}

Controller::Controller(UserInterface& ui, const StringTable& texts, AppSettings& settings,
                       ArchiveDocument& document, ControllerServices services)
    : ui_(ui),
      texts_(texts),
      settings_(settings),
      document_(document),
      services_(std::move(services)),
      uiObserver_(ui, texts),
      historyPasswordStore_(services_.historyPasswordStore
                                ? services_.historyPasswordStore(settings, texts)
                                : nullptr) {
    if (!historyPasswordStore_) {
        historyPasswordStore_ = std::make_unique<HiveHistoryPasswordStore>(settings);
    }
    if (!services_.sendMail) {
        services_.sendMail = [](const std::string& archive) { return MailHandoff().Send(archive); };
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

Status Controller::ApplyOptions(const AppSettings& edited) {
    const bool wasStoring = settings_.logStorePassword;
    // The file that was in use: an empty setting stands for the default path.
    const std::string oldHistoryFile = settings_.HistoryFilePath(texts_);

    settings_.algorithm = edited.algorithm;
    settings_.encryptFolder = edited.encryptFolder;
    settings_.compress = edited.compress;
    settings_.createSfx = edited.createSfx;
    settings_.deleteSourceAfterEncryption = edited.deleteSourceAfterEncryption;
    settings_.decryptFolder = edited.decryptFolder;
    settings_.deleteSourceAfterDecryption = edited.deleteSourceAfterDecryption;
    settings_.logEnabled = edited.logEnabled;
    settings_.logStorePassword = edited.logStorePassword;
    settings_.logFile = edited.logFile;

    const Status saved = settings_.Save();
    document_.ApplySettings(settings_);
    if (wasStoring && !settings_.logStorePassword) DeleteStoredHistoryPassword();
    // Paths are compared as they are: on this system a name in other letter case is another
    // file, whose password may differ.
    if (settings_.HistoryFilePath(texts_) != oldHistoryFile) ForgetHistoryPassword();
    return saved;
}

InteractionPolicy Controller::Policy() const {
    if (policy_) return *policy_;
    return document_.NoWindow() ? InteractionPolicy::YesToAll : InteractionPolicy::AskUser;
}

void Controller::NoteFailure(Status status) {
    if (status != 0 && firstFailure_ == 0) firstFailure_ = status;
}

int Controller::ServeFailure(std::string_view name, OperationObserver& observer) {
    if (services_.waiter != nullptr) {
        return DelayServeFailure(name, texts_.Text(kTextWaitAfterFailure), services_.waiter,
                                 services_.waiterContext);
    }
    return DelayServeFailure(name, texts_.Text(kTextWaitAfterFailure), &ObserverWaiter, &observer);
}

int Controller::ServePending(std::string_view name, OperationObserver& observer) {
    if (services_.waiter != nullptr) {
        return DelayServePending(name, texts_.Text(kTextWaitPending), services_.waiter,
                                 services_.waiterContext);
    }
    return DelayServePending(name, texts_.Text(kTextWaitPending), &ObserverWaiter, &observer);
}

bool Controller::TakeDialogPassword(std::string& utf8, std::string& out) {
    SecretGuard guard(utf8);
    SecureZero(out);
    if (sc::codepage::Utf8ToAnsi(utf8, out)) return true;
    SecureZero(out);
    if (!document_.Quiet()) ui_.ShowMessage(texts_.Text(kTextPasswordNotAnsi), Icon::Exclamation);
    return false;
}

void Controller::CloseProgress() {
    ui_.CloseProgress();
}

void Controller::ShowStatusMessage(Status status, std::string_view argument,
                                   std::string_view subject) {
    NoteFailure(status);
    if (status == 0 || status == DTWERR_SC_CANCELLED || document_.Quiet()) return;
    std::string text = StatusMessage(texts_, status, argument);
    if (!subject.empty()) text = PrintableText(subject, false) + ": " + text;
    ui_.ShowMessage(text, Icon::Stop);
}

void Controller::ShowStatus(OperationObserver& observer, bool quiet, Status status) {
    NoteFailure(status);
    if (status == 0 || status == DTWERR_SC_CANCELLED || quiet) return;
    observer.OnMessage(StatusMessage(texts_, status, {}), Icon::Stop);
}

Status Controller::PolicyRefusal(Status status, const EngineBridge& bridge) {
    // The Fail policy stopped the engine at an existing name: not the user's cancellation.
    if (status != DTWERR_SC_CANCELLED || bridge.RefusedByPolicy().empty()) return status;
    statusArgument_ = bridge.RefusedByPolicy();
    return DTWERR_SC_EXISTS;
}

// ---- encryption ---------------------------------------------------------------------------

Status Controller::OpenForUpdate(const std::string& archive, const std::string& password,
                                 ContentKeySlots& keys, OperationObserver& observer) {
    ContainerInfo info{};
    const Status status = QueryArchiveInfo(archive, password.c_str(), keys, info);
    if (status == DTWERR_SC_PASSWORD) {
        ReleaseKeySlots(keys);
        (void)ServeFailure(archive, observer);
        return status;
    }
    if (status != 0) {
        ReleaseKeySlots(keys);
        if (status == DTWERR_SC_VERSION) statusArgument_ = VersionText(info.version);
        return status;
    }
    if (keys.Filled()) {
        (void)ServePending(archive, observer);
        (void)DelayRemove(archive);
    }
    return 0;
}

Status Controller::EncryptFiles(std::string target, const std::string& password,
                                const std::string& historyPassword, const std::string& comment,
                                const ArchiveEntryMap& sources, bool mail,
                                std::optional<Algorithm> algorithm) {
    std::optional<EncryptionRequest> request;
    const Status status = PrepareEncryption(std::move(target), password, historyPassword, comment,
                                            sources, mail, algorithm, request);
    if (!request) return status;
    CancellationToken cancel;
    UserInterfaceObserver observer(ui_, texts_, &cancel);
    return RunEncryption(*request, observer, cancel);
}

Status Controller::PrepareEncryption(std::string target, const std::string& passwordIn,
                                     const std::string& historyPasswordIn,
                                     const std::string& commentIn, const ArchiveEntryMap& sources,
                                     bool mail, std::optional<Algorithm> algorithm,
                                     std::optional<EncryptionRequest>& request) {
    request.reset();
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

    const InteractionPolicy policy = Policy();
    if (AsksUser(policy) && (document_.CreateNew() || password.empty())) {
        if (algorithm == Algorithm::kAes128 && !ui_.AskAlgorithmNotice()) return 0;
        SaveRequest dialog;
        dialog.mode = SaveMode::Save;
        dialog.password = sc::codepage::AnsiToUtf8(password);
        dialog.confirmation = dialog.password;
        dialog.target = target;
        dialog.selfExtractor = document_.SelfExtractor();
        dialog.selfExtractorDisabled = settings_.sfxDisabledByPolicy;
        dialog.deleteSource = document_.DeleteSourceAfterEncryption();
        dialog.compress = document_.Compress();
        dialog.recordHistory = document_.RecordInHistory();
        dialog.algorithm = algorithm;
        const bool confirmed = ui_.AskSaveEncrypted(dialog);
        SecureZero(dialog.confirmation);
        if (!confirmed) {
            SecureZero(dialog.password);
            return 0;
        }
        if (!TakeDialogPassword(dialog.password, password)) return 0;
        target = dialog.target;
        document_.SetSelfExtractor(dialog.selfExtractor);
        document_.SetDeleteSourceAfterEncryption(dialog.deleteSource);
        document_.SetCompress(dialog.compress);
        document_.SetRecordInHistory(dialog.recordHistory);
        algorithm = dialog.algorithm;
        document_.SetAlgorithm(algorithm);
    }
    if (password.empty()) return 0;

    if (document_.CreateNew()) {
        bool cancelled = false;
        const Status status = AskHistoryPassword(historyPassword, comment, cancelled);
        if (status != 0) return status;
        if (cancelled) return DTWERR_SC_CANCELLED;
    }

    EncryptionRequest& r = request.emplace();
    r.target = MakeFullPath(target);
    r.password = password;
    r.entries = entries;
    r.algorithm = algorithm;
    r.createNew = document_.CreateNew();
    r.keepExisting = document_.KeepExisting();
    r.selfExtractor = document_.SelfExtractor();
    r.compress = document_.Compress();
    r.deleteSources = document_.DeleteSourceAfterEncryption();
    r.wipePasses = settings_.WipeIterations();
    r.recordHistory = document_.CreateNew() && document_.RecordInHistory();
    if (r.recordHistory) r.historyFile = settings_.HistoryFilePath(texts_);
    r.historyPassword = historyPassword;
    r.comment = comment;
    r.mail = mail;
    r.quiet = document_.Quiet();
    r.policy = policy;
    return 0;
}

Status Controller::RunEncryption(const EncryptionRequest& request, OperationObserver& observer,
                                 const CancellationToken& cancel) {
    statusArgument_.clear();
    const std::string& target = request.target;
    EngineBridge bridge(observer, request.policy, cancel);
    Status status = 0;
    if (request.selfExtractor) {
        SelfExtractorJob job;
        job.target = target;
        job.password = request.password.c_str();
        job.entries = &request.entries;
        job.compress = request.compress;
        job.algorithm = request.algorithm;
        job.keepExisting = request.keepExisting;
        job.observer = &bridge;
        status = services_.buildSelfExtractor(job);
    } else {
        ScopedKeySlots keys;
        // Adding to an archive opens it first, so that a wrong password costs its delay here
        // as it does when decrypting.
        if (!request.createNew && fio::Exist(target.c_str())) {
            status = OpenForUpdate(target, request.password, keys.slots, observer);
        }
        // -t-: an existing archive is neither replaced nor touched; the engine refuses it again
        // at the end should one appear meanwhile.
        int overwrite = request.createNew ? kOverwriteReplace : kOverwriteNo;
        if (request.createNew && request.keepExisting) {
            overwrite = kOverwriteNever;
            struct stat existing {};
            if (::lstat(target.c_str(), &existing) == 0) status = DTWERR_SC_EXISTS;
        }
        if (status == 0) {
            status =
                UpdateArchive(target, request.password.c_str(), keys.slots, request.entries,
                              request.algorithm, request.compress ? 1 : 0, overwrite, 0, &bridge);
        }
    }
    status = PolicyRefusal(status, bridge);

    if (status == 0 && request.deleteSources) {
        SecureDeleteDriver driver(observer, texts_, request.wipePasses, request.policy, cancel);
        ShowStatus(observer, request.quiet, driver.DeleteNewSources(request.entries, target));
    }
    bridge.EndProgress();
    if (status == DTWERR_SC_READ_ONLY) statusArgument_ = target;
    if (status == DTWERR_SC_EXISTS && request.keepExisting) statusArgument_ = target;
    if (status != 0) return status;

    if (request.recordHistory) {
        ShowStatus(observer, request.quiet,
                   AddHistoryRecord(request.historyFile, request.historyPassword, target,
                                    request.password, request.comment, observer));
    }
    if (request.mail) return services_.sendMail(target);
    return 0;
}

// ---- decryption ---------------------------------------------------------------------------

Status Controller::DecryptArchive(const std::string& archive, const std::string& password,
                                  std::string folder, const ArchiveEntryMap& selection) {
    std::optional<DecryptionRequest> request;
    const Status prepared = PrepareDecryption(archive, password, folder, selection, request);
    if (!request) {
        CloseProgress();
        return prepared;
    }
    ui_.BeginWait();
    Status result = 0;
    for (;;) {
        CancellationToken cancel;
        UserInterfaceObserver observer(ui_, texts_, &cancel);
        result = RunDecryption(*request, observer, cancel);
        if (result != DTWERR_SC_PASSWORD || !AsksUser(request->policy)) break;
        if (!AskDecryptionAgain(*request)) {
            result = 0;
            break;
        }
    }
    ui_.EndWait();
    return result;
}

Status Controller::PrepareDecryption(const std::string& archive, const std::string& password,
                                     const std::string& folder, const ArchiveEntryMap& selection,
                                     std::optional<DecryptionRequest>& request) {
    request.reset();
    statusArgument_.clear();
    for (const auto& [name, entry] : selection) document_.Entries().insert_or_assign(name, entry);

    DecryptionRequest& r = request.emplace();
    r.archive = archive;
    r.password = password;
    r.folder = folder;
    r.selection = document_.Entries();
    r.deleteAfter = document_.DeleteSourceAfterDecryption() && selection.empty();
    r.keepExisting = document_.KeepExisting();
    r.wipePasses = settings_.WipeIterations();
    r.quiet = document_.Quiet();
    r.policy = Policy();
    if (AsksUser(r.policy) && !AskDecryption(r)) {
        request.reset();
        return 0;
    }
    ResolveDecryptionPaths(r);
    return 0;
}

bool Controller::AskDecryptionAgain(DecryptionRequest& request) {
    SecureZero(request.password);
    if (!AsksUser(request.policy) || !AskDecryption(request)) return false;
    ResolveDecryptionPaths(request);
    return true;
}

bool Controller::AskDecryption(DecryptionRequest& request) {
    for (;;) {
        DecryptRequest dialog;
        dialog.password = sc::codepage::AnsiToUtf8(request.password);
        dialog.folder = request.folder;
        dialog.deleteAfter = request.deleteAfter;
        if (!ui_.AskDecrypt(request.archive, dialog)) {
            SecureZero(dialog.password);
            return false;
        }
        if (!TakeDialogPassword(dialog.password, request.password)) continue;
        request.folder = dialog.folder;
        request.deleteAfter = dialog.deleteAfter;
        return true;
    }
}

void Controller::ResolveDecryptionPaths(DecryptionRequest& request) {
    request.archive = MakeFullPath(request.archive);
    if (request.folder.empty()) request.folder = ParentFolder(request.archive);
}

Status Controller::RunDecryption(const DecryptionRequest& request, OperationObserver& observer,
                                 const CancellationToken& cancel) {
    statusArgument_.clear();
    if (request.olderFormat) return RunOlderFormatDecryption(request, observer, cancel);
    const std::string& archive = request.archive;
    const std::string& folder = request.folder;
    EngineBridge bridge(observer, request.policy, cancel);

    ScopedKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap contents;
    Status status =
        QueryArchiveInfo(archive, request.password.c_str(), keys.slots, info, &contents);
    if (status == 0) {
        // Format-1 archives are only found to have a wrong password while extracting.
        const bool legacy = info.version < kFirstModernVersion;
        (void)ServePending(archive, observer);
        if (!legacy) (void)DelayRemove(archive);

        ArchiveEntryMap chosen;
        const ArchiveEntryMap* chosenPtr = nullptr;
        if (!request.selection.empty()) {
            for (const auto& [name, entry] : request.selection) {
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
        int overwriteAll = request.policy == InteractionPolicy::YesToAll ? 1 : 0;
        ExtractReport report;
        status = ExtractArchive(archive, request.password.c_str(), keys.slots, folder, overwriteAll,
                                chosenPtr, &bridge, &report);
        status =
            ExtractionOutcome(archive, PolicyRefusal(status, bridge), report, request, observer);
        if (made && status != 0) RemoveIfEmpty(folder);
        if (status != DTWERR_SC_PASSWORD) {
            if (legacy) (void)DelayRemove(archive);
            if (legacy && status == DTWERR_SC_VERSION) {
                statusArgument_ = LegacyVersionWanted(archive);
            }
            if (request.deleteAfter) {
                WipeExtractedArchive(request, status, report, observer, cancel);
            }
            bridge.EndProgress();
            return status;
        }
    }
    if (status == DTWERR_SC_PASSWORD) {
        bridge.EndProgress();
        (void)ServeFailure(archive, observer);
    }
    if (status == DTWERR_SC_VERSION) statusArgument_ = VersionText(info.version);
    bridge.EndProgress();
    return status;
}

Status Controller::DecryptOldArchive(const std::string& path, const std::string& password) {
    std::optional<DecryptionRequest> request;
    const Status prepared = PrepareOlderFormatDecryption(path, password, request);
    if (!request) return prepared;
    ui_.BeginWait();
    CancellationToken cancel;
    UserInterfaceObserver observer(ui_, texts_, &cancel);
    const Status status = RunDecryption(*request, observer, cancel);
    ui_.EndWait();
    return status;
}

Status Controller::PrepareOlderFormatDecryption(const std::string& path,
                                                const std::string& password,
                                                std::optional<DecryptionRequest>& request) {
    request.reset();
    statusArgument_.clear();
    const InteractionPolicy policy = Policy();
    const std::string offer = texts_.Text(kTextDecryptOldArchive);
    const std::optional<Answer> byPolicy =
        AnswerByPolicy(policy, {QuestionKind::Confirm, offer, false});
    const Answer answer = byPolicy ? *byPolicy : ui_.Ask(offer, false);
    if (answer != Answer::Yes) return policy == InteractionPolicy::Fail ? DTWERR_SC_CANCELLED : 0;

    DecryptRequest dialog;
    dialog.folder = settings_.decryptFolder.empty() ? ParentFolder(MakeFullPath(path))
                                                    : settings_.decryptFolder;
    dialog.deleteAfter = document_.DeleteSourceAfterDecryption();
    if (AsksUser(policy) && !ui_.AskDecryptTarget(path, dialog)) return 0;

    DecryptionRequest& r = request.emplace();
    r.archive = MakeFullPath(path);
    r.password = password;
    r.folder = dialog.folder;
    r.olderFormat = true;
    r.deleteAfter = dialog.deleteAfter;
    r.wipePasses = settings_.WipeIterations();
    r.quiet = document_.Quiet();
    r.policy = policy;
    return 0;
}

Status Controller::RunOlderFormatDecryption(const DecryptionRequest& request,
                                            OperationObserver& observer,
                                            const CancellationToken& cancel) {
    EngineBridge bridge(observer, request.policy, cancel);
    ScopedKeySlots keys;
    int overwriteAll = request.policy == InteractionPolicy::YesToAll ? 1 : 0;
    const bool made = MakeFolder(request.folder);
    ExtractReport report;
    Status status = ExtractArchive(request.archive, request.password.c_str(), keys.slots,
                                   request.folder, overwriteAll, nullptr, &bridge, &report);
    status = ExtractionOutcome(request.archive, PolicyRefusal(status, bridge), report, request,
                               observer);
    if (made && status != 0) RemoveIfEmpty(request.folder);
    if (status == DTWERR_SC_VERSION) statusArgument_ = LegacyVersionWanted(request.archive);
    if (request.deleteAfter) WipeExtractedArchive(request, status, report, observer, cancel);
    bridge.EndProgress();
    return status;
}

Status Controller::ExtractionOutcome(const std::string& archive, Status status,
                                     const ExtractReport& report, const DecryptionRequest& request,
                                     OperationObserver& observer) {
    const bool quiet = request.quiet;
    // Whatever the status says, an entry that did not arrive is never passed over in silence.
    if (status == 0 && !report.problems.empty()) status = DTWERR_SC_INCOMPLETE;
    // Files kept by -t- are not where the user will look for the archive's content.
    const bool keptNamed = request.keepExisting && !report.skipped.empty();
    if (status == 0 && keptNamed) status = DTWERR_SC_INCOMPLETE;
    if (status == 0 && (report.directoryRebuilt || report.duplicateNames)) {
        status = DTWERR_SC_DAMAGED;
    }
    if (status == DTWERR_SC_INCOMPLETE && report.Damaged()) status = DTWERR_SC_DAMAGED;
    if (quiet) return status;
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
        observer.OnMessage(ExtraText(texts_, kTextEntryNotExtracted, name, reason), Icon::Stop);
    }
    if (keptNamed) {
        for (const std::string& entry : report.skipped) {
            std::string name = DisplayText(entry);
            std::replace(name.begin(), name.end(), '\\', '/');
            const std::string path = request.folder.empty() || request.folder.back() == '/'
                                         ? request.folder + name
                                         : request.folder + "/" + name;
            observer.OnMessage(texts_.Format(kTextNotReplaced, path), Icon::Exclamation);
        }
    }
    return status;
}

void Controller::WipeExtractedArchive(const DecryptionRequest& request, Status status,
                                      const ExtractReport& report, OperationObserver& observer,
                                      const CancellationToken& cancel) {
    if (status == DTWERR_SC_CANCELLED) return;
    // An entry skipped, refused or lost exists nowhere else but in the archive.
    if (!report.Complete()) {
        NoteFailure(STATUS_DELETE_SOURCE);
        if (!request.quiet) {
            observer.OnMessage(ExtraText(texts_, kTextArchiveNotWiped, request.archive),
                               Icon::Exclamation);
        }
        return;
    }
    if (status != 0) return;
    SecureDeleteDriver driver(observer, texts_, request.wipePasses, request.policy, cancel);
    ShowStatus(observer, request.quiet, driver.WipeArchive(request.archive));
}

std::string Controller::LegacyVersionWanted(const std::string& archive) {
    LegacyInfo info{};
    if (QueryLegacyArchiveInfo(archive, info) != 0 || info.readerVersion == 0) return {};
    return VersionText(static_cast<int>(info.readerVersion));
}

// ---- password history ---------------------------------------------------------------------

Status Controller::AskHistoryPassword(std::string& password, std::string& comment,
                                      bool& cancelled) {
    cancelled = false;
    if (!document_.RecordInHistory()) return 0;
    if (!AsksUser(Policy())) return password.empty() ? STATUS_COMMAND_LINE : 0;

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
        (void)ServePending(kHistoryDelayName, uiObserver_);
        (void)DelayRemove(kHistoryDelayName);
    } else {
        if (fromRegistry) {
            DeleteStoredHistoryPassword();
            if (!document_.Quiet()) {
                ui_.ShowMessage(texts_.Text(kTextStoredHistoryInvalid), Icon::Exclamation);
            }
        } else {
            (void)ServeFailure(kHistoryDelayName, uiObserver_);
        }
        fromRegistry = false;
        SecureZero(password);
    }

    while (password.empty()) {
        (void)ServePending(kHistoryDelayName, uiObserver_);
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
            (void)ServeFailure(kHistoryDelayName, uiObserver_);
        }
    }

    rememberedHistoryPassword_ = password;
    if (settings_.logStorePassword && !fromRegistry) {
        // The operation goes on with the accepted password; the user learns it was not kept.
        const Status stored = StoreHistoryPassword(password);
        if (stored != 0 && !document_.Quiet()) ShowStatusMessage(stored);
    }
    return 0;
}

Status Controller::RecordHistory(const std::string& historyPassword, const std::string& archive,
                                 const std::string& password, const std::string& comment) {
    if (!document_.RecordInHistory()) return 0;
    return AddHistoryRecord(settings_.HistoryFilePath(texts_), historyPassword, archive, password,
                            comment, uiObserver_);
}

Status Controller::AddHistoryRecord(const std::string& historyFile,
                                    const std::string& historyPassword, const std::string& archive,
                                    const std::string& password, const std::string& comment,
                                    OperationObserver& observer) {
    const history::HistoryEntry entry = history::MakeHistoryEntry(archive, password, comment);
    const Status status = history::AddEntry(&entry, historyFile.c_str(), historyPassword.c_str());
    // Without a window the history password is first tried here: it costs its delay too.
    if (status == history::kHistoryWrongPassword) {
        (void)ServeFailure(kHistoryDelayName, observer);
    } else if (status == 0) {
        (void)ServePending(kHistoryDelayName, observer);
        (void)DelayRemove(kHistoryDelayName);
    }
    return status;
}

std::optional<std::string> Controller::ReadStoredHistoryPassword() const {
    return historyPasswordStore_->Read();
}

Status Controller::StoreHistoryPassword(std::string_view password) const {
    return historyPasswordStore_->Store(password);
}

void Controller::DeleteStoredHistoryPassword() const {
    historyPasswordStore_->Delete();
}

HistoryPasswordPlace Controller::StoredHistoryPasswordPlace() const {
    return historyPasswordStore_->Place();
}

}  // namespace sc::app
