#include "app/core/string_table.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "app/core/extra_texts.h"
#include "app/core/front_end_texts.h"
#include "app/core/window_texts.h"
#include "platform/errlog.h"
#include "platform/language_choice.h"

namespace sc::app {
namespace {

// The texts are contracts: wording, spelling and punctuation stay exactly as they are.
constexpr TextEntry kEnglish[] = {
    // The file-manager menu (it reads the same language modules).
    {8, "sealcase could not be started"},
    {9, "Ironvault Sealedchamber"},
    {10, "Encrypt"},
    {11, "Sealedchamber"},
    {12, "Encrypt && Send"},
    {13, "Decrypt"},
    {14, "Add the selected files to an encryption archive"},
    {15, "Start Ironvault\u00ae Sealedchamber"},
    {16,
     "Add the selected files to an encryption archive and send it to the default e-mail "
     "application"},
    {17, "Extract all files from the encryption archive"},
    {18, "Unknown error number %X (hex)"},
    {19, "Secure delete"},
    {20, "Secure delete selected files"},
    {140, "Function failed!"},
    {141, "You must enter a password!"},
    {142, "Password confirmation failed!"},
    {144, "No target filename specified!"},
    {147, "Function not implemented!"},
    {148, "The file could not be read!"},
    {149, "File already exists!"},
    {150, "An error occured when processing the file (the size of the file is wrong)."},
    {151, "Not enough memory!"},
    {152, "Unknown encryption algorithm!"},
    {153, "Internal encryption error (could not generate password hash)!"},
    {154, "Internal error (memory corrupted)!"},
    {155, "Internal encryption error!"},
    {156, "Internal error (error during data encryption or decryption)!"},
    {157, "Checksum error! The file seems to be corrupted."},
    {158, "File could not be created!"},
    {159, "Not enough diskspace!"},
    {160, "File could not be written!"},
    {161, "File not found!"},
    {162, "Wrong password!"},
    {164, "Configuration data could not be read!"},
    {165, "File could not be opened!"},
    {166, "Internal file processing error (file pointer could not be positioned)!"},
    {167, "Access denied!"},
    {168, "Internal error: The Self-Extractor template could not be found in the resources!"},
    {169, "The selected file is too big. Ironvault® Sealedchamber works with files up to 20 MB."},
    {172, "Source and target file must have distinquished names!"},
    {173, "The source file could not be deleted."},
    {175, "The self-extracting file could not be created!"},
    {176, "Path not found!"},
    {177, "The file has been modified (wrong checksum)!"},
    {178, "Internal error: Buffer too small!"},
    {179,
     "The file cannot be opened by this version of Sealedchamber!\nVersion %s should be used "
     "instead!"},
    {180, "Unsupported key size!"},
    {181, "Compression error!"},
    {182, "This is not a valid encrypted archive!"},
    {183, "Password too short!"},
    {184, "There already is a directory with the name of the target file!"},
    {185, "Configuration data could not be written!"},
    {186, "Command line error: Unknown command '%s'!"},
    {187, "Command line error: The password parameter must be set when using the NoGui option!"},
    {191, "Command line error: encryption and decryption has been chosen simultaneously!"},
    {192,
     "Usage: sealcase { files | options }\nOptions:\n  -o<output> ... Output directory (only for "
     "decrypt)\n  -p<pwd> ... Password for encryption/decryption\n  -l<logpwd> ... Password for "
     "password history\n  -n -nogui ... Hide user interface but display error messages\n  -q ... "
     "Hide user interface and error messages\n  -e<archive> ... Create a new encrypted archive\n  "
     "-d<archive> ... Decrypt an encrypted archive\n  -a<archive> ... Add files to an encrypted "
     "archive\n  -x<archive> ... Create a self-extracting encrypted archive\n  -c[+|-] ... "
     "Compress data when encrypting\n  -m ... Send the archive after encryption\n  -s[+|-] ... "
     "Secure delete source file(s) after encryption/decryption\n  -t[+|-] ... Overwrite existing "
     "target file(s)\n  -w ... Wipe files\n  -aes128 ... Use the AES-128 encryption algorithm\n  "
     "-aes256 ... Use the AES-256 encryption algorithm\n  -h ... Display this help\n  @<file> ... "
     "Read command line options from file\n\n"},
    {193, "The password history file %s does not exist!"},
    {194, "The file sealsfx could not be found."},
    {61204, "New"},
    {61205, "Open"},
    {61206, "Save"},
    {61207, "Decrypt"},
    {61210, "Options"},
    {61211, "Help"},
    {61212, "File"},
    {61213, "Path"},
    {61214, "Size"},
    {61215, "Date"},
    {61216, "Options"},
    {61217, "No files in encrypted archive."},
    {61223, "Send"},
    {61225, "All files (*.*)|*.*||"},
    {61226, "Add Files"},
    {61227, "[My documents]"},
    {61228, "[Same as source]"},
    {61229, "Choose Directory"},
    {61230, "history.log"},
    {61231, "Password history files (*.log)|*.log|All files (*.*)|*.*||"},
    {61232, "Select Password History"},
    {61233, "%d files selected (%s)."},
    {61234, "%d files in encrypted archive (%s)."},
    {61236, "1 file selected (%s)."},
    {61237, "1 file in encrypted archive (%s)."},
    {61240, "&About Ironvault® Sealedchamber..."},
    {61241, "Ironvault® Sealedchamber files (*.ivc)|*.ivc||"},
    {61242, "The file %s already exists. Do you want to overwrite this file?"},
    {61245, "Wrong password. Next attempt is delayed..."},
    {61246, "A wrong password has been entered earlier..."},
    {61255,
     "The password stored in the registry for the password history file is invalid. The incorrect "
     "value has been deleted from the registry."},
    {61257, "The password history file does not exist."},
    {61258, "Do you want to save the changes made to the current encrypted archive?"},
    {61261, "Open"},
    {61262, " Ironvault® Sealedchamber - [%s]"},
    {61263, "Untitled"},
    {61264, "Archive"},
    {61265, "Password"},
    {61266, "Created"},
    {61267, "Comment"},
    {61268, "The password and the confirmed password are not identical."},
    {61269, "Select Target File"},
    {61270, "An error occured while sending the encrypted archive."},
    {61271,
     "The encrypted archive cannot be sent since the desktop's mail hand-off (xdg-email) is not "
     "installed on this system."},
    {61272,
     "The encrypted archive cannot be sent since the desktop's mail hand-off (xdg-email) names no "
     "mail program on this system."},
    {61273, "You must select a target folder for the decrypted files."},
    {61274, "There already is a file with the name of the target directory!"},
    {61275, "Securely deleting '%s'."},
    {61276,
     "The selected encrypted archive is from Sealedchamber 1.x. Such files cannot be modified but "
     "only decrypted. Do you want to decrypt this archive?"},
    {61277,
     "Do you want to add the encrypted archive %s to the current archive? Press NO if you want to "
     "open it instead of the current archive, CANCEL if you want to abort the operation."},
    {61278, "Create new encrypted archive (Ctrl+N)"},
    {61279, "Open encrypted archive (Ctrl+O)"},
    {61280, "Save encrypted archive (Ctrl+S)"},
    {61281, "Encrypt and send encrypted archive"},
    {61282, "Decrypt encrypted archive"},
    {61283, "Change application settings"},
    {61284, "About Ironvault® Sealedchamber"},
    {61285, "Show online help"},
    {61286, "Add files to encrypted archive (Ins)"},
    {61287, "Remove files from encrypted archive (Del)"},
    {61288, "A temporary file could not be deleted or renamed."},
    {61289, "File: %s"},
    {61290, "Generating key for encryption..."},
    {61291, "Overall progress: %d %%"},
    {61292, "Cannot read from file %s. Continue without this file?"},
    {61293, "Cannot securely delete file %s. Continue for the other files?"},
    {61294, "The self-extracting encrypted archive %s has been created successfully."},
    {61295, "Error accessing file %s."},
    {61296, "Cannot read command file %s."},
    {61297, "The nesting level of command files exceeds the maximum value of %d."},
    {61298, "Cannot add files to self-extracting encrypted archives."},
    {61299, "You have not specified any source files."},
    {61300, "sealcase0409.hlp"},
    {61302, "You have not specified the name of the encrypted archive."},
    {61303, "Add Directory"},
    {61304, "The type of the password parameter is wrong (must be a string)."},
    {61305, "The type of the password history parameter is wrong (must be a string)."},
    {61306,
     "The type of the files parameter is wrong (must be either a single string or an array of "
     "strings or empty)."},
    {61307, "The action has been cancelled by the user."},
    {61308, "Cannot start the application associated with this file."},
    {61309, "There is no application associated with this file."},
    {61310, "Processing archive..."},
    {61315, "The file wipe command can not be used together with encryption or decryption."},
    {61316, "Secure Delete"},
    {61317, " Secure Delete "},
    {61318, "File: %s"},
    {61319, "Do you really want to securely delete this file?"},
    {61320, "Cancelling..."},
    {61322,
     "There has been an unrecoverable problem with the encrypted archive. Please decrypt the "
     "archive and rebuild it to avoid data loss."},
    {61324, "The file %s already exists in the archive. Do you want to replace it with %s?"},
    {61325, "Copying file..."},
    {61326, "The file %s is marked as read only. Do you really want to delete this file?"},
    {61327, "The file %s is marked as read only."},
    {61328, "Ironvault® Sealedchamber files (*.exe)|*.exe||"},
    {61329, "Save Encrypted As"},
    {61330, "Send Encrypted"},
    {61332, "AES-128"},
    {61333, "AES-256"},
    {61334, "The size of the archive exceeds the maximum of 2 GB."},
    {61336, "Could not securely delete the temporary file %s!"},
    {61337, "The file has changed. Do you want to securely delete this file?"},
};

constexpr bool SortedById() {
    for (std::size_t i = 1; i < std::size(kEnglish); ++i) {
        if (kEnglish[i - 1].id >= kEnglish[i].id) return false;
    }
    return true;
}
static_assert(SortedById(), "English texts must be ordered by id without duplicates");

}  // namespace

std::span<const TextEntry> EnglishTexts() {
    return kEnglish;
}

std::string_view EnglishText(int id) {
    auto it = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), id,
                               [](const TextEntry& e, int v) { return e.id < v; });
    if (it != std::end(kEnglish) && it->id == id) return it->text;
    for (auto* lookup : {&ExtraEnglishText, &WindowEnglishText, &FrontEndEnglishText}) {
        const std::string_view text = lookup(id);
        if (!text.empty()) return text;
    }
    return {};
}

std::string PrintableText(std::string_view text, bool keepBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080..U+009F) are two bytes in UTF-8; terminals act on them as on ESC.
        const bool c1 = u == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        const bool control = u < 0x20 || u == 0x7F || c1;
        if (!control || (keepBreaks && (u == '\n' || u == '\t'))) {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('?');
        if (c1) ++i;
    }
    return out;
}

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
    // Names are shown through PrintableText: a name cannot break or colour a message.
    std::vector<std::string> shown;
    std::vector<FormatArg> printable;
    shown.reserve(args.size());
    printable.reserve(args.size());
    for (const FormatArg& arg : args) {
        if (!arg.isText()) {
            printable.push_back(arg);
            continue;
        }
        shown.push_back(PrintableText(arg.text(), false));
        printable.emplace_back(shown.back());
    }
    return FormatPrintf(format, printable, kPrintfRules, kMaxFormattedBytes);
}

StringTable::StringTable() {
    for (const TextEntry& e : kEnglish) texts_.emplace(e.id, std::string(e.text));
    for (auto* texts : {&ExtraEnglishTexts, &WindowEnglishTexts, &FrontEndEnglishTexts}) {
        for (const TextEntry& e : texts()) texts_.emplace(e.id, std::string(e.text));
    }
}

const std::string& StringTable::Text(int id) const {
    static const std::string kEmpty;
    auto it = texts_.find(id);
    return it == texts_.end() ? kEmpty : it->second;
}

ModuleLoadReport StringTable::LoadModuleText(std::string_view content) {
    ModuleLoadReport report;
    report.rejectedLines = ParseLanguageModule(content, [this, &report](int id, std::string text) {
        const std::string_view english = EnglishText(id);
        if (english.empty()) return false;
        // A faulty module must never make formatting read arguments that are not there.
        const auto mine = ConversionDirectives(text);
        if (!mine || mine != ConversionDirectives(english)) return false;
        texts_[id] = std::move(text);
        ++report.accepted;
        return true;
    });
    return report;
}

bool StringTable::LoadModule(const std::string& path, ModuleLoadReport* report) {
    std::string content;
    if (!ReadLanguageModuleFile(path, content)) return false;
    ModuleLoadReport r = LoadModuleText(content);
    if (!r.rejectedLines.empty()) {
        ErrLogWrite(1, "SCLANG", "LoadModule", 2, DTWERR_ILLEGAL_ARGUMENT,
                    "Language module %s: %zu line(s) ignored, first at line %d", path.c_str(),
                    r.rejectedLines.size(), r.rejectedLines.front());
    }
    if (report != nullptr) *report = std::move(r);
    return true;
}

}  // namespace sc::app
