#include "app/core/extra_texts.h"

#include <array>

namespace sc::app {

namespace {

constexpr std::array<TextEntry, 27> kTexts{{
    {kTextNameCollision,
     "The files %s and %s have the same name in the archive. Continue without %s?"},
    {kTextNameTooLong,
     "The name of %s is longer than an encrypted archive allows. Continue without this file?"},
    {kTextNameUnstorable,
     "The name of %s cannot be stored in an encrypted archive. Continue without this file?"},
    {kTextSourceChanged,
     "The file %s has changed since it was encrypted and has not been deleted. Continue for "
     "the other files?"},
    {kTextSourceChangedLast,
     "The file %s has changed since it was encrypted and has not been deleted."},
    {kTextCopyOnWrite,
     "%s is on a copy-on-write file system (btrfs or zfs): overwriting cannot reach earlier "
     "copies of its data, which may remain on the device."},
    {kTextThroughLink,
     "%s is reached through a symbolic link to a folder and has not been deleted. Continue for "
     "the other files?"},
    {kTextThroughLinkLast,
     "%s is reached through a symbolic link to a folder and has not been deleted."},
    {kTextCannotWipe, "Cannot securely delete file %s."},
    {kTextNameCollisionLeftOut,
     "The files %s and %s have the same name in the archive: %s has been left out."},
    {kTextNameTooLongLeftOut,
     "The name of %s is longer than an encrypted archive allows: the file has been left out."},
    {kTextNameUnstorableLeftOut,
     "The name of %s cannot be stored in an encrypted archive: the file has been left out."},
    {kTextPasswordNotAnsi,
     "The password cannot be used: it holds characters that the Windows-1252 character set "
     "cannot represent."},
    {kTextHistoryPasswordNotAnsi,
     "The password of the password history cannot be used: it holds characters that the "
     "Windows-1252 character set cannot represent."},
    {kTextNoWindowedProgram,
     "The windowed program is not part of this build: give an operation (-e, -a, -x, -d or -w), "
     "or -h for help."},
    {kTextNoAutomationServer, "The automation server is not part of this build."},
    {kTextNameCharacter,
     "The name of %s holds the character \"%s\", which an encrypted archive cannot store. "
     "Continue without this file?"},
    {kTextNameCharacterLeftOut,
     "The name of %s holds the character \"%s\", which an encrypted archive cannot store: the "
     "file has been left out."},
    {kTextArchiveInUse,
     "The encrypted archive is in use by another process. Try again when that process has "
     "finished."},
    {kTextArchiveDamaged,
     "The encrypted archive is damaged: entries may be missing. The entries that could be "
     "recovered have been extracted."},
    {kTextLinkRefused,
     "A target path passes through a symbolic link: nothing has been written through it."},
    {kTextExtractionIncomplete, "Some entries of the encrypted archive could not be extracted."},
    {kTextCaseClash,
     "Two entries differ only in letter case and the target folder cannot tell them apart: only "
     "the first one has been extracted."},
    {kTextSelfTarget,
     "An entry would replace the encrypted archive being read: it has not been extracted."},
    {kTextEntryNotExtracted, "%s was not extracted: %s"},
    {kTextTargetKept, "%s already exists and has not been replaced."},
    {kTextArchiveNotWiped,
     "The encrypted archive %s has not been securely deleted, because not all of its entries "
     "were extracted."},
}};

}  // namespace

std::span<const TextEntry> ExtraEnglishTexts() {
    return kTexts;
}

std::string_view ExtraEnglishText(int id) {
    for (const TextEntry& e : kTexts) {
        if (e.id == id) return e.text;
    }
    return {};
}

}  // namespace sc::app
