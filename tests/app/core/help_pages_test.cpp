#include "app/core/help_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/apptext_env.h"

namespace sc::app {
namespace {

using testing::TempDir;
using testing::WriteFile;

const std::string kResources = std::string(SC_TEST_DATA) + "/../../resources";

TEST(HelpPageUrl, ChoosesLanguagePageAndFolder) {
    // Two folders as beside the program and installed; each file names which one it is in.
    TempDir dir;
    const std::string beside = dir.path().string() + "/bin";
    const std::string installed = dir.path().string() + "/share";
    for (const char* f : {"/help/en/index.html", "/help/en/context-6.html", "/help/de/index.html",
                          "/help/de/context-6.html", "/help/en/context-4.html"}) {
        WriteFile(beside + f, "x");
    }
    for (const char* f :
         {"/help/en/index.html", "/help/de/index.html", "/help/de/context-6.html",
          "/help/de/context-4.html", "/help/en/context-9.html", "/help/de/context-12.html"}) {
        WriteFile(installed + f, "x");
    }
    const std::vector<std::string> folders{beside, installed};
    struct Case {
        int context;
        std::uint16_t language;
        std::string expected;  // path under the temporary folder
    };
    const Case cases[] = {
        {6, 0x0409, "/bin/help/en/context-6.html"},
        {6, 0x0407, "/bin/help/de/context-6.html"},
        {6, 0x0807, "/bin/help/de/context-6.html"},  // Swiss German reads German
        {6, 0x0C07, "/bin/help/de/context-6.html"},  // Austrian German too
        {6, 0x040C, "/bin/help/en/context-6.html"},  // French has no pages: English
        {6, 0x0000, "/bin/help/en/context-6.html"},
        {0, 0x0407, "/bin/help/de/index.html"},
        {99, 0x0407, "/bin/help/de/index.html"},  // unknown context: the contents
        {-1, 0x0409, "/bin/help/en/index.html"},
        {1, 0x0409, "/bin/help/en/index.html"},
        // German before the folder order: the installed German page beats the beside English one.
        {4, 0x0407, "/share/help/de/context-4.html"},
        {4, 0x0409, "/bin/help/en/context-4.html"},
        // A page missing in German falls back to the English page, not the German contents.
        {9, 0x0407, "/share/help/en/context-9.html"},
        {12, 0x0407, "/share/help/de/context-12.html"},
        // A page missing everywhere: the contents of the language.
        {10, 0x0407, "/bin/help/de/index.html"},
        {11, 0x0409, "/bin/help/en/index.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HelpPageUrl(c.context, c.language, folders),
                  "file://" + dir.path().string() + c.expected)
            << "context " << c.context << " language " << std::hex << c.language;
    }
}

TEST(HelpPageUrl, SkipsMissingFoldersAndFindsNothingInEmptyOnes) {
    TempDir dir;
    const std::string installed = dir.path().string() + "/share";
    WriteFile(installed + "/help/en/index.html", "x");
    // A folder of that name is not a page.
    std::filesystem::create_directories(dir.path() / "bin/help/en/context-5.html");
    const std::vector<std::string> folders{"", dir.path().string() + "/bin", installed};
    EXPECT_EQ(HelpPageUrl(5, 0x0407, folders), "file://" + installed + "/help/en/index.html");

    const std::vector<std::string> empty{dir.path().string() + "/bin", ""};
    EXPECT_EQ(HelpPageUrl(0, 0x0409, empty), "");
    EXPECT_EQ(HelpPageUrl(0, 0x0409, std::vector<std::string>{}), "");
}

TEST(HelpPageUrl, PercentEncodesThePath) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/My Help #1?100%/Hilfe-ä";
    WriteFile(folder + "/help/de/context-7.html", "x");
    EXPECT_EQ(HelpPageUrl(7, 0x0407, std::vector<std::string>{folder + "/"}),
              "file://" + dir.path().string() +
                  "/My%20Help%20%231%3F100%25/Hilfe-%C3%A4/help/de/context-7.html");
}

TEST(HelpPageUrl, RelativeFolderGivesAnAbsoluteUrl) {
    TempDir dir;
    WriteFile(dir.path().string() + "/data/help/en/context-8.html", "x");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string url = HelpPageUrl(8, 0x0409, std::vector<std::string>{"data"});
    std::filesystem::current_path(before);
    EXPECT_EQ(url, "file://" + dir.path().string() + "/data/help/en/context-8.html");
}

TEST(FileUrl, KeepsOnlyUnreservedCharactersAndSlashes) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/usr/share/a-b_c.d~e/Z9.html", "file:///usr/share/a-b_c.d~e/Z9.html"},
        {"/a b/c+d&e=f;g", "file:///a%20b/c%2Bd%26e%3Df%3Bg"},
        {"/x:y@z/[1]", "file:///x%3Ay%40z/%5B1%5D"},
        {"/\xC3\xBC\xFF", "file:///%C3%BC%FF"},
        {"/tab\there\n", "file:///tab%09here%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
}

// The shipped help: every context id has its page in English and in German, and only ids with
// a page of their own get a page name.
TEST(HelpPageUrl, ShippedPagesCoverEveryContextInBothLanguages) {
    const std::vector<std::string> folders{kResources};
    for (const int id : kHelpContextIds) {
        const std::string page = HelpPageFileName(id);
        EXPECT_EQ(page, id == 0 ? "index.html" : "context-" + std::to_string(id) + ".html");
        for (const std::uint16_t language : {std::uint16_t{0x0409}, std::uint16_t{0x0407}}) {
            const std::string url = HelpPageUrl(id, language, folders);
            const std::string lang(HelpLanguageFolder(language));
            const std::string suffix = "/help/" + lang + "/" + page;
            ASSERT_GE(url.size(), suffix.size()) << id;
            EXPECT_EQ(url.substr(url.size() - suffix.size()), suffix) << id << " " << lang;
        }
    }
    // Pages beyond the known ids are not shipped by accident under a name nothing opens.
    for (const char* lang : {"en", "de"}) {
        std::size_t pages = 0;
        for (const auto& e : std::filesystem::directory_iterator(kResources + "/help/" + lang)) {
            ++pages;
            const std::string name = e.path().filename().string();
            bool known = false;
            for (const int id : kHelpContextIds) known = known || HelpPageFileName(id) == name;
            EXPECT_TRUE(known) << lang << "/" << name;
        }
        EXPECT_EQ(pages, std::size(kHelpContextIds)) << lang;
    }
}

}  // namespace
}  // namespace sc::app
