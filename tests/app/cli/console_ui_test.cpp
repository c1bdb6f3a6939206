#include "app/cli/console_ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace sc::app {
namespace {

// The error stream stand-in: a temporary file read back after each step.
class Capture {
  public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* get() const { return file_; }
    std::string Text() const {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            out.push_back(static_cast<char>(c));
        }
        return out;
    }

  private:
    std::FILE* file_;
};

struct FakeClock {
    std::uint64_t now = 0;
    std::uint64_t slept = 0;
    static std::uint64_t Now(void* c) { return static_cast<FakeClock*>(c)->now; }
    static void Sleep(std::uint32_t ms, void* c) {
        auto* self = static_cast<FakeClock*>(c);
        self->now += ms;
        self->slept += ms;
    }
};

ConsoleUiOptions Options(const Capture& out, int terminal, FakeClock* clock = nullptr) {
    ConsoleUiOptions o;
    o.stream = out.get();
    o.terminal = terminal;
    o.columns = 40;
    if (clock != nullptr) o.clock = {&FakeClock::Now, &FakeClock::Sleep, clock};
    return o;
}

TEST(ConsoleUiTest, QuestionsAreAnsweredWithoutBeingShown) {
    Capture out;
    ConsoleUi ui(Options(out, 1));
    EXPECT_EQ(ui.Ask("Continue?", true), Answer::Yes);
    EXPECT_EQ(ui.Ask("Continue?", false), Answer::Yes);
    EXPECT_EQ(ui.AskOverwrite("a.txt"), Answer::YesToAll);
    EXPECT_EQ(ui.AskSecureDelete("c", "g", "l", "q", true), Answer::YesToAll);
    EXPECT_EQ(ui.AskSecureDelete("c", "g", "l", "q", false), Answer::Yes);

    std::string password = "kept";
    DecryptRequest decrypt;
    SaveRequest save;
    HistoryPasswordRequest history;
    EXPECT_FALSE(ui.AskOpenPassword("a.ivc", password));
    EXPECT_FALSE(ui.AskDecrypt("a.ivc", decrypt));
    EXPECT_FALSE(ui.AskDecryptTarget("a.ivc", decrypt));
    EXPECT_FALSE(ui.AskSaveEncrypted(save));
    EXPECT_FALSE(ui.AskAlgorithmNotice());
    EXPECT_FALSE(ui.AskHistoryPassword(history));
    EXPECT_FALSE(ui.AskNewHistoryPassword(history));
    EXPECT_EQ(password, "kept");
    EXPECT_EQ(out.Text(), "");
}

TEST(ConsoleUiTest, MessagesArePrefixedLinesUnlessQuiet) {
    Capture out;
    ConsoleUi ui(Options(out, 0));
    ui.ShowMessage("Wrong password!", Icon::Stop);
    ui.ShowMessage("name\x1b[31mred\rx\n", Icon::Exclamation);  // a hostile file name
    ui.ShowMessage("first\nsecond\n\n", Icon::Information);
    bool quiet = true;
    ui.SetQuiet([&] { return quiet; });
    ui.ShowMessage("hidden", Icon::Stop);
    quiet = false;
    ui.ShowMessage("shown", Icon::Stop);
    EXPECT_EQ(out.Text(),
              "sealcase: Wrong password!\n"
              "sealcase: name?[31mred?x\n"
              "sealcase: first\nsecond\n"
              "sealcase: shown\n");
}

TEST(ConsoleUiTest, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    ProgressReport r;
    r.action = "File: /home/me/letter.doc";
    r.permille = 425;
    {
        Capture out;
        ConsoleUi ui(Options(out, 0));
        EXPECT_TRUE(ui.Progress(r));
        ui.CloseProgress();
        EXPECT_EQ(out.Text(), "");
    }
    {
        Capture out;
        ConsoleUi ui(Options(out, 1));
        ui.SetQuiet(true);
        EXPECT_TRUE(ui.Progress(r));
        EXPECT_EQ(out.Text(), "");
    }
    Capture out;
    ConsoleUi ui(Options(out, 1));
    EXPECT_TRUE(ui.Progress(r));
    EXPECT_TRUE(ui.Progress(r));  // unchanged: not drawn again
    EXPECT_EQ(out.Text(), "\r42% File: /home/me/letter.doc\x1b[K");
    r.action = "File: /a/very/long/path/that/does/not/fit/the/line.txt";
    r.permille = 1000;
    EXPECT_TRUE(ui.Progress(r));
    ui.CloseProgress();
    ui.CloseProgress();  // nothing left to clear
    EXPECT_EQ(out.Text(),
              "\r42% File: /home/me/letter.doc\x1b[K"
              "\r100% .../that/does/not/fit/the/line.txt\x1b[K"  // 39 columns
              "\r\x1b[K");
}

// Names reach the terminal with every control character (C0, DEL, C1 in UTF-8) as '?', both in
// the progress line and in messages; other characters, also their neighbours, pass unchanged.
TEST(ConsoleUiTest, ControlCharactersOfNamesAreShownAsQuestionMarks) {
    const struct {
        const char* name;
        const char* shown;
    } rows[] = {
        {"a\x1b[2Jb", "a?[2Jb"},                    // ESC
        {"line\nbreak\rtab\t", "line?break?tab?"},  // C0 in the progress line
        {"del\x7f", "del?"},                        // DEL
        {"nel\xc2\x85x", "nel?x"},                  // U+0085
        {"dcs\xc2\x90q", "dcs?q"},                  // U+0090
        {"csi\xc2\x9b"
         "31m",
         "csi?31m"},  // U+009B
        {"osc\xc2\x9d"
         "0;t\x07",
         "osc?0;t?"},                    // U+009D and BEL
        {"c1 ends\xc2", "c1 ends\xc2"},  // a cut sequence is no C1 control
        {"nbsp\xc2\xa0\xc3\xa9\xc2\x7f", "nbsp\xc2\xa0\xc3\xa9\xc2?"},  // U+00A0, é: kept
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        Capture out;
        ConsoleUi ui(Options(out, 1));
        ProgressReport r;
        r.action = row.name;
        ASSERT_TRUE(ui.Progress(r));
        ui.CloseProgress();
        EXPECT_EQ(out.Text(), std::string("\r0% ") + row.shown + "\x1b[K\r\x1b[K");

        // In a message the name arrives as the argument of a text: no line break survives it.
        Capture messages;
        ConsoleUi shown(Options(messages, 0));
        const StringTable english;
        shown.ShowMessage(english.Format(61295, row.name),
                          Icon::Stop);  // "Error accessing file %s."
        EXPECT_EQ(messages.Text(),
                  std::string("sealcase: Error accessing file ") + row.shown + ".\n");
    }
}

TEST(ConsoleUiTest, MessageClearsTheProgressLineFirst) {
    Capture out;
    ConsoleUi ui(Options(out, 1));
    ProgressReport r;
    r.action = "x";
    ASSERT_TRUE(ui.Progress(r));
    ui.ShowMessage("done", Icon::Information);
    EXPECT_EQ(out.Text(), "\r0% x\x1b[K\r\x1b[Ksealcase: done\n");
}

TEST(ConsoleUiTest, CancelRequestMakesProgressAnswerCancel) {
    Capture out;
    ConsoleUi ui(Options(out, 0));
    ProgressReport r;
    EXPECT_TRUE(ui.Progress(r));
    ConsoleUi::RequestCancel();
    EXPECT_FALSE(ui.Progress(r));
    ConsoleUi::ClearCancel();
    EXPECT_TRUE(ui.Progress(r));
}

TEST(ConsoleUiTest, DelayWaitSleepsTheWholeTime) {
    for (int terminal : {0, 1}) {
        Capture out;
        FakeClock clock;
        ConsoleUi ui(Options(out, terminal, &clock));
        ui.DelayWait(2, "Wrong password. Next attempt is delayed...");
        EXPECT_GE(clock.slept, 2000u);
        EXPECT_LT(clock.slept, 3000u);
        const std::string shown = out.Text();
        EXPECT_EQ(shown.find("Wrong password") != std::string::npos, terminal == 1);
    }
}

}  // namespace
}  // namespace sc::app
