#include "app/core/string_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/core/extra_texts.h"
#include "app/core/front_end_texts.h"
#include "app/core/window_texts.h"
#include "platform/codepage.h"
#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::TempDir;
using testing::WriteFile;

const std::string kGermanModule = std::string(SC_TEST_DATA) + "/../../resources/sealcase0407.lng";

// Texts other parts rely on word for word, spelling included.
TEST(EnglishTexts, ContractTextsAreExact) {
    const StringTable t;
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        // The file-manager menu keeps its own copy of these (shellext/core/shell_texts.cpp).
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
        {150, "An error occured when processing the file (the size of the file is wrong)."},
        {169,
         "The selected file is too big. Ironvault\u00ae Sealedchamber works with files up to 20 "
         "MB."},
        {172, "Source and target file must have distinquished names!"},
        {179,
         "The file cannot be opened by this version of Sealedchamber!\nVersion %s should be used "
         "instead!"},
        {186, "Command line error: Unknown command '%s'!"},
        {187,
         "Command line error: The password parameter must be set when using the NoGui option!"},
        {191, "Command line error: encryption and decryption has been chosen simultaneously!"},
        {61227, "[My documents]"},
        {61228, "[Same as source]"},
        {61230, "history.log"},
        {61262, " Ironvault\u00ae Sealedchamber - [%s]"},
        {61270, "An error occured while sending the encrypted archive."},
        {61291, "Overall progress: %d %%"},
        {61297, "The nesting level of command files exceeds the maximum value of %d."},
        {61315, "The file wipe command can not be used together with encryption or decryption."},
        {61317, " Secure Delete "},
        {61334, "The size of the archive exceeds the maximum of 2 GB."},
    };
    for (const Case& c : cases) EXPECT_EQ(t.Text(c.id), c.text) << c.id;
    EXPECT_STREQ(kCaption, "Dravens Ironvault\u00ae Sealedchamber");
}

TEST(EnglishTexts, EveryIdTheProgramUsesIsPresent) {
    std::set<int> ids;
    for (int id = 140; id <= 194; ++id) ids.insert(id);
    for (int id : {143, 145, 146, 163, 170, 171, 174, 188, 189, 190}) ids.erase(id);
    for (int id : {61225, 61226, 61227, 61228, 61230, 61245, 61246, 61255, 61257, 61258, 61261,
                   61262, 61263, 61268, 61269, 61270, 61271, 61272, 61273, 61274, 61275, 61276,
                   61288, 61289, 61290, 61291, 61292, 61293, 61294, 61295, 61296, 61297, 61298,
                   61299, 61300, 61302, 61303, 61308, 61309, 61310, 61315, 61316, 61317, 61318,
                   61319, 61320, 61322, 61324, 61325, 61326, 61327, 61334}) {
        ids.insert(id);
    }
    const StringTable t;
    for (int id : ids) EXPECT_FALSE(t.Text(id).empty()) << id;
    EXPECT_TRUE(t.Text(1).empty());
    EXPECT_FALSE(t.Has(1));
}

TEST(EnglishTexts, UsageTextLines) {
    const StringTable t;
    const std::string& usage = t.Text(192);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = usage.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(usage.substr(start, nl - start));
    }
    lines.push_back(usage.substr(start));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "Usage: sealcase { files | options }");
    EXPECT_EQ(lines[1], "Options:");
    EXPECT_EQ(lines[2], "  -o<output> ... Output directory (only for decrypt)");
    EXPECT_EQ(lines[13], "  -s[+|-] ... Secure delete source file(s) after encryption/decryption");
    EXPECT_EQ(lines[19], "  @<file> ... Read command line options from file");
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "");
}

TEST(EnglishTexts, AllWellFormedAndOrdered) {
    int previous = 0;
    for (const TextEntry& e : EnglishTexts()) {
        EXPECT_GT(e.id, previous);
        previous = e.id;
        EXPECT_TRUE(ConversionDirectives(e.text).has_value()) << e.id;
        EXPECT_TRUE(codepage::IsValidUtf8(e.text)) << e.id;
    }
}

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

TEST(FormatText, Conversions) {
    const FormatCase cases[] = {
        {"File: %s", {"a b.txt"}, "File: a b.txt"},
        {"Overall progress: %d %%", {42}, "Overall progress: 42 %"},
        {"%d.%02d", {2, 5}, "2.05"},
        {"%d.%02d", {2, 10}, "2.10"},
        {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%x %X %#x %u", {255, 255, 255, -1}, "ff FF 0xff 4294967295"},
        {"%+d % d %05d %-4d|", {7, 7, -42, 3}, "+7  7 -0042 3   |"},
        {"%c%c", {'o', "k"}, "ok"},
        // Missing arguments format as nothing, surplus ones are ignored.
        {"%s and %s", {"one"}, "one and "},
        {"plain", {"unused", 1}, "plain"},
        // Mismatched kinds show the value instead of reading memory.
        {"%s / %d", {12, "text"}, "12 / text"},
        // Not a conversion directive: shown as it is.
        {"100%", {}, "100%"},
        {"%n%q", {1}, "%n%q"},
        // The %s text is never interpreted.
        {"%s", {"%s%n%d"}, "%s%n%d"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
    }
}

TEST(FormatText, CutAtLimitOnCharacterBoundary) {
    // 'e' followed by 2-byte characters: byte 10000 falls inside a character.
    std::string arg = "e";
    while (arg.size() < 12000) arg += "\u00e4";
    const FormatArg args[] = {arg};
    const std::string out = FormatText("%s", args);
    EXPECT_EQ(out.size(), kMaxFormattedBytes - 1);
    EXPECT_TRUE(codepage::IsValidUtf8(out));

    const StringTable t;
    const std::string message = t.Format(61295, std::string(20000, 'x'));
    EXPECT_EQ(message.size(), kMaxFormattedBytes);
    EXPECT_EQ(message.substr(0, 26), "Error accessing file xxxxx");
}

TEST(FormatText, TableFormatAcceptsStringKinds) {
    const StringTable t;
    const std::string s = "x.ivc";
    EXPECT_EQ(t.Format(61327, s), "The file x.ivc is marked as read only.");
    EXPECT_EQ(t.Format(61327, std::string_view("y")), "The file y is marked as read only.");
    EXPECT_EQ(t.Format(61327, "z"), "The file z is marked as read only.");
    EXPECT_EQ(t.Format(61297, 5),
              "The nesting level of command files exceeds the maximum value of 5.");
    EXPECT_EQ(t.Format(61324, "a.txt", "/tmp/a.txt"),
              "The file a.txt already exists in the archive. Do you want to replace it with "
              "/tmp/a.txt?");
    EXPECT_EQ(t.Format(140), "Function failed!");
}

TEST(ConversionDirectives, ListsArgumentTakingDirectives) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ConversionDirectives("File %s, %d %%"), (V{"%s", "%d"}));
    EXPECT_EQ(ConversionDirectives("%d.%02d"), (V{"%d", "%02d"}));
    EXPECT_EQ(ConversionDirectives("no placeholders"), V{});
    EXPECT_FALSE(ConversionDirectives("%n").has_value());
    EXPECT_FALSE(ConversionDirectives("50%").has_value());
    EXPECT_FALSE(ConversionDirectives("%ls").has_value());
    EXPECT_FALSE(ConversionDirectives("%*d").has_value());
}

TEST(LanguageModule, LineFormat) {
    StringTable t;
    const std::string module =
        "\xEF\xBB\xBF# comment\r\n"
        "\r\n"
        "140\tFunktion fehlgeschlagen!\r\n"
        "179\tZeile eins\\nVersion %s\\tTab \\\\ Ende \\q\n"
        "   \n"
        "61291\tFortschritt: %d %%";  // no final line end
    const ModuleLoadReport r = t.LoadModuleText(module);
    EXPECT_EQ(r.accepted, 3);
    EXPECT_TRUE(r.rejectedLines.empty());
    EXPECT_EQ(t.Text(140), "Funktion fehlgeschlagen!");
    EXPECT_EQ(t.Text(179), "Zeile eins\nVersion %s\tTab \\ Ende \\q");
    EXPECT_EQ(t.Format(61291, 50), "Fortschritt: 50 %");
    EXPECT_EQ(t.Text(162), "Wrong password!");  // not in the module: English stays
}

TEST(LanguageModule, FaultyLinesAreIgnored) {
    StringTable t;
    const std::string module =
        "186\tBefehl %d unbekannt\n"         // %d where English has %s
        "61324\tDatei %s ersetzen?\n"        // one placeholder too few
        "61295\tDatei %s %s\n"               // one too many
        "61289\tDatei: %n\n"                 // not a valid conversion directive
        "99999\tUnbekannte Nummer\n"         // no English text
        "abc\tKeine Nummer\n"                // no id
        "-140\tNegativ\n"                    // no id
        "140 Kein Tabulator\n"               // no separator
        "162\tFalsches \x1b[31mKennwort\n"   // control character
        "161\tDatei nicht gefunden \xff!\n"  // not UTF-8
        "167\tZugriff verweigert!\n";        // the only good line
    const ModuleLoadReport r = t.LoadModuleText(module);
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(r.rejectedLines, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(t.Text(186), "Command line error: Unknown command '%s'!");
    EXPECT_EQ(t.Text(61324), EnglishText(61324));
    EXPECT_EQ(t.Text(162), "Wrong password!");
    EXPECT_EQ(t.Text(167), "Zugriff verweigert!");
}

TEST(LanguageModule, FileLoading) {
    TempDir dir;
    StringTable t;
    EXPECT_FALSE(t.LoadModule(dir / "missing.lng"));
    EXPECT_FALSE(t.LoadModule(dir.path().string()));  // a folder
    WriteFile(dir / "big.lng", std::string(5u << 20, '#'));
    EXPECT_FALSE(t.LoadModule(dir / "big.lng"));
    WriteFile(dir / "ok.lng", "162\tFalsches Kennwort!\n");
    ModuleLoadReport r;
    EXPECT_TRUE(t.LoadModule(dir / "ok.lng", &r));
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(t.Text(162), "Falsches Kennwort!");
}

TEST(GermanModule, CompleteWithMatchingPlaceholders) {
    StringTable german;
    ModuleLoadReport report;
    ASSERT_TRUE(german.LoadModule(kGermanModule, &report));
    EXPECT_TRUE(report.rejectedLines.empty())
        << "first rejected line: " << (report.rejectedLines.empty() ? 0 : report.rejectedLines[0]);

    // Every built-in text and every Linux-only text of the document and the secure delete.
    std::vector<TextEntry> english(EnglishTexts().begin(), EnglishTexts().end());
    for (auto* texts : {&ExtraEnglishTexts, &WindowEnglishTexts, &FrontEndEnglishTexts}) {
        for (const TextEntry& e : texts()) english.push_back(e);
    }
    EXPECT_EQ(report.accepted, static_cast<int>(english.size()));
    auto percents = [](std::string_view s) {
        std::size_t n = 0;
        for (std::size_t p = s.find("%%"); p != std::string_view::npos; p = s.find("%%", p + 2))
            ++n;
        return n;
    };
    int translated = 0;
    for (const TextEntry& e : english) {
        const std::string& text = german.Text(e.id);
        ASSERT_FALSE(text.empty()) << e.id;
        // Placeholders in the same number, kind and order, and the same literal percent signs.
        EXPECT_EQ(ConversionDirectives(text), ConversionDirectives(e.text)) << e.id;
        EXPECT_EQ(percents(text), percents(e.text)) << e.id;
        if (text != e.text) ++translated;
    }
    // Only names, formats and file names stay as they are.
    EXPECT_GT(translated, static_cast<int>(english.size()) - 10);
    EXPECT_EQ(german.Text(162), "Falsches Kennwort!");
    EXPECT_EQ(german.Text(61230), "history.log");
    EXPECT_EQ(ExtraText(german, kTextCannotWipe, "a.txt"),
              "Die Datei a.txt kann nicht sicher gel\u00f6scht werden.");
}

}  // namespace
}  // namespace sc::app
