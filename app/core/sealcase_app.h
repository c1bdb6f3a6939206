#pragma once
// The sealcase program: start-up, the command line and the dispatch of one operation.
//
// An operation runs on the terminal: without -n and -q, and when the front end can ask on a
// terminal (AppOptions::askOnTerminal), the user is asked what the command line leaves open
// (passwords, replacing files, secure-delete confirmations); otherwise every question is
// answered as with -n (Yes, Yes to all for overwriting) and the password must be given. -t-
// never replaces an existing file, -t / -t+ replace without asking. A command line that asks for
// no operation opens the window, or is refused with a line saying so. -h and --help print the
// usage text, --version the version, --list the entries of an archive, all on standard output.
// An operation that would ask its user where no terminal can (a start from a file manager) goes
// to the window's front end instead when a window can be shown, which asks through dialogs.
//
// Exit status: 0 success; 1 any other failure; 2 refused command line (including unknown
// options, failed checks, and no operation or the automation service in a build without them); 3
// wrong password (archive or password history); 4 damaged or foreign archive; 5 cancelled, or an
// unreadable file the user chose not to skip.
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/command_line.h"
#include "app/core/controller.h"
#include "app/core/extra_texts.h"
#include "app/core/language_module.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "platform/status.h"

namespace sc::app {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitWrongPassword = 3;
inline constexpr int kExitDamagedArchive = 4;
inline constexpr int kExitCancelled = 5;

// The exit status of a run that ended with `status`.
int ExitCodeForStatus(Status status);

// Whether the arguments ask for the automation server ("-Embedding" or "-Automation", any case).
bool AutomationRequested(std::span<const std::string_view> args);

// Whether the arguments ask for an operation that makes a new archive key (-e, -a, -x, any
// case): the random generator's warm-up can then start at once. Options in command files are
// not seen; the first request then runs the warm-up itself.
bool CreatesArchiveKey(std::span<const std::string_view> args);

// Environment variables that give the passwords when -p / -l are not used. They are removed
// from the environment (and their values wiped there) at start-up.
inline constexpr char kPasswordVariable[] = "SEALCASE_PASSWORD";
inline constexpr char kHistoryPasswordVariable[] = "SEALCASE_HISTORY_PASSWORD";

class SealcaseApp;

struct AppOptions {
    std::FILE* out = stdout;  // where the usage text goes
    // Language choice; nothing: the locale of the process and the modules beside the program.
    std::optional<LanguageSearch> language;
    bool loadSettings = true;  // false: the settings keep their defaults
    ControllerServices services;
    // Front ends beyond the terminal, filled by the program when they are built. Each returns
    // the exit status. openWindow gets the parsed command line of a start that asks for the
    // window (no operation option); serveAutomation runs the automation service. Empty: the
    // start is refused with a line saying that this build lacks it.
    std::function<int(SealcaseApp& app, CommandLineInfo& info)> openWindow;
    // Whether openWindow can show anything now (a display is there). True: operations without
    // -n / -q that no terminal can ask about go to openWindow too. Empty: never.
    std::function<bool()> windowAvailable;
    std::function<int(SealcaseApp& app)> serveAutomation;
    // Asked once an operation may put questions to its user: whether it can ask on a terminal
    // (the front end then does so). Empty: nobody is asked.
    std::function<bool()> askOnTerminal;
};

class SealcaseApp {
  public:
    explicit SealcaseApp(UserInterface& ui, AppOptions options = {});
    SealcaseApp(const SealcaseApp&) = delete;
    SealcaseApp& operator=(const SealcaseApp&) = delete;

    // The whole run over the process arguments (argv[0] is the program). Overwrites the values
    // of -p and -l in argv once they have been read. Returns the exit status.
    int Run(int argc, char** argv);

    ArchiveDocument& Document() { return document_; }
    AppSettings& Settings() { return settings_; }
    const StringTable& Texts() const { return texts_; }
    Controller& GetController() { return controller_; }

  private:
    int Dispatch(CommandLineInfo& info);
    // --list and --test.
    int Inspect(CommandLineInfo& info, bool interactive, OperationObserver& observer,
                const CancellationToken& cancel);
    // Names the sources that could not be read; true when there were any.
    bool NameUnreadableSources();
    void Show(std::string_view text, Icon icon);
    void ShowOwn(int id, Icon icon);

    UserInterface& ui_;
    AppOptions options_;
    StringTable texts_;
    AppSettings settings_;
    ArchiveDocument document_;
    Controller controller_;
};

}  // namespace sc::app
