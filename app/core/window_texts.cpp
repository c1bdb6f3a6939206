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
    {kTextNotAHistoryFile,
     "%s is not a password history file. Choose the file in which the passwords of your "
     "archives are recorded."},

    // Dialog captions and labels (DialogText).
    // The About box (100).
    {DialogText(100, 0), "About Ironvault\u00ae Sealedchamber"},
    {DialogText(100, 9000), "Ironvault\u00ae Sealedchamber for Linux"},
    {DialogText(100, 9001), "Version %s"},
    {DialogText(100, 9002), "Homepage:"},
    {DialogText(100, 9004), "Encrypted archives for your files and folders."},
    // The Options sheet's pages: Encryption (106), Decryption (129), Password History (130).
    {DialogText(106, 0), "Encryption"},
    {DialogText(106, 1004), "&Compress data"},
    {DialogText(106, 1009), "&Default"},
    {DialogText(106, 1015), "&Secure delete source files after encryption"},
    {DialogText(106, 1016), "Create self-e&xtracting executable"},
    {DialogText(106, 1121), "Encryption &algorithm:"},
    {DialogText(106, 9000), "Default &folder:"},
    {DialogText(129, 0), "Decryption"},
    {DialogText(129, 1018), "&Default"},
    {DialogText(129, 1022), "&Secure delete archive after decryption of all files"},
    {DialogText(129, 9000), "Default &folder:"},
    {DialogText(130, 0), "Password History"},
    {DialogText(130, 1002), "&Enable password history"},
    {DialogText(130, 1003), "&Store history file password"},
    {DialogText(130, 1024), "&Default"},
    {DialogText(130, 9000), "History &file:"},
    {DialogText(130, 9001),
     "No desktop keyring can be reached: a stored password is kept in the settings file "
     "instead."},
    // Buttons and labels shared by the dialogs (200 is no dialog of its own).
    {DialogText(200, 1), "OK"},
    {DialogText(200, 2), "Cancel"},
    {DialogText(200, 6), "&Yes"},
    {DialogText(200, 7), "&No"},
    {DialogText(200, 8), "Yes to &All"},
    {DialogText(200, 9), "&Help"},
    {DialogText(200, 9002), "&Options >>"},
    {DialogText(200, 9003), "&Options <<"},
    {DialogText(200, 9005), "Browse..."},
    // Decrypt (231), also the labels of Decrypt target (243).
    {DialogText(231, 0), "Decrypt"},
    {DialogText(231, 1040), "&Password:"},
    {DialogText(231, 1044), "&Target folder:"},
    {DialogText(231, 1046), "Secure &delete archive after decryption of all files"},
    {DialogText(231, 9000), " Password "},
    {DialogText(231, 9001), " Options for Decryption"},
    {DialogText(231, 9004), "Archive: %s"},
    // The wrong-password wait (232).
    {DialogText(232, 1059), "Progress"},
    // The password history viewer (234).
    {DialogText(234, 0), "Password History"},
    {DialogText(234, 1062), "Password history file:"},
    {DialogText(234, 1065), "&Copy History To Clipboard"},
    {DialogText(234, 9000), "Show pass&words"},
    // Its login (235).
    {DialogText(235, 0), "Password History"},
    {DialogText(235, 1071), "&Password:"},
    {DialogText(235, 1117), "History &file:"},
    // Save Encrypted (236).
    {DialogText(236, 0), "Save Encrypted"},
    {DialogText(236, 1075), "&Password:"},
    {DialogText(236, 1076), "&Confirm password:"},
    {DialogText(236, 1077), "&Target file:"},
    {DialogText(236, 1079), "Create self-e&xtracting executable"},
    {DialogText(236, 1080), "Secure &delete source files after encryption"},
    {DialogText(236, 1081), "Co&mpress data"},
    {DialogText(236, 1082), "Sa&ve password in password history"},
    {DialogText(236, 1120), "&Algorithm:"},
    {DialogText(236, 9000), " Password "},
    {DialogText(236, 9001), " Options for Encryption"},
    {DialogText(236, 9006), " Target of Encrypted Archive"},
    {DialogText(236, 9007), "Ironvault\u00ae Sealedchamber self-extractors (*.run)|*.run||"},
    // New password history file (237).
    {DialogText(237, 0), "Password History"},
    {DialogText(237, 1005), "Co&mment:"},
    {DialogText(237, 1068), "&Password:"},
    {DialogText(237, 1069), "&Confirm password:"},
    {DialogText(237, 9000), " Password for the new password history "},
    // Progress (238).
    {DialogText(238, 0), "Progress"},
    {DialogText(238, 1066), "Progress"},
    {DialogText(238, 1072), "Generating key for encryption..."},
    // Password of the existing password history (239).
    {DialogText(239, 0), "Password History"},
    {DialogText(239, 1111), "Co&mment:"},
    {DialogText(239, 1113), "&Password:"},
    {DialogText(239, 9000), " Password of the password history "},
    // Open (241).
    {DialogText(241, 0), "Open"},
    {DialogText(241, 1040), "&Password:"},
    {DialogText(241, 9000), " Password "},
    {DialogText(241, 9001), "Archive: %s"},
    // Decrypt target (243).
    {DialogText(243, 0), "Decrypt"},
    // Overwrite (245).
    {DialogText(245, 1095), " Overwrite?"},
    {DialogText(245, 1115), "The file already exists. Do you want to overwrite the file?"},
    // The notice before saving with AES-128 (255).
    {DialogText(255, 1002), "Don\u00b4t show this dialog again"},
    {DialogText(255, 9000), "You are currently useing AES-128 for your archive."},
    {DialogText(255, 9001),
     " Please notice that you can select an better encryption algorithm (AES-256) in the "
     "Options dialog."},
    {DialogText(255, 9002),
     "But AES-256 would not be compatible with Sealedchamber versions before 2.10"},
    {DialogText(255, 9003), "&Continue"},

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
