#include "shellext/core/shell_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/language_choice.h"
#include "shellext/core/shell_launch.h"

namespace sc::shell {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// One archive: exactly one path whose name ends in ".ivc" (letter case counts) after at least
// one other character.
bool IsArchiveSelection(std::span<const std::string> paths) {
    if (paths.size() != 1) return false;
    const std::string& p = paths.front();
    return p.size() > 4 && p.compare(p.size() - 4, 4, ".ivc") == 0;
}

bool AllAbsolute(std::span<const std::string> paths) {
    for (const std::string& p : paths) {
        if (p.empty() || p.front() != '/') return false;
    }
    return true;
}

}  // namespace

ShellMenu::ShellMenu(std::string programPath)
    : ShellMenu(MenuSetup{std::move(programPath), {}, 0}) {}

ShellMenu::ShellMenu(const MenuSetup& setup)
    : programPath_(setup.programPath.empty() ? InstalledProgramPath() : setup.programPath) {
    programFound_ = IsExecutableFile(programPath_);
    // The program's own modules: the menu's ids do not clash with the program's other texts.
    const std::uint16_t lang =
        setup.language != 0 ? setup.language : DetermineLanguage(LocaleEnvironment::FromProcess());
    const std::string folders[] = {setup.dataFolder.empty() ? InstalledDataFolder()
                                                            : setup.dataFolder};
    for (const LanguageModuleChoice& c : LanguageModuleCandidates(lang, "sealcase", folders)) {
        std::string content;
        if (ReadLanguageModuleFile(c.path, content)) {
            (void)texts_.ApplyModule(content);
            languageId_ = c.languageId;
            break;
        }
    }
    title_ = texts_.Text(kTextProductName);
}

std::string ShellMenu::InstalledProgramPath() {
    return SC_SHELL_PROGRAM;
}

std::string ShellMenu::InstalledDataFolder() {
    return SC_DATA_DIR;
}

std::vector<MenuEntry> ShellMenu::EntriesFor(std::span<const std::string> paths) const {
    std::vector<MenuEntry> entries;
    if (!programFound_ || paths.empty() || !AllAbsolute(paths)) return entries;
    const auto add = [&](MenuCommand command, const char* verb, int label, int tip) {
        entries.push_back({command, verb, PlainLabel(texts_.Text(label)), texts_.Text(tip)});
    };
    if (IsArchiveSelection(paths)) {
        add(MenuCommand::Decrypt, "decrypt", kTextDecrypt, kTipDecrypt);
        add(MenuCommand::OpenProgram, "open", kTextOpenProgram, kTipOpenProgram);
        add(MenuCommand::SecureDelete, "wipe", kTextSecureDelete, kTipSecureDelete);
    } else {
        add(MenuCommand::Encrypt, "encrypt", kTextEncrypt, kTipEncrypt);
        add(MenuCommand::OpenProgram, "open", kTextOpenProgram, kTipOpenProgram);
        // The verb's spelling is what other programs know it by.
        add(MenuCommand::EncryptAndSend, "sendencrpyted", kTextEncryptAndSend, kTipEncryptAndSend);
        add(MenuCommand::SecureDelete, "wipe", kTextSecureDelete, kTipSecureDelete);
    }
    return entries;
}

std::string ShellMenu::Run(MenuCommand command, std::span<const std::string> paths) const {
    if (!programFound_) return texts_.Text(kTextCannotStart);
    // A relative name could read as an option; the decrypt command needs its one archive.
    if (!AllAbsolute(paths) || (command == MenuCommand::Decrypt && paths.size() != 1)) {
        return texts_.UnknownError(EINVAL);
    }
    const auto argv = CommandArguments(programPath_, command, paths, CommandFileFolder());
    if (!argv) return texts_.UnknownError(EINVAL);
    if (StartDetached(*argv) != 0) return texts_.Text(kTextCannotStart);
    return {};
}

}  // namespace sc::shell
