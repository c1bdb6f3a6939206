#include "app/qt/window_front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/help_pages.h"
#include "app/core/secure_delete.h"
#include "app/core/window_texts.h"
#include "app/qt/main_window.h"
#include "app/qt/operation_runner.h"
#include "app/qt/qt_user_interface.h"
#include "platform/locale_language.h"

namespace sc::qt {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The language code of Qt's translation files for a Windows language id ("de" for 0x0407).
QString QtLanguageCode(std::uint16_t languageId) {
    static const char* const kCodes[] = {"ar", "bg", "ca", "cs", "da", "de", "el", "en", "es",
                                         "fa", "fi", "fr", "gl", "he", "hr", "hu", "it", "ja",
                                         "ko", "lt", "lv", "nb", "nl", "nn", "pl", "pt", "ru",
                                         "sk", "sl", "sv", "tr", "uk", "zh"};
    for (const char* code : kCodes) {
        if ((sc::LanguageIdForLocale(code) & 0x3FF) == (languageId & 0x3FF)) {
            return QString::fromLatin1(code);
        }
    }
    return {};
}

// Points the core's user interface at the window's dialogs for one scope.
class ScopedTarget {
  public:
    ScopedTarget(sc::app::ForwardingUserInterface& forward, sc::app::UserInterface& target)
        : forward_(forward) {
        forward_.SetTarget(&target);
    }
    ~ScopedTarget() { forward_.SetTarget(nullptr); }
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;

  private:
    sc::app::ForwardingUserInterface& forward_;
};

// Signals reach the window through a pipe: the handler may do nothing but write to it.
int signalPipe[2] = {-1, -1};

void OnWindowSignal(int /*signal*/) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

// Termination, hang-up and Ctrl-C close the window as its Exit command does (after cancelling
// a running operation), so that the viewing copies are wiped; a second signal ends the program
// at once.
class SignalCloser {
  public:
    explicit SignalCloser(MainWindow& window) : window_(window) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = &OnWindowSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        for (const int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
            (void)sigaction(signal, &action, nullptr);
        }
        retry_.setSingleShot(true);
        retry_.setInterval(OperationRunner::kCancelPollMs);
        QObject::connect(&retry_, &QTimer::timeout, &window_, [this] { CloseWhenIdle(); });
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window_, [this] {
            char buffer[16];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            window_.Runner().Cancel();
            CloseWhenIdle();
        });
    }
    ~SignalCloser() {
        notifier_.reset();
        for (int& fd : signalPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

  private:
    // A running operation has been cancelled; the window closes once it has ended.
    void CloseWhenIdle() {
        if (window_.Runner().Busy()) {
            retry_.start();
            return;
        }
        window_.close();
    }

    MainWindow& window_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
};

bool IsArchiveName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return extension == ".ivc";
}

}  // namespace

bool DisplayAvailable() {
    // A platform named on purpose (offscreen, vnc, ...) needs no display server.
    if (Set("QT_QPA_PLATFORM")) return true;
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

int RunOperation(sc::app::SealcaseApp& app, sc::app::CommandLineInfo& info,
                 sc::app::UserInterface& dialogs, OperationRunner& runner) {
    sc::app::Controller& controller = app.GetController();
    sc::app::ArchiveDocument& document = app.Document();
    sc::Status status = 0;
    if (info.encrypt) {
        std::optional<sc::app::EncryptionRequest> request;
        status = controller.PrepareEncryption(info.targetArchive, info.password,
                                              info.historyPassword, {}, info.sourceFiles, info.mail,
                                              document.Algorithm(), request);
        if (request) {
            status = runner.Run([&](sc::app::OperationObserver& observer,
                                    const sc::app::CancellationToken& cancel) {
                return controller.RunEncryption(*request, observer, cancel);
            });
        }
    } else if (info.decrypt) {
        std::string folder = info.outputFolder;
        if (info.shell && folder.empty()) folder = app.Settings().decryptFolder;
        std::optional<sc::app::DecryptionRequest> request;
        status = controller.PrepareDecryption(info.decryptArchive, info.password, folder,
                                              info.sourceFiles, request);
        while (request) {
            status = runner.Run([&](sc::app::OperationObserver& observer,
                                    const sc::app::CancellationToken& cancel) {
                return controller.RunDecryption(*request, observer, cancel);
            });
            // A wrong password brings the dialog back, as in the window.
            if (status != DTWERR_SC_PASSWORD || !controller.AskDecryptionAgain(*request)) break;
        }
    } else if (info.wipe) {
        const sc::app::StringTable& texts = app.Texts();
        const std::uint16_t passes = app.Settings().WipeIterations();
        status = runner.Run(
            [&](sc::app::OperationObserver& observer, const sc::app::CancellationToken& cancel) {
                sc::app::SecureDeleteDriver driver(observer, texts, passes, controller.Policy(),
                                                   cancel);
                const sc::Status wiped = driver.WipeFiles(info.sourceFiles, info.fullPaths);
                observer.OnProgressEnd();
                return wiped;
            });
        // The driver has shown its own failures.
        return sc::app::ExitCodeForStatus(status);
    }
    dialogs.CloseProgress();
    controller.ShowStatusMessage(status, controller.StatusArgument());
    return sc::app::ExitCodeForStatus(controller.FirstFailure());
}

int RunWindow(sc::app::SealcaseApp& app, sc::app::CommandLineInfo& info, int argc, char** argv,
              sc::app::ForwardingUserInterface& ui) {
    if (!DisplayAvailable()) {
        if (!app.Document().Quiet()) {
            ui.ShowMessage(app.Texts().Text(sc::app::kTextNoDisplay), sc::app::Icon::Exclamation);
        }
        return sc::app::kExitRefused;
    }
    // Qt sees the program name alone: the arguments have been read already, and an option of
    // Qt's own ("-platform", "-style") would be taken for one of ours the other way round.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("sealcase"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sealcase"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/sealcase.svg")));

    // Qt's standard buttons and file dialogs in the language of the program's texts.
    QTranslator qtTexts;
    const QString code = QtLanguageCode(app.Texts().languageId());
    if (!code.isEmpty() && code != QLatin1String("en") &&
        qtTexts.load(QStringLiteral("qtbase_") + code,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    QtUserInterface dialogs(app.Texts(), app.Settings());
    const std::uint16_t language = app.Texts().languageId();
    dialogs.SetHelpOpener([language](int context) {
        QDesktopServices::openUrl(
            QUrl(QString::fromStdString(sc::app::HelpPageUrl(context, language))));
    });
    const ScopedTarget forward(ui, dialogs);
    if (info.encrypt || info.decrypt || info.wipe) {
        OperationRunner runner(dialogs, app.Texts());
        return RunOperation(app, info, dialogs, runner);
    }
    MainWindow window(app, dialogs);
    dialogs.SetParentWindow(&window);
    window.SetAboutBox([&dialogs] { dialogs.ShowAbout(); });
    if (QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.x() + (area.width() - window.width()) / 2,
                    area.y() + (area.height() - window.height()) / 2);
    }
    const SignalCloser closer(window);
    window.show();
    window.raise();
    window.activateWindow();

    sc::Status status = 0;
    if (info.sourceFiles.size() == 1 && IsArchiveName(info.sourceFiles.begin()->second.source)) {
        status = window.OpenArchive(info.sourceFiles.begin()->second.source);
    } else if (!info.sourceFiles.empty()) {
        window.AddStartFiles(info.sourceFiles);
    }
    (void)QApplication::exec();
    return sc::app::ExitCodeForStatus(status);
}

}  // namespace sc::qt
