#pragma once
// Texts of the window that are not messages: menu items, their status-bar prompts, the list's
// context menu and the labels of the dialogs. They share the string table and the language
// modules with every other text, under ids of their own:
//   - a command's prompt (status bar while its item is highlighted) has the command's id;
//   - a menu item's text is MenuText(command), a popup's title MenuText(0..4);
//   - an item of the list's context menu is ContextMenuText(command);
//   - a dialog's caption is DialogText(dialog, 0) and a control's label DialogText(dialog,
//     control), with the dialog's and the control's resource numbers.
#include <span>
#include <string_view>

#include "app/core/string_table.h"

namespace sc::app {

inline constexpr int kMenuTextBase = 12800000;
inline constexpr int kContextMenuTextBase = 12900000;

// The file list's entry statuses: tooltip and accessible text of a row's status icon, so that
// the icon's colour is never the only sign of what happens to the entry at the next save.
inline constexpr int kTextEntryStored = 13000000;
inline constexpr int kTextEntryNew = 13000001;
inline constexpr int kTextEntryRemoved = 13000002;
inline constexpr int kTextEntryReplacing = 13000003;

constexpr int MenuText(int command) {
    return kMenuTextBase + command;
}
constexpr int ContextMenuText(int command) {
    return kContextMenuTextBase + command;
}
constexpr int DialogText(int dialog, int control) {
    return dialog * 10000 + control;
}

// Command ids of the window.
enum Command : int {
    kCommandNew = 57600,
    kCommandOpen = 57601,
    kCommandClose = 57602,
    kCommandSave = 57603,
    kCommandSaveAs = 57604,
    kCommandDecrypt = 32780,
    kCommandSend = 32777,
    kCommandExit = 57665,
    kCommandAdd = 32778,
    kCommandAddDirectory = 32804,
    kCommandRemove = 32803,
    kCommandSelectAll = 57642,
    kCommandToolbar = 32800,
    kCommandStatusBar = 32801,
    kCommandGridlines = 32802,
    kCommandViewHistory = 32785,
    kCommandOptions = 32782,
    kCommandHelpTopics = 32799,
    kCommandHomepage = 32786,
    kCommandAbout = 57664,
};

// Messages of the window (61520-61539).
// A drop that holds something other than local files: "%s is not a file on this computer..."
inline constexpr int kTextRemoteDrop = 61520;
// A start that asks for the window where no display can be reached.
inline constexpr int kTextNoDisplay = 61521;
// A file chosen as the password history that is none: "%s is not a password history file..."
inline constexpr int kTextNotAHistoryFile = 61525;

// The built-in English texts of the window, ordered by id.
std::span<const TextEntry> WindowEnglishTexts();
// The English text of a window id; empty when there is none.
std::string_view WindowEnglishText(int id);

}  // namespace sc::app
