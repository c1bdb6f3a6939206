// sealsfx: a self-extracting archive. Finds the archive in its own executable, asks for the
// password and a target folder (in dialogs on a display, else on the terminal) and extracts it.
// Exit status: 0 extracted, 1 no archive inside (said before anything is asked) or another
// failure, 3 given up after a wrong password, 4 damaged archive, 5 cancelled (see
// docs/self-extractor.md); a signal ends it by that signal once it has cleaned up.
#include <unistd.h>

#include <climits>
#include <clocale>
#include <memory>
#include <string>

#include "sfx/extractor.h"
#include "sfx/no_core_dump.h"
#include "sfx/payload_temp.h"
#include "sfx/string_table.h"
#include "sfx/stub/stub_signals.h"
#include "sfx/stub/terminal_ui.h"
#include "sfx/stub/window_ui.h"

namespace {

constexpr char kOwnExecutable[] = "/proc/self/exe";

std::string OwnPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(kOwnExecutable, buffer, sizeof(buffer) - 1);
    if (n <= 0) return kOwnExecutable;
    return std::string(buffer, static_cast<std::size_t>(n));
}

template <typename Ui>
int Run(Ui& ui, const sc::sfx::StringTable& texts, const std::string& stubPath) {
    sc::sfx::PayloadTemp payload;
    if (payload.Create(kOwnExecutable) != sc::DTWERR_OK) {
        sc::sfx::Extractor extractor(texts, stubPath, std::string(), ui);
        (void)extractor.ShowStubMessage(sc::sfx::text::kNoPayload, sc::sfx::MessageKind::Error, {});
        return sc::sfx::kSfxExitNoPayload;
    }
    sc::sfx::stub::InstallSignalHandlers(payload.archive().c_str(), payload.folder().c_str());
    int status = sc::sfx::kSfxExitCancelled;
    {
        sc::sfx::Extractor extractor(texts, stubPath, payload.archive(), ui);
        extractor.CheckEarlierFailure();
        ui.Run(extractor, stubPath);
        status = extractor.ExitStatus();
    }
    payload.Remove();
    sc::sfx::stub::ForgetTemporaryPayload();
    if (sc::sfx::stub::QuitRequested()) sc::sfx::stub::RaiseQuitSignal();
    return status;
}

}  // namespace

int main() {
    // Before the payload's keys or a typed password exist in memory.
    (void)sc::sfx::ForbidCoreDumps();
    // Keyboard input of the display follows the user's character set.
    std::setlocale(LC_CTYPE, "");
    const sc::sfx::StringTable texts = sc::sfx::StringTable::FromEnvironment();
    const std::string stubPath = OwnPath();
    if (sc::sfx::stub::WindowUi::OpenDisplay()) {
        sc::sfx::stub::WindowUi ui(texts);
        return Run(ui, texts, stubPath);
    }
    sc::sfx::stub::TerminalUi ui(texts);
    return Run(ui, texts, stubPath);
}
