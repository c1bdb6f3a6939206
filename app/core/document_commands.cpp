#include "app/core/document_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/core/engine_bridge.h"
#include "app/core/extra_texts.h"
#include "app/core/language_module.h"
#include "app/core/mail_handoff.h"
#include "app/core/secure_delete.h"
#include "app/core/status_text.h"
#include "app/core/user_interface_observer.h"
#include "app/core/viewing_copies.h"
#include "engine/archive_save.h"
#include "engine/archive_update.h"
#include "engine/password_delay.h"
#include "engine/query_container.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/secure_memory.h"

namespace sc::app {

namespace {

constexpr std::uint16_t kFirstModernVersion = 200;

void ObserverWaiter(int seconds, std::string_view text, void* context) {
    static_cast<OperationObserver*>(context)->OnDelayWait(seconds, text);
}

// Hands slots over: `to` takes the objects of `from`, which ends empty.
void MoveKeys(ContentKeySlots& from, ContentKeySlots& to) {
    to = from;
    from = {};
}

std::string FileNameOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsArchiveFileName(const std::string& path) {
    const std::string name = FileNameOf(path);
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ivc";
}

bool IsFolder(const std::string& path) {
    struct ::stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- runner -------------------------------------------------------------------------------

Status InlineWorkRunner::Run(const Work& work) {
    CancellationToken cancel;
    UserInterfaceObserver observer(ui_, texts_, &cancel);
    ui_.BeginWait();
    const Status status = work(observer, cancel);
    ui_.EndWait();
    return status;
}

// ---- jobs ---------------------------------------------------------------------------------

SaveJob::SaveJob(SaveJob&& other) noexcept
    : flags(other.flags),
      source(std::move(other.source)),
      target(std::move(other.target)),
      oldPassword(std::move(other.oldPassword)),
      password(std::move(other.password)),
      newPassword(other.newPassword),
      entries(std::move(other.entries)),
      algorithm(other.algorithm),
      compress(other.compress),
      selfExtractor(other.selfExtractor),
      deleteSources(other.deleteSources),
      wipePasses(other.wipePasses),
      recordHistory(other.recordHistory),
      historyPassword(std::move(other.historyPassword)),
      comment(std::move(other.comment)),
      quiet(other.quiet),
      policy(other.policy),
      reread(other.reread),
      rereadEntries(std::move(other.rereadEntries)),
      rereadVersion(other.rereadVersion) {
    MoveKeys(other.keys, keys);
    MoveKeys(other.newKeys, newKeys);
}

SaveJob::~SaveJob() {
    SecureZero(oldPassword);
    SecureZero(password);
    SecureZero(historyPassword);
    ReleaseKeySlots(keys);
    ReleaseKeySlots(newKeys);
}

OpenJob::~OpenJob() {
    SecureZero(password);
    ReleaseKeySlots(keys);
}

// ---- enabling rules -----------------------------------------------------------------------

bool CommandEnabled(Command command, const ArchiveDocument& document, std::size_t selectedRows) {
    const bool untitled = document.Path().empty();
    const std::size_t count = document.Entries().size();
    switch (command) {
        case kCommandNew:
            return !(untitled && !document.Changed() && count == 0);
        case kCommandClose:
            return !untitled || count > 0;
        case kCommandSave:
            return document.Changed();
        case kCommandSaveAs:
        case kCommandSend:
        case kCommandSelectAll:
            return count > 0;
        case kCommandDecrypt:
            return count > 0 && !untitled;
        case kCommandRemove:
            return selectedRows > 0;
        default:
            return true;
    }
}

// ---- commands -----------------------------------------------------------------------------

DocumentCommands::DocumentCommands(Controller& controller, ArchiveDocument& document,
                                   UserInterface& ui, const StringTable& texts,
                                   AppSettings& settings, WorkRunner* runner,
                                   DocumentCommandServices services)
    : controller_(controller),
      document_(document),
      ui_(ui),
      texts_(texts),
      settings_(settings),
      runner_(runner),
      services_(std::move(services)) {
    if (runner_ == nullptr) runner_ = &inlineRunner_.emplace(ui_, texts_);
    if (!services_.sendMail) {
        services_.sendMail = [](const std::string& archive) { return MailHandoff().Send(archive); };
    }
    if (!services_.buildSelfExtractor) {
        services_.buildSelfExtractor = [](SelfExtractorBuilder& builder, ContentKeySlots& keys,
                                          EngineObserver* observer) {
            builder.SetProgramFolder(ExecutableFolder());
            return builder.Build(keys, observer);
        };
    }
}

DocumentCommands::~DocumentCommands() = default;

Status DocumentCommands::ShowStatus(Status status, std::string_view argument) {
    controller_.ShowStatusMessage(status, argument);
    return status;
}

bool DocumentCommands::TakePassword(std::string& utf8, std::string& out) {
    SecureZero(out);
    const bool ok = sc::codepage::Utf8ToAnsi(utf8, out);
    SecureZero(utf8);
    if (ok) return true;
    SecureZero(out);
    if (!document_.Quiet()) ui_.ShowMessage(texts_.Text(kTextPasswordNotAnsi), Icon::Exclamation);
    return false;
}

// ---- save ---------------------------------------------------------------------------------

SavePreparation DocumentCommands::PrepareSave(const SaveFlags& flagsIn) {
    SavePreparation out;
    SaveFlags flags = flagsIn;
    if (!flags.saveAs) {
        if (!document_.Changed()) return out;
        // A self-extractor is never kept open, so it is always written anew.
        if (document_.SelfExtractor()) flags.saveAs = true;
    }
    if (flags.ask) {
        const Answer answer = ui_.Ask(texts_.Text(kTextSaveChanges), true);
        if (answer == Answer::Cancel) {
            out.cancelled = true;
            return out;
        }
        if (answer == Answer::No) return out;
    }
    if (document_.TotalSize() >= kMaxDocumentContent) {
        if (!document_.Quiet()) ui_.ShowMessage(texts_.Text(kTextTooBig), Icon::Stop);
        out.cancelled = true;
        return out;
    }

    SaveJob job;
    job.flags = flags;
    job.source = document_.Path();
    job.target = document_.Path();
    job.oldPassword = document_.Password();
    job.password = document_.Password();

    if (flags.saveAs || document_.Password().empty()) {
        if (document_.Algorithm() == Algorithm::kAes128 && !ui_.AskAlgorithmNotice()) {
            out.cancelled = true;
            return out;
        }
        SaveRequest dialog;
        dialog.mode = flags.saveAs ? SaveMode::SaveAs
                      : flags.send ? SaveMode::Send
                                   : SaveMode::Save;
        dialog.target = document_.DefaultTarget();
        dialog.selfExtractor = document_.SelfExtractor();
        dialog.selfExtractorDisabled = settings_.sfxDisabledByPolicy;
        dialog.deleteSource = document_.DeleteSourceAfterEncryption();
        dialog.compress = document_.Compress();
        dialog.recordHistory = document_.RecordInHistory();
        dialog.algorithm = document_.Algorithm();
        const bool confirmed = ui_.AskSaveEncrypted(dialog);
        SecureZero(dialog.confirmation);
        if (!confirmed || !TakePassword(dialog.password, job.password)) {
            SecureZero(dialog.password);
            out.cancelled = true;
            return out;
        }
        job.newPassword = true;
        job.target = MakeFullPath(dialog.target);
        document_.SetSelfExtractor(dialog.selfExtractor && !settings_.sfxDisabledByPolicy);
        document_.SetDeleteSourceAfterEncryption(dialog.deleteSource);
        document_.SetCompress(dialog.compress);
        document_.SetRecordInHistory(dialog.recordHistory);
        // An archive keeps its algorithm when it is saved under a new name.
        if (job.source.empty()) document_.SetAlgorithm(dialog.algorithm);

        bool cancelled = false;
        const Status status =
            controller_.AskHistoryPassword(job.historyPassword, job.comment, cancelled);
        if (status != 0) {
            out.status = status;
            return out;
        }
        if (cancelled) {
            out.cancelled = true;
            return out;
        }
        job.recordHistory = document_.RecordInHistory();
    }
    if (job.password.empty()) {
        out.cancelled = true;
        return out;
    }

    job.entries = document_.Entries();
    job.algorithm = document_.Algorithm();
    job.compress = document_.Compress();
    job.selfExtractor = document_.SelfExtractor();
    job.deleteSources = document_.DeleteSourceAfterEncryption();
    job.wipePasses = settings_.WipeIterations();
    job.quiet = document_.Quiet();
    job.policy = controller_.Policy();
    // The keys go with the work and come back in FinishSave.
    MoveKeys(document_.GetKeys(), job.keys);
    out.job.emplace(std::move(job));
    return out;
}

Status DocumentCommands::RunSave(SaveJob& job, OperationObserver& observer,
                                 const CancellationToken& cancel) {
    EngineBridge bridge(observer, job.policy, cancel);
    Status status = 0;
    const bool copy = job.flags.saveAs && !job.source.empty();
    if (job.selfExtractor) {
        SelfExtractorBuilder builder;
        if (copy) {
            builder.SetupNew(job.password.c_str(), job.target, nullptr, job.compress,
                             job.algorithm);
            builder.SetupCopy(job.source, job.oldPassword.c_str(), &job.keys);
        } else {
            builder.SetupNew(job.password.c_str(), job.target, &job.entries, job.compress,
                             job.algorithm);
        }
        status = services_.buildSelfExtractor(builder, job.newKeys, &bridge);
    } else if (copy) {
        status = SaveArchive(job.source, job.target, job.oldPassword.c_str(), job.keys,
                             job.password.c_str(), job.newKeys, 0, job.entries, &bridge);
    } else {
        // An untitled document makes a new archive (the dialog asked about an existing file);
        // a document with an archive updates it.
        const int overwrite = job.source.empty() ? kOverwriteReplace : kOverwriteNo;
        status = UpdateArchive(job.target, job.password.c_str(), job.keys, job.entries,
                               job.algorithm, job.compress ? 1 : 0, overwrite, 0, &bridge);
    }

    if (status == 0 && job.deleteSources) {
        SecureDeleteDriver driver(observer, texts_, job.wipePasses, job.policy, cancel);
        const Status deleted = driver.DeleteNewSources(job.entries, job.target);
        if (deleted != 0 && deleted != DTWERR_SC_CANCELLED && !job.quiet) {
            observer.OnMessage(StatusMessage(texts_, deleted), Icon::Stop);
        }
    }
    bridge.EndProgress();

    if (status != 0 && !job.source.empty()) {
        // The document follows its own archive, whatever the save left of it. The target of a
        // save as is not read: a failure leaves there the file that was there before.
        ScopedKeySlots keys;
        ContainerInfo info{};
        job.rereadEntries.clear();
        job.reread = QueryArchiveInfo(job.source, job.oldPassword.c_str(), keys.slots, info,
                                      &job.rereadEntries);
        job.rereadVersion = info.version;
    }
    return status;
}

ArchiveEntryMap DocumentCommands::PendingOver(const ArchiveEntryMap& stored) const {
    ArchiveEntryMap out = stored;
    for (const auto& [name, entry] : document_.Entries()) {
        const auto found = out.find(name);
        switch (entry.status) {
            case ENTRY_NEW:
                // A new name found in the archive was added before the save stopped.
                if (found == out.end()) out.emplace(name, entry);
                break;
            case ENTRY_REMOVED:
                if (found != out.end()) found->second.status = ENTRY_REMOVED;
                break;
            case ENTRY_REPLACE:
                if (found != out.end()) {
                    ArchiveEntry replacing = entry;
                    replacing.oldSize = static_cast<std::uint32_t>(found->second.size);
                    found->second = replacing;
                } else {
                    ArchiveEntry added = entry;
                    added.status = ENTRY_NEW;
                    added.oldSize = 0;
                    out.emplace(name, added);
                }
                break;
            default:
                break;
        }
    }
    return out;
}

Status DocumentCommands::FinishSave(SaveJob& job, Status status) {
    if (status != 0) {
        // The document's keys still fit its archive: every failure leaves it under the old
        // password.
        ReleaseKeySlots(job.newKeys);
        ContentKeySlots& keys = document_.GetKeys();
        ReleaseKeySlots(keys);
        MoveKeys(job.keys, keys);
        if (job.reread && *job.reread == 0) {
            document_.ReplaceEntries(PendingOver(job.rereadEntries));
            document_.UpdateChanged(true);
        } else if (job.reread && *job.reread != DTWERR_SC_NOT_FOUND) {
            ShowStatus(*job.reread, VersionText(job.rereadVersion));
            document_.Reset();
        }
        if (status == DTWERR_SC_READ_ONLY) return ShowStatus(status, job.target);
        return ShowStatus(status);
    }

    Status result = 0;
    if (job.newPassword && job.recordHistory) {
        result =
            controller_.RecordHistory(job.historyPassword, job.target, job.password, job.comment);
        ShowStatus(result);
    }
    if (job.newKeys.AnyFilled()) {
        ReleaseKeySlots(job.keys);
        MoveKeys(job.newKeys, job.keys);
    }
    document_.SetKeys(job.keys.encrypt, job.keys.decrypt);
    job.keys = {};
    document_.SetPassword(job.password);
    document_.SetPath(job.target);
    document_.UpdateChanged(false);
    document_.Commit();
    if (job.selfExtractor) {
        if (job.flags.announce && !job.quiet) {
            ui_.ShowMessage(texts_.Format(kTextSelfExtractorCreated, job.target),
                            Icon::Information);
        }
        document_.Reset();
    }
    return result;
}

SaveOutcome DocumentCommands::SaveDocument(const SaveFlags& flags) {
    SaveOutcome outcome;
    SavePreparation prepared = PrepareSave(flags);
    outcome.cancelled = prepared.cancelled;
    if (!prepared.job) {
        outcome.target = document_.Path();
        outcome.status = ShowStatus(prepared.status);
        return outcome;
    }
    SaveJob& job = *prepared.job;
    outcome.target = job.target;
    const Status status =
        runner_->Run([this, &job](OperationObserver& o, const CancellationToken& c) {
            return RunSave(job, o, c);
        });
    outcome.status = FinishSave(job, status);
    if (status == DTWERR_SC_CANCELLED) outcome.cancelled = true;
    return outcome;
}

Status DocumentCommands::New() {
    const SaveOutcome saved = SaveDocument({true, false, true, false});
    if (saved.cancelled) return DTWERR_SC_CANCELLED;
    if (saved.status != 0) return saved.status;
    document_.Reset();
    return 0;
}

Status DocumentCommands::Send() {
    const SaveOutcome saved = SaveDocument({false, false, false, true});
    if (saved.cancelled || saved.status != 0 || saved.target.empty()) return saved.status;
    return ShowStatus(services_.sendMail(saved.target));
}

Status DocumentCommands::ViewEntry(const std::string& name, ViewingCopies& copies) {
    ui_.BeginWait();
    const Status status = copies.View(document_, name, *runner_);
    ui_.EndWait();
    return ShowStatus(status);
}

bool DocumentCommands::CloseWindow() {
    const SaveOutcome saved = SaveDocument({true, false, true, false});
    return !saved.cancelled && saved.status == 0;
}

// ---- open ---------------------------------------------------------------------------------

bool DocumentCommands::PrepareOpen(const std::string& archive, OpenJob& job) {
    for (;;) {
        std::string typed;
        if (!ui_.AskOpenPassword(archive, typed)) {
            SecureZero(typed);
            return false;
        }
        if (TakePassword(typed, job.password)) break;
    }
    job.archive = MakeFullPath(archive);
    return true;
}

Status DocumentCommands::RunOpen(OpenJob& job, OperationObserver& observer,
                                 const CancellationToken& cancel) {
    (void)cancel;  // opening cannot be cut short; it reads the directory only
    ReleaseKeySlots(job.keys);
    job.entries.clear();
    job.info = {};
    const Status status =
        QueryArchiveInfo(job.archive, job.password.c_str(), job.keys, job.info, &job.entries);
    if (status == DTWERR_SC_PASSWORD) {
        (void)DelayServeFailure(job.archive, texts_.Text(kTextWaitAfterFailure), &ObserverWaiter,
                                &observer);
        return status;
    }
    if (status == 0) {
        (void)DelayServePending(job.archive, texts_.Text(kTextWaitPending), &ObserverWaiter,
                                &observer);
        (void)DelayRemove(job.archive);
    }
    return status;
}

Status DocumentCommands::FinishOpen(OpenJob& job) {
    if (job.info.version < kFirstModernVersion) {
        std::optional<DecryptionRequest> request;
        const Status prepared =
            controller_.PrepareOlderFormatDecryption(job.archive, job.password, request);
        if (!request) return ShowStatus(prepared);
        const Status status =
            runner_->Run([this, &request](OperationObserver& o, const CancellationToken& c) {
                return controller_.RunDecryption(*request, o, c);
            });
        return ShowStatus(status, controller_.StatusArgument());
    }
    document_.Reset();
    // Moved: a copy of 100,000 entries would cost as much as the rest of the open.
    document_.ReplaceEntries(std::move(job.entries));
    document_.SetPath(job.archive);
    document_.UpdateChanged(false);
    if (const std::optional<Algorithm> algorithm = AlgorithmFromStored(job.info.algorithm)) {
        document_.SetAlgorithm(algorithm);
    }
    document_.SetPassword(job.password);
    document_.SetKeys(job.keys.encrypt, job.keys.decrypt);
    job.keys = {};
    return 0;
}

Status DocumentCommands::Open(std::string path) {
    const SaveOutcome saved = SaveDocument({true, false, true, false});
    // A failed save keeps the document as it is: its changes are not dropped for the open.
    if (saved.cancelled || saved.status != 0) return saved.status;
    if (path.empty() && !ui_.AskOpenArchivePath(path)) return 0;
    if (path.empty()) return 0;
    document_.Reset();

    for (;;) {
        OpenJob job;
        if (!PrepareOpen(path, job)) return 0;
        const Status status =
            runner_->Run([this, &job](OperationObserver& o, const CancellationToken& c) {
                return RunOpen(job, o, c);
            });
        if (status == DTWERR_SC_PASSWORD) continue;
        if (status != 0) return ShowStatus(status, VersionText(job.info.version));
        return FinishOpen(job);
    }
}

// ---- decrypt ------------------------------------------------------------------------------

Status DocumentCommands::DecryptSelection(const std::vector<std::string>& selection) {
    ArchiveEntryMap chosen;
    for (const std::string& name : selection) {
        const auto found = document_.Entries().find(name);
        if (found != document_.Entries().end()) chosen.insert(*found);
    }
    std::optional<DecryptionRequest> request;
    Status status = controller_.PrepareDecryption(document_.Path(), document_.Password(),
                                                  document_.DecryptionFolder(), chosen, request);
    if (!request) return ShowStatus(status);
    // Only the chosen entries, and then the archive stays whatever the dialog says.
    request->selection = chosen;
    for (;;) {
        if (!chosen.empty()) request->deleteAfter = false;
        status = runner_->Run([this, &request](OperationObserver& o, const CancellationToken& c) {
            return controller_.RunDecryption(*request, o, c);
        });
        if (status != DTWERR_SC_PASSWORD || !AsksUser(request->policy)) break;
        if (!controller_.AskDecryptionAgain(*request)) return 0;
    }
    return ShowStatus(status, controller_.StatusArgument());
}

// ---- adding -------------------------------------------------------------------------------

Status DocumentCommands::AddChosen(const std::vector<std::string>& paths) {
    ui_.BeginWait();
    ArchiveEntryMap incoming;
    Status status = 0;
    for (const std::string& path : paths) {
        status = document_.AddPath(incoming, FileNameOf(path), path, ENTRY_NEW);
        if (status != 0) break;
    }
    if (status == 0 && !incoming.empty()) {
        (void)document_.Merge(incoming, false);
        document_.UpdateChanged(true);
    }
    ui_.EndWait();
    return ShowStatus(status);
}

Status DocumentCommands::AddFiles() {
    std::vector<std::string> paths;
    if (!ui_.AskAddFiles(paths) || paths.empty()) return 0;
    return AddChosen(paths);
}

Status DocumentCommands::AddDirectory() {
    std::string folder;
    if (!ui_.AskAddFolder(folder) || folder.empty()) return 0;
    return AddChosen({folder});
}

Status DocumentCommands::Drop(const std::vector<std::string>& paths) {
    if (paths.size() == 1 && IsArchiveFileName(paths.front()) && !IsFolder(paths.front())) {
        const Answer answer = ui_.Ask(texts_.Format(kTextDropArchive, paths.front()), true);
        if (answer == Answer::No) return Open(paths.front());
        if (answer != Answer::Yes) return 0;
    }
    return AddChosen(paths);
}

std::vector<RemoveChange> DocumentCommands::ToggleRemove(const std::vector<std::string>& names) {
    std::vector<RemoveChange> changes;
    ArchiveEntryMap& entries = document_.Entries();
    for (const std::string& name : names) {
        RemoveChange change;
        change.name = name;
        const auto found = entries.find(name);
        if (found == entries.end()) {
            changes.push_back(std::move(change));
            continue;
        }
        ArchiveEntry& entry = found->second;
        if (entry.status == ENTRY_NEW) {
            entries.erase(found);
            change.action = RemoveChange::Action::DeleteRow;
        } else {
            if (entry.status == ENTRY_REPLACE) {
                // The replacing file is dropped: what is left is the stored entry, removed.
                entry.size = entry.oldSize;
                entry.oldSize = 0;
                entry.source.clear();
            }
            entry.status = entry.status == ENTRY_REMOVED ? ENTRY_STORED : ENTRY_REMOVED;
            change.action = RemoveChange::Action::RefreshRow;
            change.status = entry.status;
        }
        document_.UpdateChanged(true);
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace sc::app
