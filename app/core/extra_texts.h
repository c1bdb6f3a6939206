#pragma once
// Texts of the archive document and the secure-delete driver that only arise on Linux (file
// names that differ in letter case, names the archive cannot hold, copy-on-write file systems,
// sources that changed after encryption). A language module may carry them under these ids;
// until the string table knows an id, the English text here is used.
#include <span>
#include <string>
#include <string_view>

#include "app/core/string_table.h"

namespace sc::app {

// "The files %s and %s have the same name in the archive. Continue without %s?"
inline constexpr int kTextNameCollision = 61380;
// "The name of %s is longer than an encrypted archive allows. Continue without this file?"
inline constexpr int kTextNameTooLong = 61381;
// "The name of %s cannot be stored in an encrypted archive. Continue without this file?"
inline constexpr int kTextNameUnstorable = 61382;
// "The file %s has changed since it was encrypted and has not been deleted. Continue for the
// other files?"
inline constexpr int kTextSourceChanged = 61383;
// The same as a statement (without a window).
inline constexpr int kTextSourceChangedLast = 61388;
// Copy-on-write notice, with the path of the first file wiped there.
inline constexpr int kTextCopyOnWrite = 61384;
// "%s is reached through a symbolic link to a folder and has not been deleted. Continue for the
// other files?"
inline constexpr int kTextThroughLink = 61385;
// The same as a statement, for the last file.
inline constexpr int kTextThroughLinkLast = 61386;

// "Cannot securely delete file %s." (without a window, in place of the continue question)
inline constexpr int kTextCannotWipe = 61387;

// Without a window the file is left out and the user is told so:
// "The files %s and %s have the same name in the archive: %s has been left out."
inline constexpr int kTextNameCollisionLeftOut = 61389;
// "The name of %s is longer than an encrypted archive allows: the file has been left out."
inline constexpr int kTextNameTooLongLeftOut = 61390;
// "The name of %s cannot be stored in an encrypted archive: the file has been left out."
inline constexpr int kTextNameUnstorableLeftOut = 61391;

// Passwords are handed to the engine as Windows-1252 text; one that cannot be held is refused.
inline constexpr int kTextPasswordNotAnsi = 61392;
inline constexpr int kTextHistoryPasswordNotAnsi = 61393;
// Parts of the program that this build does not contain.
inline constexpr int kTextNoWindowedProgram = 61394;
inline constexpr int kTextNoAutomationServer = 61395;

// A name holding a character the archive format cannot store (a colon): the character is named.
// "The name of %s holds the character "%s", which an encrypted archive cannot store. Continue
// without this file?"
inline constexpr int kTextNameCharacter = 61396;
// "... cannot store: the file has been left out."
inline constexpr int kTextNameCharacterLeftOut = 61397;

// Messages of the engine's outcomes that say what happened to an extraction or an archive.
inline constexpr int kTextArchiveInUse = 61398;    // another process reads or updates it
inline constexpr int kTextArchiveDamaged = 61399;  // directory lost or duplicated
inline constexpr int kTextLinkRefused = 61400;     // a target's way passes a symbolic link
inline constexpr int kTextExtractionIncomplete = 61401;
inline constexpr int kTextCaseClash = 61402;   // the file system folds two names into one
inline constexpr int kTextSelfTarget = 61403;  // an entry would replace the archive read
// One entry that was not extracted, with the reason: "%s was not extracted: %s"
inline constexpr int kTextEntryNotExtracted = 61404;
// An existing archive that -t- keeps: "%s already exists and has not been replaced."
inline constexpr int kTextTargetKept = 61405;
// The archive is not wiped after an extraction that left entries out.
inline constexpr int kTextArchiveNotWiped = 61406;

// The built-in English text of one of the ids above; empty for any other id.
std::string_view ExtraEnglishText(int id);
// All of them, for the string table's built-in English set.
std::span<const TextEntry> ExtraEnglishTexts();

// The table's text of `id` when it has one, else ExtraEnglishText, formatted with `args`.
template <class... A>
std::string ExtraText(const StringTable& table, int id, const A&... args) {
    const std::string& own = table.Text(id);
    const std::string_view format = own.empty() ? ExtraEnglishText(id) : std::string_view(own);
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatText(format, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace sc::app
