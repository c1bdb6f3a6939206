#pragma once
// The menu's texts: ids 8-20 of the program's string table, in English unless the user's
// language has a module that translates them.
#include <map>
#include <string>
#include <string_view>

namespace sc::shell {

inline constexpr int kTextCannotStart = 8;
inline constexpr int kTextProductName = 9;
inline constexpr int kTextEncrypt = 10;
inline constexpr int kTextOpenProgram = 11;
inline constexpr int kTextEncryptAndSend = 12;
inline constexpr int kTextDecrypt = 13;
inline constexpr int kTipEncrypt = 14;
inline constexpr int kTipOpenProgram = 15;
inline constexpr int kTipEncryptAndSend = 16;
inline constexpr int kTipDecrypt = 17;
inline constexpr int kTextUnknownError = 18;
inline constexpr int kTextSecureDelete = 19;
inline constexpr int kTipSecureDelete = 20;

// The English text of a menu id; empty for other ids.
std::string_view ShellEnglishText(int id);

class ShellTexts {
  public:
    // English.
    ShellTexts();

    const std::string& Text(int id) const;
    // Text 18 with the number in upper-case hexadecimal.
    std::string UnknownError(unsigned number) const;

    // Takes the menu's ids from a language module's content; other ids and texts whose
    // placeholders differ from the English text's are passed over. Returns how many were taken.
    int ApplyModule(std::string_view content);

  private:
    std::map<int, std::string> texts_;
};

// A menu label: "&&" becomes "&", a single '&' (a mnemonic marker) is dropped.
std::string PlainLabel(std::string_view text);

}  // namespace sc::shell
