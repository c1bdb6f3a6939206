#pragma once
// The self-extractor's texts: one table with English and seven translations.
//
// Every language has an offset; its text for a base identifier is stored at
// (base + offset) mod 65536. The offsets themselves are in the table as decimal text under the
// language's primary language identifier:
//   English 9 -> 0, German 7 -> 10000, French 12 -> 20000, Portuguese 22 -> 30000,
//   Italian 16 -> 40000, Polish 21 -> 50000, Bulgarian 2 -> 60000, Swedish 29 -> 70000
// (so Swedish texts sit at base + 4464). A language without an entry gets offset 0.
// A lookup tries the language's identifier first and falls back to the base identifier, which
// fills the gaps: French, Portuguese, Italian and Polish have no 615, Bulgarian has no 403,
// Swedish has no 403 and no question buttons 628-630. Texts 530-536 (outcomes of an extraction
// that this implementation tells apart) exist in English and German only. English has no
// control labels: controls keep their template text (TemplateText) when the table has none.
//
// Texts are UTF-8; "%s" and "%d" take an argument each and "%%" is a percent sign (FormatText).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/status.h"

namespace sc::sfx {

// Base text identifiers.
namespace text {
inline constexpr int kMainTitle = 100;
inline constexpr int kProgressTitle = 238;
inline constexpr int kQuestionTitle = 245;
inline constexpr int kExtracted = 401;
inline constexpr int kAlreadyExists = 402;
inline constexpr int kCaption = 403;
inline constexpr int kBrowseTitle = 404;
inline constexpr int kNoPayload = 500;
inline constexpr int kNotExtracted = 501;
// Outcomes of an extraction this implementation tells apart (English and German).
inline constexpr int kArchiveInUse = 530;
inline constexpr int kArchiveDamaged = 531;
inline constexpr int kLinkRefused = 532;
inline constexpr int kIncomplete = 533;
inline constexpr int kCaseClash = 534;
inline constexpr int kSelfTarget = 535;
inline constexpr int kEntryNotExtracted = 536;  // "%s was not extracted: %s"
inline constexpr int kExtractedTo = 537;        // "...extracted to %s." (the folder)
inline constexpr int kWrongPasswordNote = 538;  // stays until the next attempt
inline constexpr int kOpenFolderButton = 539;
// FLTK's own file chooser (when the desktop's cannot be reached) and its dialogs: the
// chooser's labels in the order of FLTK's Fl_File_Chooser statics (add_favorites_label,
// all_files_label, custom_filter_label, existing_file_label, favorites_label, filename_label,
// filesystems_label, manage_favorites_label, new_directory_label, new_directory_tooltip,
// preview_label, save_label, show_label, hidden_label), then the OK and Close buttons.
inline constexpr int kChooserFirst = 540;
inline constexpr int kChooserOk = 554;
inline constexpr int kChooserClose = 555;

inline constexpr int kDownloadInvitation = 602;
inline constexpr int kPasswordLabel = 603;
inline constexpr int kExtractButton = 604;
inline constexpr int kCancelButton = 605;
inline constexpr int kSourceLabel = 607;
inline constexpr int kTargetLabel = 609;
inline constexpr int kWebLink = 612;
inline constexpr int kWebAddress = 615;
inline constexpr int kWaitText = 616;
inline constexpr int kEarlierFailure = 618;
inline constexpr int kAesNotice = 619;
inline constexpr int kVersionNotice = 622;
inline constexpr int kWrongPasswordWait = 623;
inline constexpr int kOverallProgress = 624;
inline constexpr int kGeneratingKey = 625;
inline constexpr int kCurrentFile = 626;
inline constexpr int kYesToAllButton = 628;
inline constexpr int kYesButton = 629;
inline constexpr int kNoButton = 630;
inline constexpr int kOverwriteQuestion = 1017;
inline constexpr int kOverwriteFrame = 1095;
}  // namespace text

// The version shown in the version notice.
inline constexpr char kStubVersion[] = "2.11.1.1";

// Primary language identifiers of the locales the stub knows.
inline constexpr int kLangBulgarian = 2;
inline constexpr int kLangGerman = 7;
inline constexpr int kLangEnglish = 9;
inline constexpr int kLangSpanish = 10;
inline constexpr int kLangFrench = 12;
inline constexpr int kLangItalian = 16;
inline constexpr int kLangPolish = 21;
inline constexpr int kLangPortuguese = 22;
inline constexpr int kLangSwedish = 29;

// The stored text of a 16-bit identifier, or nothing.
[[nodiscard]] std::optional<std::string_view> StoredText(std::uint16_t id);

// The primary language identifier of a POSIX locale name ("de_DE.UTF-8" -> 7); English for
// "C", "POSIX", an empty name and any language the stub does not know.
[[nodiscard]] int PrimaryLanguageOfLocale(std::string_view locale);

// The locale that decides the messages' language: LC_ALL, else LC_MESSAGES, else LANG (the
// first one set and not empty).
[[nodiscard]] std::string MessageLocaleFromEnvironment();

// The offset stored under a primary language identifier (as decimal text); 0 when there is none.
[[nodiscard]] int LanguageOffset(int primaryLanguage);

class StringTable {
  public:
    explicit StringTable(int offset = 0) : offset_(offset) {}
    // The table for the user's locale.
    [[nodiscard]] static StringTable FromEnvironment();

    [[nodiscard]] int offset() const noexcept { return offset_; }

    // The text for `baseId` in this language, else the base text; nothing when neither exists or
    // the text found is empty.
    [[nodiscard]] std::optional<std::string_view> LoadLocalText(int baseId) const;
    // LoadLocalText, or the control's template text.
    [[nodiscard]] std::string_view ControlText(int id) const;
    // LoadLocalText, or an empty text.
    [[nodiscard]] std::string_view Text(int baseId) const;

  private:
    int offset_;
};

// The English text a dialog template gives a control; empty for identifiers without one.
[[nodiscard]] std::string_view TemplateText(int id);

// Replaces each "%s" and "%d" with the next argument (as it is) and "%%" with "%". Missing
// arguments leave the placeholder out; any other "%" stays.
[[nodiscard]] std::string FormatText(std::string_view format,
                                     std::initializer_list<std::string_view> args);

// A label without its accelerator marks ("&Extract" -> "Extract", "&&" -> "&").
[[nodiscard]] std::string WithoutAccelerator(std::string_view label);

// The text identifier of the message shown for a status (501 for any status not in the table).
[[nodiscard]] int StatusTextId(Status status);
// The same for a status of a domain the stub shows (FileError, EngineError, SfxError), looked up
// among that domain's rows only; 501 for any other.
[[nodiscard]] int StatusTextId(std::error_code status);

}  // namespace sc::sfx
