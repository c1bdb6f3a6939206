#include "app/core/sealcase_app.h"

#include <optional>
#include <string>
#include <vector>

#include "app/core/app_status.h"
#include "app/core/cancellation_token.h"
#include "app/core/secure_delete.h"
#include "app/core/user_interface_observer.h"
#include "engine/archive_keys.h"
#include "sfx/no_core_dump.h"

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
                std::fflush(options_.out);
            }
            return kExitSuccess;
        }
        Show(info.message, Icon::Exclamation);
        return kExitRefused;
    }
    return Dispatch(info);
}

int SealcaseApp::Dispatch(CommandLineInfo& info) {
    const bool operation = info.encrypt || info.decrypt || info.wipe;
    // An operation asks through the window's dialogs when there is a window to show them.
    const bool windowed = !operation || (!document_.NoWindow() && options_.openWindow &&
                                         options_.windowAvailable && options_.windowAvailable());
    if (windowed) {
        if (options_.openWindow) return options_.openWindow(*this, info);
        ShowOwn(kTextNoWindowedProgram, Icon::Exclamation);
        return kExitRefused;
    }
    // Without a window nobody can be asked for a password: -n's rule holds for every run.
    if (!document_.NoWindow()) {
        if ((info.encrypt || info.decrypt) && info.password.empty()) {
            Show(texts_.Text(kTextPasswordRequired), Icon::Exclamation);
            return kExitRefused;
        }
        document_.SetNoWindow(true);
    }
    // Nobody is asked: every question is answered yes (to all).
    const InteractionPolicy policy = InteractionPolicy::YesToAll;
    controller_.SetInteractionPolicy(policy);

    // Both steps of the operation run here; a signal reaches the work through the console's
    // progress answer, which sets the token.
    CancellationToken cancel;
    UserInterfaceObserver observer(ui_, texts_, &cancel);
    if (info.encrypt) {
        std::optional<EncryptionRequest> request;
        Status status = controller_.PrepareEncryption(info.targetArchive, info.password,
                                                      info.historyPassword, {}, info.sourceFiles,
                                                      info.mail, document_.Algorithm(), request);
        if (request) status = controller_.RunEncryption(*request, observer, cancel);
        controller_.ShowStatusMessage(status, controller_.StatusArgument());
        const int code = ExitCodeForStatus(controller_.FirstFailure());
        ui_.OperationEnded(OutcomeOf(code));
        return code;
    }
    if (info.decrypt) {
        std::string folder = info.outputFolder;
        if (info.shell && folder.empty()) folder = settings_.decryptFolder;
        std::optional<DecryptionRequest> request;
        Status status = controller_.PrepareDecryption(info.decryptArchive, info.password, folder,
                                                      info.sourceFiles, request);
        if (request) {
            ui_.BeginWait();
            status = controller_.RunDecryption(*request, observer, cancel);
            ui_.EndWait();
        } else {
            observer.OnProgressEnd();
        }
        controller_.ShowStatusMessage(status, controller_.StatusArgument());
        const int code = ExitCodeForStatus(controller_.FirstFailure());
        ui_.OperationEnded(OutcomeOf(code));
        return code;
    }
    SecureDeleteDriver driver(observer, texts_, settings_.WipeIterations(), policy, cancel);
    const Status status = driver.WipeFiles(info.sourceFiles, info.fullPaths);
    observer.OnProgressEnd();
    const int code = ExitCodeForStatus(status);
    ui_.OperationEnded(OutcomeOf(code));
    return code;
}

}  // namespace sc::app
