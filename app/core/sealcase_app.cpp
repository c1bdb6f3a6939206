#include "app/core/sealcase_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_status.h"
#include "app/core/archive_listing.h"
#include "app/core/cancellation_token.h"
#include "app/core/front_end_texts.h"
#include "app/core/secure_delete.h"
#include "app/core/status_text.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_keys.h"
#include "engine/archive_verify.h"
#include "engine/entry_name.h"
#include "engine/password_delay.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/secure_memory.h"
#include "sfx/no_core_dump.h"

#ifndef SC_PROGRAM_VERSION
#define SC_PROGRAM_VERSION "0"
#endif

namespace sc::app {

int ExitCodeForStatus(Status status) {
    switch (status) {
        case 0:
            return kExitSuccess;
        case STATUS_COMMAND_LINE:
            return kExitRefused;
        case DTWERR_SC_PASSWORD:
        case -30074:  // wrong password of the password history
            return kExitWrongPassword;
        case DTWERR_SC_BAD_FILE:
        case DTWERR_SC_HEADER_CHECKSUM:
        case DTWERR_SC_CHECKSUM:
        case DTWERR_SC_VERSION:
        case DTWERR_SC_COMPRESSION:
        case DTWERR_SC_BAD_ALGORITHM:  // only an archive can name an algorithm this build lacks
        case DTWERR_SC_DAMAGED:
            return kExitDamagedArchive;
        case DTWERR_SC_CANCELLED:
            return kExitCancelled;
        default:
            return kExitFailure;
    }
}

namespace {

OperationOutcome OutcomeOf(int exitCode) {
    if (exitCode == kExitSuccess) return OperationOutcome::Completed;
    return exitCode == kExitCancelled ? OperationOutcome::Cancelled : OperationOutcome::Failed;
}

}  // namespace

bool AutomationRequested(std::span<const std::string_view> args) {
    const auto is = [](std::string_view arg, std::string_view word) {
        if (arg.size() != word.size()) return false;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            const char c = arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] + 32) : arg[i];
            if (c != word[i]) return false;
        }
        return true;
    };
    for (const std::string_view arg : args) {
        if (is(arg, "-embedding") || is(arg, "-automation")) return true;
    }
    return false;
}

bool CreatesArchiveKey(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        if (arg.size() < 2 || arg[0] != '-') continue;
        const char letter =
            arg[1] >= 'A' && arg[1] <= 'Z' ? static_cast<char>(arg[1] + 32) : arg[1];
        if (letter == 'e' || letter == 'x') return true;
        // -aes128 and -aes256 choose the algorithm, anything else beginning with a adds.
        if (letter == 'a' && !(arg.size() == 7 && (arg[2] == 'e' || arg[2] == 'E') &&
                               (arg[3] == 's' || arg[3] == 'S'))) {
            return true;
        }
    }
    return false;
}

SealcaseApp::SealcaseApp(UserInterface& ui, AppOptions options)
    : ui_(ui),
      options_(std::move(options)),
      document_(ui_, texts_),
      controller_(ui_, texts_, settings_, document_, options_.services) {}

void SealcaseApp::Show(std::string_view text, Icon icon) {
    if (!document_.Quiet()) ui_.ShowMessage(text, icon);
}

void SealcaseApp::ShowOwn(int id, Icon icon) {
    Show(texts_.Text(id), icon);
}

int SealcaseApp::Run(int argc, char** argv) {
    // Before the first secret (arguments, environment, command files) is looked at.
    (void)sfx::ForbidCoreDumps();
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // The key of a new archive waits for the generator's warm-up; everything before it (the
    // settings, reading the command line with its folder scan, opening the target) needs no
    // random bytes and overlaps it. A run that never asks for them abandons it at the end.
    std::optional<EngineRandomWarmup> warmup;
    if (CreatesArchiveKey(args)) warmup.emplace();
    // Language module, then the settings copied into the document's options.
    LanguageSearch search;
    if (options_.language) {
        search = *options_.language;
    } else {
        search.locale = LocaleEnvironment::FromProcess();
    }
    (void)LoadLanguageModule(texts_, search);
    if (options_.loadSettings) (void)settings_.Load();
    document_.ApplySettings(settings_);

    // Taken before anything else can start a child process with them in its environment.
    std::optional<std::string> environmentPassword = TakeEnvironmentSecret(kPasswordVariable);
    std::optional<std::string> environmentHistoryPassword =
        TakeEnvironmentSecret(kHistoryPasswordVariable);

    CommandLineInfo info(document_, texts_);
    info.SetFallbackPasswords(std::move(environmentPassword),
                              std::move(environmentHistoryPassword));
    info.outputFolder = document_.DecryptionFolder();

    // Started for automation: no other argument counts.
    if (AutomationRequested(args)) {
        args.clear();
        WipePasswordArguments(argc, argv);
        if (options_.serveAutomation) return options_.serveAutomation(*this);
        ShowOwn(kTextNoAutomationServer, Icon::Exclamation);
        return kExitRefused;
    }
    // Quiet before parsing, so that what parsing raises is already silent.
    if (QuietPrescan(args)) document_.SetQuiet(true);
    info.ParseArguments(args);
    args.clear();
    WipePasswordArguments(argc, argv);

    if (info.cancelled) return kExitCancelled;
    if (info.errorCode != 0) {
        if (info.HelpRequested()) {
            if (!document_.Quiet()) {
                std::fputs(info.message.c_str(), options_.out);
                std::fputs(texts_.Text(kTextLongOptions).c_str(), options_.out);
                std::fflush(options_.out);
            }
            return kExitSuccess;
        }
        // Every source named could not be read: that is what the user needs to hear.
        if (info.messageId == kTextNoSourceFiles && NameUnreadableSources()) return kExitFailure;
        Show(info.message, Icon::Exclamation);
        return kExitRefused;
    }
    if (info.versionRequested) {
        if (!document_.Quiet()) {
            std::fputs(
                texts_.Format(kTextVersion, SC_PROGRAM_VERSION, VersionText(kBlockVersion210))
                    .c_str(),
                options_.out);
            std::fflush(options_.out);
        }
        return kExitSuccess;
    }
    return Dispatch(info);
}

namespace {

// The -t option in force while a user is asked: it answers the question about an existing file
// before the user sees it; everything else goes to the user.
class OverwriteRuleObserver final : public OperationObserver {
  public:
    OverwriteRuleObserver(OperationObserver& inner, CommandLineInfo::OverwriteOption rule)
        : inner_(inner), rule_(rule) {}
    void OnProgress(const OperationProgress& progress) override { inner_.OnProgress(progress); }
    void OnProgressEnd() override { inner_.OnProgressEnd(); }
    Answer OnQuestion(const OperationQuestion& question) override {
        if (question.kind == QuestionKind::Overwrite) {
            if (rule_ == CommandLineInfo::OverwriteOption::Replace) return Answer::YesToAll;
            if (rule_ == CommandLineInfo::OverwriteOption::Keep) return Answer::No;
        }
        return inner_.OnQuestion(question);
    }
    void OnMessage(std::string_view text, Icon icon) override { inner_.OnMessage(text, icon); }
    void OnDelayWait(int seconds, std::string_view text) override {
        inner_.OnDelayWait(seconds, text);
    }

  private:
    OperationObserver& inner_;
    CommandLineInfo::OverwriteOption rule_;
};

void ObserverWait(int seconds, std::string_view text, void* context) {
    static_cast<OperationObserver*>(context)->OnDelayWait(seconds, text);
}

// An entry's name as a path below the archive.
std::string EntryPath(const std::string& name) {
    std::string path = EntryNameToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Whether a status says something about the archive as a whole (and its message names it).
// Entries and sources are named by their own messages.
bool ConcernsTheArchive(Status status, bool reading) {
    switch (status) {
        case DTWERR_SC_PASSWORD:
        case DTWERR_SC_IN_USE:
        case DTWERR_SC_LEGACY:
            return true;
        case DTWERR_SC_NOT_FOUND:
        case DTWERR_SC_OPEN:
        case DTWERR_SC_READ:
        case DTWERR_SC_ACCESS:
        case DTWERR_SC_PATH:
            return reading;  // while encrypting these may be about a source
        default:
            return ExitCodeForStatus(status) == kExitDamagedArchive;
    }
}

// The wrong password tries of an interactive run: the first and two more.
constexpr int kPasswordAttempts = 3;

}  // namespace

bool SealcaseApp::NameUnreadableSources() {
    const std::vector<std::string>& paths = document_.SkippedUnreadable();
    for (const std::string& path : paths) {
        struct stat st {};
        // Missing (also a link to nothing) or there but not readable.
        const bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
        const Status status = missing ? DTWERR_SC_NOT_FOUND : DTWERR_SC_READ;
        Show(PrintableText(path, false) + ": " + StatusMessage(texts_, status, {}), Icon::Stop);
    }
    return !paths.empty();
}

int SealcaseApp::Dispatch(CommandLineInfo& info) {
    const bool inspect = info.list || info.test;
    const bool operation = info.encrypt || info.decrypt || info.wipe || inspect;
    // An operation that may ask its user goes to the window's dialogs when no terminal can ask
    // and a window can be shown (a start from a file manager).
    const bool windowed = !operation || (!inspect && !document_.NoWindow() && options_.openWindow &&
                                         options_.windowAvailable && options_.windowAvailable() &&
                                         !(options_.askOnTerminal && options_.askOnTerminal()));
    if (windowed) {
        if (options_.openWindow) return options_.openWindow(*this, info);
        ShowOwn(kTextNoWindowedProgram, Icon::Exclamation);
        return kExitRefused;
    }
    // Sources that could not be read were left out; like tar, the run goes on without them and
    // ends with 1.
    const bool sourcesMissing = NameUnreadableSources();

    // -n and -q never ask; otherwise a terminal, when there is one, is asked what is missing.
    const bool interactive = !document_.NoWindow() && !document_.Quiet() &&
                             options_.askOnTerminal && options_.askOnTerminal();
    if (!interactive) {
        if (info.NeedsPassword() && info.password.empty()) {
            ShowOwn(document_.NoWindow() ? kTextPasswordRequired : kTextNoPasswordNoTerminal,
                    Icon::Exclamation);
            return kExitRefused;
        }
        document_.SetNoWindow(true);
    }
    InteractionPolicy policy = InteractionPolicy::AskUser;
    if (!interactive) {
        policy = document_.KeepExisting() ? InteractionPolicy::NeverOverwrite
                                          : InteractionPolicy::YesToAll;
    }
    controller_.SetInteractionPolicy(policy);

    // Both steps of the operation run here; a signal reaches the work through the console's
    // progress answer, which sets the token.
    CancellationToken cancel;
    UserInterfaceObserver uiObserver(ui_, texts_, &cancel);
    OverwriteRuleObserver observer(uiObserver, info.overwriteOption);
    const auto outcome = [&](int result) {
        const int code = result == kExitSuccess && sourcesMissing ? kExitFailure : result;
        ui_.OperationEnded(OutcomeOf(code));
        return code;
    };
    if (inspect) return Inspect(info, interactive, observer, cancel);
    if (info.encrypt) {
        // A new archive over an existing file: the terminal asks unless -t says what to do.
        if (interactive && document_.CreateNew() && !info.targetArchive.empty() &&
            info.overwriteOption == CommandLineInfo::OverwriteOption::None) {
            struct stat st {};
            if (::lstat(MakeFullPath(info.targetArchive).c_str(), &st) == 0) {
                const Answer answer = ui_.AskOverwrite(info.targetArchive);
                if (answer == Answer::Cancel) return kExitCancelled;
                if (answer == Answer::No) document_.SetKeepExisting(true);
            }
        }
        std::optional<EncryptionRequest> request;
        Status status = controller_.PrepareEncryption(info.targetArchive, info.password,
                                                      info.historyPassword, {}, info.sourceFiles,
                                                      info.mail, document_.Algorithm(), request);
        // Nothing to run and nothing wrong: the user gave up at a question.
        if (!request && status == 0 && interactive) return kExitCancelled;
        if (request) status = controller_.RunEncryption(*request, observer, cancel);
        const std::string subject = request ? request->target : std::string();
        controller_.ShowStatusMessage(status, controller_.StatusArgument(),
                                      ConcernsTheArchive(status, false) ? subject : std::string());
        return outcome(ExitCodeForStatus(controller_.FirstFailure()));
    }
    if (info.decrypt) {
        std::string folder = info.outputFolder;
        if (info.shell && folder.empty()) folder = settings_.decryptFolder;
        std::optional<DecryptionRequest> request;
        Status status = controller_.PrepareDecryption(info.decryptArchive, info.password, folder,
                                                      info.sourceFiles, request);
        if (!request) {
            observer.OnProgressEnd();
            if (status == 0 && interactive) return kExitCancelled;
        }
        if (request) {
            ui_.BeginWait();
            for (int attempt = 1;; ++attempt) {
                status = controller_.RunDecryption(*request, observer, cancel);
                if (status != DTWERR_SC_PASSWORD || !interactive || attempt >= kPasswordAttempts) {
                    break;
                }
                Show(StatusMessage(texts_, status, {}), Icon::Stop);
                if (!controller_.AskDecryptionAgain(*request)) {
                    status = DTWERR_SC_CANCELLED;
                    break;
                }
            }
            ui_.EndWait();
        }
        // What concerns the archive as a whole names it; entries were named as they failed.
        controller_.ShowStatusMessage(
            status, controller_.StatusArgument(),
            ConcernsTheArchive(status, true) ? info.decryptArchive : std::string());
        return outcome(ExitCodeForStatus(controller_.FirstFailure()));
    }
    SecureDeleteDriver driver(observer, texts_, settings_.WipeIterations(), policy, cancel);
    const Status status = driver.WipeFiles(info.sourceFiles, info.fullPaths);
    observer.OnProgressEnd();
    return outcome(ExitCodeForStatus(status));
}

int SealcaseApp::Inspect(CommandLineInfo& info, bool interactive, OperationObserver& observer,
                         const CancellationToken& cancel) {
    const std::string& shown = info.inspectArchive;
    const std::string archive = MakeFullPath(shown);
    std::string password = info.password;  // engine form
    struct Wipe {
        std::string& secret;
        ~Wipe() { SecureZero(secret); }
    } wipe{password};

    DelayWaiter waiter = options_.services.waiter;
    void* waiterContext = options_.services.waiterContext;
    if (waiter == nullptr) {
        waiter = &ObserverWait;
        waiterContext = &observer;
    }
    const auto ask = [&]() {
        std::string typed;
        const bool given =
            ui_.AskOpenPassword(shown, typed) && sc::codepage::Utf8ToAnsi(typed, password);
        SecureZero(typed);
        return given;
    };
    if (password.empty() && (!interactive || !ask())) return kExitCancelled;

    // The engine's progress reaches the user as every operation's does.
    struct Progress final : EngineObserver {
        OperationObserver& observer;
        const CancellationToken& cancel;
        Progress(OperationObserver& o, const CancellationToken& c) : observer(o), cancel(c) {}
        bool OnProgress(const ProgressEvent& event) override {
            OperationProgress p;
            p.phase = event.phase == ProgressPhase::Entry ? OperationPhase::Entry
                                                          : OperationPhase::ProcessingArchive;
            if (event.phase == ProgressPhase::GeneratingKey)
                p.phase = OperationPhase::GeneratingKey;
            const std::string name = EntryPath(std::string(event.entry));
            p.entry = name;
            p.permille = event.permille;
            p.bytesDone = event.bytesDone;
            p.bytesTotal = event.bytesTotal;
            observer.OnProgress(p);
            return !cancel.Cancelled();
        }
    } progress(observer, cancel);

    Status status = 0;
    ContainerInfo container{};
    std::vector<DirectoryRecord> records;
    ExtractReport report;
    for (int attempt = 1;; ++attempt) {
        (void)DelayServePending(archive, texts_.Text(kTextWaitPending), waiter, waiterContext);
        ScopedKeySlots keys;
        status = ListArchiveRecords(archive, password.c_str(), keys.slots, container, records);
        if (status == 0 && info.test) {
            status = VerifyArchive(archive, password.c_str(), keys.slots, &progress, &report);
        }
        if (status != DTWERR_SC_PASSWORD) break;
        // A wrong password costs its wait here as everywhere, or --test would be a fast oracle.
        (void)DelayServeFailure(archive, texts_.Text(kTextWaitAfterFailure), waiter, waiterContext);
        if (!interactive || attempt >= kPasswordAttempts) break;
        observer.OnProgressEnd();
        Show(StatusMessage(texts_, status, {}), Icon::Stop);
        SecureZero(password);
        password.clear();
        if (!ask()) {
            status = DTWERR_SC_CANCELLED;
            break;
        }
    }
    observer.OnProgressEnd();
    if (status != DTWERR_SC_PASSWORD && status != DTWERR_SC_CANCELLED) (void)DelayRemove(archive);

    if (status == DTWERR_SC_LEGACY) {
        ShowOwn(kTextTestOlderFormat, Icon::Exclamation);
        return kExitFailure;
    }
    if (info.test && status == DTWERR_SC_DAMAGED) {
        // Entries in name order: the first damaged one comes first.
        if (!document_.Quiet()) {
            for (const ExtractProblem& problem : report.problems) {
                Show(texts_.Format(kTextTestDamagedEntry, shown, EntryPath(problem.name)),
                     Icon::Stop);
            }
        }
        if (report.problems.empty()) controller_.ShowStatusMessage(status, {}, shown);
        return kExitDamagedArchive;
    }
    if (status != 0) {
        controller_.ShowStatusMessage(status, {},
                                      ConcernsTheArchive(status, true) ? shown : std::string());
        return ExitCodeForStatus(status);
    }
    if (document_.Quiet()) return kExitSuccess;
    std::string out;
    if (info.list) {
        out = info.json ? ListingJson(shown, container, records)
                        : ListingTable(container, records, texts_);
    } else {
        out = texts_.Format(kTextTestPassed, shown, static_cast<int>(records.size())) + "\n";
    }
    std::fputs(out.c_str(), options_.out);
    std::fflush(options_.out);
    return kExitSuccess;
}

}  // namespace sc::app
