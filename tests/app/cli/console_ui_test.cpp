#include "app/cli/console_ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli/terminal_input.h"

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
        // On a terminal the countdown is cleared away when it is over.
        if (terminal == 1) {
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");
        }
    }
}

// A pseudo-terminal: the program's side is a TerminalInput, the user's side types each answer
// once its prompt has appeared, as a person would, and keeps everything the terminal showed.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (typist_.joinable()) typist_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return slave_ >= 0; }
    int Slave() const { return slave_; }

    // Types each answer once the screen shows its prompt (after the previous one); "\x04" at the
    // start of a line ends the input.
    void Script(std::vector<std::pair<std::string, std::string>> steps) {
        typist_ = std::thread([this, steps = std::move(steps)] {
            std::size_t seen = 0;
            for (const auto& [prompt, answer] : steps) {
                for (;;) {
                    const std::size_t at = screen_.find(prompt, seen);
                    if (at != std::string::npos) {
                        seen = at + prompt.size();
                        break;
                    }
                    if (!Pump(10000)) return;
                }
                ASSERT_EQ(::write(master_, answer.data(), answer.size()),
                          static_cast<ssize_t>(answer.size()));
            }
            while (Pump(300)) {
            }
        });
    }
    // Everything shown, once the script has run.
    std::string Screen() {
        if (typist_.joinable()) typist_.join();
        return screen_;
    }

  private:
    bool Pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread typist_;
    std::string screen_;
};

class InteractiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pty_.Ok()) GTEST_SKIP() << "no pseudo-terminal";
        options_ = Options(out_, 0);
        options_.input = &input_;
    }

    Capture out_;
    Pty pty_;
    volatile std::sig_atomic_t cancel_ = 0;
    TerminalInput input_{pty_.Slave(), pty_.Slave(), &cancel_};
    ConsoleUiOptions options_;
};

TEST_F(InteractiveTest, QuestionsTakeTheLettersOfTheirAnswers) {
    ConsoleUi ui(options_);
    ui.SetInteractive(true);
    ASSERT_TRUE(ui.Interactive());
    pty_.Script({{"Replace it?", "y\n"},
                 {"Replace it?", "  A\n"},
                 {"Replace it?", "maybe\n"},  // not an answer: asked again
                 {"Replace it?", "n\n"},
                 {"Go on?", "j\n"},  // the German yes
                 {"Go on?", "a\n"},  // no "all" offered: asked again
                 {"Go on?", "c\n"},
                 {"Delete?", "a\n"},
                 {"Really?", "\x04"}});
    EXPECT_EQ(ui.AskOverwrite("x.txt"), Answer::Yes);
    EXPECT_EQ(ui.AskOverwrite("x.txt"), Answer::YesToAll);
    EXPECT_EQ(ui.AskOverwrite("x.txt"), Answer::No);
    EXPECT_EQ(ui.Ask("Go on?", true), Answer::Yes);
    EXPECT_EQ(ui.Ask("Go on?", true), Answer::Cancel);
    EXPECT_EQ(ui.AskSecureDelete("c", "g", "File: a.txt", "Delete?", true), Answer::YesToAll);
    // The end of input agrees to nothing.
    EXPECT_EQ(ui.Ask("Really?", false), Answer::No);
    const std::string screen = pty_.Screen();
    EXPECT_NE(screen.find("x.txt exists. Replace it? [y]es, [n]o, [a]ll, [c]ancel: "),
              std::string::npos);
    EXPECT_NE(screen.find("Go on? [y]es, [n]o, [c]ancel: "), std::string::npos);
    EXPECT_NE(screen.find("File: a.txt Delete? [y]es, [n]o, [a]ll, [c]ancel: "), std::string::npos);
    EXPECT_NE(screen.find("Really? [y]es, [n]o: "), std::string::npos);
}

TEST_F(InteractiveTest, NewPasswordIsTypedTwiceUnseenAndChecked) {
    ConsoleUi ui(options_);
    ui.SetInteractive(true);
    pty_.Script({{"New password for /nowhere/new.ivc: ", "\n"},  // empty
                 {"New password for /nowhere/new.ivc: ", "first-try\n"},
                 {"again: ", "first-trx\n"},  // not the same
                 {"New password for /nowhere/new.ivc: ", "s3cret words\n"},
                 {"again: ", "s3cret words\n"}});
    SaveRequest request;
    request.target = "/nowhere/new.ivc";
    ASSERT_TRUE(ui.AskSaveEncrypted(request));
    EXPECT_EQ(request.password, "s3cret words");
    const std::string screen = pty_.Screen();
    EXPECT_EQ(screen.find("first-try"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
    EXPECT_EQ(out_.Text(),
              "sealcase: You must enter a password!\n"
              "sealcase: The password and the confirmed password are not identical.\n");
}

TEST_F(InteractiveTest, GivenPasswordsAreNotAskedForAndGivingUpCancels) {
    ConsoleUi ui(options_);
    ui.SetInteractive(true);
    DecryptRequest given;
    given.password = "from -p";
    EXPECT_TRUE(ui.AskDecrypt("a.ivc", given));
    EXPECT_EQ(given.password, "from -p");

    pty_.Script({{"Password for a.ivc: ", "\n"},
                 {"Password for a.ivc: ", "\n"},
                 {"Password for a.ivc: ", "\n"},
                 {"Password of the password history: ", "\x04"}});
    DecryptRequest typed;
    EXPECT_FALSE(ui.AskDecrypt("a.ivc", typed));  // three empty lines: given up
    EXPECT_EQ(typed.password, "");
    HistoryPasswordRequest history;
    EXPECT_FALSE(ui.AskHistoryPassword(history));
    (void)pty_.Screen();
}

TEST_F(InteractiveTest, ASignalEndsTheWaitForInputAndRestoresTheEcho) {
    ConsoleUi ui(options_);
    ui.SetInteractive(true);
    std::thread signal([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel_ = 1;
    });
    std::string password;
    EXPECT_FALSE(ui.AskOpenPassword("a.ivc", password));
    signal.join();
    termios modes{};
    ASSERT_EQ(::tcgetattr(pty_.Slave(), &modes), 0);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace sc::app
