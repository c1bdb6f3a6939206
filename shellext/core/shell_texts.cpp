#include "shellext/core/shell_texts.h"

#include <iterator>

#include "platform/format_text.h"
#include "platform/language_choice.h"

namespace sc::shell {
namespace {

struct ShellText {
    int id;
    std::string_view text;
};

// The same texts as the program's string table has under these ids (a module translates both).
constexpr ShellText kEnglish[] = {
    {kTextCannotStart, "sealcase could not be started"},
    {kTextProductName, "Ironvault Sealedchamber"},
    {kTextEncrypt, "Encrypt"},
    {kTextOpenProgram, "Sealedchamber"},
    {kTextEncryptAndSend, "Encrypt && Send"},
    {kTextDecrypt, "Decrypt"},
    {kTipEncrypt, "Add the selected files to an encryption archive"},
    {kTipOpenProgram, "Start Ironvault\u00ae Sealedchamber"},
    {kTipEncryptAndSend,
     "Add the selected files to an encryption archive and send it to the default e-mail "
     "application"},
    {kTipDecrypt, "Extract all files from the encryption archive"},
    {kTextUnknownError, "Unknown error number %X (hex)"},
    {kTextSecureDelete, "Secure delete"},
    {kTipSecureDelete, "Secure delete selected files"},
};

}  // namespace

std::string_view ShellEnglishText(int id) {
    for (const ShellText& t : kEnglish) {
        if (t.id == id) return t.text;
    }
    return {};
}

ShellTexts::ShellTexts() {
    for (const ShellText& t : kEnglish) texts_.emplace(t.id, std::string(t.text));
}

const std::string& ShellTexts::Text(int id) const {
    static const std::string kEmpty;
    const auto it = texts_.find(id);
    return it == texts_.end() ? kEmpty : it->second;
}

std::string ShellTexts::UnknownError(unsigned number) const {
    const FormatArg args[] = {FormatArg(number)};
    return FormatPrintf(Text(kTextUnknownError), args);
}

int ShellTexts::ApplyModule(std::string_view content) {
    int taken = 0;
    (void)ParseLanguageModule(content, [this, &taken](int id, std::string text) {
        const std::string_view english = ShellEnglishText(id);
        if (english.empty()) return false;
        // A faulty module must never make the error text read a number that is not there.
        const auto mine = ConversionDirectives(text);
        if (!mine || mine != ConversionDirectives(english)) return false;
        texts_[id] = std::move(text);
        ++taken;
        return true;
    });
    return taken;
}

std::string PlainLabel(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

}  // namespace sc::shell
