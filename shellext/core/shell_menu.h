#pragma once
// The file-manager menu without a toolkit: which commands a selection offers, their texts in the
// user's language, and how each one starts the program. Each file manager's module is a thin
// adapter over this class; it never opens an archive itself.
//
// Paths are local, absolute file-system paths in the file manager's selection order (an adapter
// offers no menu for a selection with a remote item). Names are bytes: they need not be UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shellext/core/shell_texts.h"

namespace sc::shell {

enum class MenuCommand { Encrypt, OpenProgram, EncryptAndSend, Decrypt, SecureDelete };

struct MenuEntry {
    MenuCommand command;
    std::string verb;   // stable name, used for the adapters' action ids
    std::string label;  // in the user's language, mnemonic markers removed
    std::string tip;
};

// Where a menu takes its program and texts from; tests point it elsewhere.
struct MenuSetup {
    std::string programPath;     // empty: ShellMenu::InstalledProgramPath()
    std::string dataFolder;      // the language modules' folder; empty: the installed one
    std::uint16_t language = 0;  // nonzero: this language instead of the user's
};

class ShellMenu {
  public:
    // Reads the texts of the user's language; the program counts as found when programPath is an
    // executable regular file now.
    explicit ShellMenu(std::string programPath = InstalledProgramPath());
    explicit ShellMenu(const MenuSetup& setup);

    // The installed `sealcase`, fixed at build time.
    static std::string InstalledProgramPath();
    // The installed data folder, which holds the program's language modules.
    static std::string InstalledDataFolder();

    bool ProgramFound() const { return programFound_; }
    // The submenu's name (the product name).
    const std::string& Title() const { return title_; }
    // The language of the texts: that of the module read, else 0x0409.
    std::uint16_t LanguageId() const { return languageId_; }
    // Themed icon name of the menu entry.
    static constexpr std::string_view kIconName = "sealedchamber";

    // The entries for this selection, in menu order; empty when nothing is to be shown (no
    // selection, program missing).
    std::vector<MenuEntry> EntriesFor(std::span<const std::string> paths) const;

    // Starts the program for the command, detached, without a shell. Returns an empty text on
    // success, else the message to show the user (titled with Title()).
    std::string Run(MenuCommand command, std::span<const std::string> paths) const;

  private:
    std::string programPath_;
    bool programFound_ = false;
    std::string title_;
    ShellTexts texts_;
    std::uint16_t languageId_ = 0x0409;
};

}  // namespace sc::shell
