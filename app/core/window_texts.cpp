#include "app/core/window_texts.h"

#include <algorithm>
#include <iterator>

namespace sc::app {

namespace {

// Kept ordered by id: looked up by binary search. Dialog labels are added in their own block.
constexpr TextEntry kTexts[] = {
    // Prompts of the commands (status bar).
    {kCommandSend, "Use your default mail application to send the encrypted archive."},
    {kCommandAdd, "Add files to the encrypted archive."},
    {kCommandDecrypt, "Decrypt the selected files."},
    {kCommandOptions, "Change the application settings."},
    {kCommandViewHistory, "View the password history."},
    {kCommandHomepage, "Open the Ironvault\u00ae Sealedchamber homepage in your web browser."},
    {kCommandHelpTopics,
     "Show available topics within the Ironvault\u00ae Sealedchamber online help."},
    {kCommandToolbar, "Show or hide the toolbar."},
    {kCommandStatusBar, "Show or hide the status bar."},
    {kCommandGridlines, "Show or hide gridlines for the file list."},
    {kCommandRemove, "Remove selected files from the encrypted archive."},
    {kCommandAddDirectory, "Add a whole directory tree to the encrypted archive."},
    {kCommandNew, "Create a new encrypted archive."},
    {kCommandOpen, "Open an encrypted archive."},
    {kCommandClose, "Close the current encrypted archive."},
    {kCommandSave, "Save the encrypted archive."},
    {kCommandSelectAll, "Mark all files of the encrypted archive as selected."},
    {kCommandAbout, "Display program information, version number and copyright."},
    {kCommandExit, "Quit Ironvault\u00ae Sealedchamber."},

    // Messages of the window.
    {kTextRemoteDrop,
     "%s is not a file on this computer. Only local files and folders can be added to an "
     "encrypted archive: copy it to this computer first."},
    {kTextNoDisplay,
     "The window cannot be opened: no display is available (DISPLAY and WAYLAND_DISPLAY are not "
     "set). Give an operation (-e, -a, -x, -d or -w), or -h for help."},

    // Dialog captions and labels (DialogText).

    // The menu: popups, then items (the text after a tab is the shortcut shown).
    {MenuText(0), "&File"},
    {MenuText(1), "&Edit"},
    {MenuText(2), "&View"},
    {MenuText(3), "&Tools"},
    {MenuText(4), "&Help"},
    {MenuText(kCommandSend), "En&crypt && Send..."},
    {MenuText(kCommandAdd), "&Add...\tIns"},
    {MenuText(kCommandDecrypt), "&Decrypt..."},
    {MenuText(kCommandOptions), "&Options..."},
    {MenuText(kCommandViewHistory), "&View Password History..."},
    {MenuText(kCommandHomepage), "&Ironvault\u00ae Sealedchamber Homepage..."},
    {MenuText(kCommandHelpTopics), "&Help Topics"},
    {MenuText(kCommandToolbar), "&Toolbar"},
    {MenuText(kCommandStatusBar), "&Status Bar"},
    {MenuText(kCommandGridlines), "&Gridlines"},
    {MenuText(kCommandRemove), "&Remove\tDel"},
    {MenuText(kCommandAddDirectory), "Add &Directory...\tShift+Ins"},
    {MenuText(kCommandNew), "&New\tCtrl+N"},
    {MenuText(kCommandOpen), "&Open...\tCtrl+O"},
    {MenuText(kCommandClose), "&Close"},
    {MenuText(kCommandSave), "&Save Encrypted\tCtrl+S"},
    {MenuText(kCommandSaveAs), "Save Encrypted &As..."},
    {MenuText(kCommandSelectAll), "&Select All\tCtrl+A"},
    {MenuText(kCommandAbout), "&About Ironvault\u00ae Sealedchamber..."},
    {MenuText(kCommandExit), "E&xit"},

    // The list's context menu.
    {ContextMenuText(kCommandAdd), "&Add..."},
    {ContextMenuText(kCommandDecrypt), "&Decrypt..."},
    {ContextMenuText(kCommandRemove), "&Remove"},
    {ContextMenuText(kCommandAddDirectory), "Add D&irectory..."},

    // The file list's entry statuses.
    {kTextEntryStored, "Stored"},
    {kTextEntryNew, "New"},
    {kTextEntryRemoved, "To be removed"},
    {kTextEntryReplacing, "New, replaces the stored file"},
};

constexpr bool Ordered() {
    return std::is_sorted(std::begin(kTexts), std::end(kTexts),
                          [](const TextEntry& a, const TextEntry& b) { return a.id < b.id; });
}
static_assert(Ordered(), "window texts must stay ordered by id");

}  // namespace

std::span<const TextEntry> WindowEnglishTexts() {
    return kTexts;
}

std::string_view WindowEnglishText(int id) {
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                                      [](const TextEntry& e, int v) { return e.id < v; });
    if (it == std::end(kTexts) || it->id != id) return {};
    return it->text;
}

}  // namespace sc::app
