// The extractor's texts: language choice, offsets, the lookup fallback and its gaps, the status
// table and the formatting of texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "sfx/string_table.h"

namespace sc::sfx {
namespace {

struct LanguageCase {
    int primary;
    int offset;
};
constexpr LanguageCase kLanguages[] = {
    {kLangEnglish, 0},     {kLangGerman, 10000}, {kLangFrench, 20000},    {kLangPortuguese, 30000},
    {kLangItalian, 40000}, {kLangPolish, 50000}, {kLangBulgarian, 60000}, {kLangSwedish, 70000},
};

// Every base text of the table; English has only the first group.
constexpr int kEnglishIds[] = {100, 238, 245, 401, 402, 403, 404, 500, 501, 502, 503, 504, 505,
                               506, 507, 508, 509, 510, 511, 512, 513, 514, 515, 516, 517, 518,
                               519, 520, 521, 522, 523, 615, 618, 622, 623, 624, 625, 626};
constexpr int kControlIds[] = {602, 603, 604, 605, 607, 609,  612,
                               616, 619, 628, 629, 630, 1017, 1095};

// Texts a language does not have (the lookup then falls back to the base text).
std::set<int> Gaps(int primary) {
    switch (primary) {
        case kLangFrench:
        case kLangPortuguese:
        case kLangItalian:
        case kLangPolish:
            return {615};
        case kLangBulgarian:
            return {403};
        case kLangSwedish:
            return {403, 628, 629, 630};
        default:
            return {};
    }
}

TEST(StringTableTest, OffsetsAreStoredUnderThePrimaryLanguage) {
    for (const LanguageCase& c : kLanguages) {
        EXPECT_EQ(LanguageOffset(c.primary), c.offset) << c.primary;
    }
    EXPECT_EQ(LanguageOffset(kLangSpanish), 0);
    EXPECT_EQ(LanguageOffset(0x3FF), 0);
}

TEST(StringTableTest, LocaleNamesMapToPrimaryLanguages) {
    const struct {
        const char* locale;
        int primary;
    } cases[] = {
        {"de_DE.UTF-8", kLangGerman}, {"de_AT", kLangGerman},
        {"de", kLangGerman},          {"fr_CA.UTF-8", kLangFrench},
        {"pt_BR", kLangPortuguese},   {"it_IT@euro", kLangItalian},
        {"pl_PL", kLangPolish},       {"bg_BG.UTF-8", kLangBulgarian},
        {"sv_SE", kLangSwedish},      {"sv_FI.UTF-8", kLangSwedish},
        {"es_ES", kLangSpanish},      {"en_GB", kLangEnglish},
        {"C", kLangEnglish},          {"POSIX", kLangEnglish},
        {"", kLangEnglish},           {"ja_JP.UTF-8", kLangEnglish},
        {"dea", kLangEnglish},
    };
    for (const auto& c : cases) EXPECT_EQ(PrimaryLanguageOfLocale(c.locale), c.primary) << c.locale;
}

TEST(StringTableTest, MessageLocaleFollowsThePosixOrder) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"fr_FR", "de_DE", "sv_SE", "fr_FR"},
        {"", "de_DE", "sv_SE", "de_DE"},
        {nullptr, nullptr, "sv_SE", "sv_SE"},
        {nullptr, "", "", ""},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] :
             {std::pair{"LC_ALL", c.all}, std::pair{"LC_MESSAGES", c.messages},
              std::pair{"LANG", c.lang}}) {
            if (value == nullptr) {
                ::unsetenv(name);
            } else {
                ::setenv(name, value, 1);
            }
        }
        EXPECT_EQ(MessageLocaleFromEnvironment(), c.expected);
    }
    ::setenv("LC_ALL", "de_CH.UTF-8", 1);
    EXPECT_EQ(StringTable::FromEnvironment().offset(), 10000);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
}

TEST(StringTableTest, EveryLanguageHasItsTextsExceptTheListedGaps) {
    for (const LanguageCase& c : kLanguages) {
        const std::set<int> gaps = Gaps(c.primary);
        auto check = [&](int id) {
            const auto stored = StoredText(static_cast<std::uint16_t>((id + c.offset) % 65536));
            const bool expected = !gaps.contains(id);
            EXPECT_EQ(stored.has_value(), expected) << "language " << c.primary << " text " << id;
            if (stored) {
                EXPECT_FALSE(stored->empty());
            }
        };
        for (int id : kEnglishIds) check(id);
        if (c.offset != 0) {
            for (int id : kControlIds) check(id);
        }
    }
    // English control labels come from the templates.
    for (int id : kControlIds) {
        EXPECT_FALSE(StoredText(static_cast<std::uint16_t>(id)).has_value()) << id;
        EXPECT_FALSE(TemplateText(id).empty()) << id;
    }
}

// Count of each placeholder kind, so a translation cannot drop or add an argument.
std::string Placeholders(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%') {
            out += text[i + 1];
            ++i;
        }
    }
    return out;
}

TEST(StringTableTest, TranslationsKeepThePlaceholdersAndAccelerators) {
    const StringTable english(0);
    for (const LanguageCase& c : kLanguages) {
        const StringTable t(c.offset);
        for (int id : kEnglishIds) {
            EXPECT_EQ(Placeholders(t.Text(id)), Placeholders(english.Text(id)))
                << c.primary << "/" << id;
        }
        for (int id : {603, 604, 605, 607, 609, 628, 629, 630}) {
            const std::string_view label = t.ControlText(id);
            EXPECT_EQ(std::count(label.begin(), label.end(), '&'), 1) << c.primary << "/" << id;
        }
    }
}

// The texts of this build's own outcomes, notes and FLTK's chooser exist in English and German
// with the same placeholders; the other languages fall back to English.
TEST(StringTableTest, TextsOfThisBuildInEnglishAndGerman) {
    for (int id = text::kArchiveInUse; id <= text::kChooserClose; ++id) {
        const auto english = StoredText(static_cast<std::uint16_t>(id));
        const auto german = StoredText(static_cast<std::uint16_t>(id + 10000));
        ASSERT_TRUE(english && !english->empty()) << id;
        ASSERT_TRUE(german && !german->empty()) << id;
        EXPECT_EQ(Placeholders(*german), Placeholders(*english)) << id;
        EXPECT_FALSE(StoredText(static_cast<std::uint16_t>(id + 20000)).has_value()) << id;
    }
    EXPECT_EQ(StringTable(20000).Text(text::kExtractedTo), "The files have been extracted to %s.");
    EXPECT_EQ(StringTable(10000).Text(text::kChooserFirst + 13), "Versteckte Dateien anzeigen");
}

TEST(StringTableTest, LookupUsesTheLanguageThenTheBase) {
    const StringTable german(10000);
    EXPECT_EQ(german.ControlText(604), "&Extrahieren");
    EXPECT_EQ(german.ControlText(629), "&Ja");
    EXPECT_EQ(german.ControlText(630), "&Nein");
    EXPECT_EQ(german.ControlText(628), "Ja für &alle");
    EXPECT_EQ(german.Text(503), "Falsches Passwort!");

    // Swedish texts are stored at base + 4464.
    const StringTable swedish(70000);
    EXPECT_EQ(StoredText(4967), std::optional<std::string_view>("Fel lösenord!"));
    EXPECT_EQ(swedish.Text(503), "Fel lösenord!");
    EXPECT_EQ(swedish.ControlText(629), "&Yes");
    EXPECT_EQ(swedish.ControlText(628), "Yes to &All");
    EXPECT_EQ(swedish.Text(403), " Ironvault® Sealedchamber - Extract");

    const StringTable bulgarian(60000);
    EXPECT_EQ(bulgarian.Text(403), " Ironvault® Sealedchamber - Extract");
    EXPECT_EQ(bulgarian.Text(503), "Грешна парола!");

    const StringTable french(20000);
    EXPECT_EQ(french.Text(615), StringTable(0).Text(615));
    EXPECT_FALSE(french.Text(615).empty());

    // Spanish has no entry: offset 0, English.
    const StringTable spanish(LanguageOffset(kLangSpanish));
    EXPECT_EQ(spanish.ControlText(604), "&Extract");
    EXPECT_EQ(spanish.Text(503), "Wrong password!");

    // A control without a text anywhere keeps its template text (here: none).
    EXPECT_FALSE(german.LoadLocalText(611).has_value());
    EXPECT_EQ(german.ControlText(611), "");
}

TEST(StringTableTest, StatusTable) {
    const struct {
        Status status;
        int text;
    } cases[] = {
        {4501, 502}, {4503, 505}, {4505, 506}, {4506, 507}, {4507, 508},   {4509, 509}, {4510, 510},
        {4511, 511}, {4512, 512}, {4513, 513}, {4514, 522}, {4515, 514},   {4519, 503}, {4520, 504},
        {4522, 517}, {4524, 516}, {4525, 518}, {4526, 519}, {4527, 520},   {4528, 521}, {4530, 515},
        {4604, 523}, {4533, 501}, {4535, 501}, {0, 501},    {-30070, 501}, {4108, 522}, {4540, 530},
        {4541, 531}, {4542, 532}, {4543, 533}, {4544, 534}, {4545, 535},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusTextId(c.status), c.text) << c.status;
    EXPECT_EQ(StringTable(0).Text(StatusTextId(4514)), "Not enough diskspace!");
    // The outcomes of this implementation: English and German, English for the others.
    for (int id = text::kArchiveInUse; id <= text::kEntryNotExtracted; ++id) {
        SCOPED_TRACE(id);
        const std::string_view english = StringTable(0).Text(id);
        EXPECT_FALSE(english.empty());
        EXPECT_NE(StringTable(10000).Text(id), english);
        EXPECT_EQ(StringTable(70000).Text(id), english);
    }
    EXPECT_EQ(StringTable(0).Text(StatusTextId(DTWERR_FIO_DISK_FULL)), "Not enough diskspace!");
}

TEST(StringTableTest, Formatting) {
    EXPECT_EQ(FormatText("The file %s already exists.", {"a.txt"}),
              "The file a.txt already exists.");
    EXPECT_EQ(FormatText("Overall progress: %d %%", {"42"}), "Overall progress: 42 %");
    EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
    EXPECT_EQ(FormatText("100% sure %x", {}), "100% sure %x");
    EXPECT_EQ(FormatText("%s", {"%s %d"}), "%s %d");  // arguments are not formats
    EXPECT_EQ(WithoutAccelerator("Ja für &alle"), "Ja für alle");
    EXPECT_EQ(WithoutAccelerator("Save && &Go"), "Save & Go");
}

}  // namespace
}  // namespace sc::sfx
