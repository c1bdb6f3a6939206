#include "app/cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/cli/console_ui.h"

namespace sc::app {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(TerminalProgressFormat, BytesAndTimes) {
    const struct {
        std::uint64_t bytes;
        const char* shown;
    } bytes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {kMiB - 1, "1.0 MiB"},  // never "1024.0 KiB"
        {5 * kMiB + kMiB / 2, "5.5 MiB"},
        {5ull << 30, "5.0 GiB"},
        {std::numeric_limits<std::uint64_t>::max(), "16.0 EiB"},
    };
    for (const auto& r : bytes) EXPECT_EQ(FormatBytes(r.bytes), r.shown) << r.bytes;

    const struct {
        std::uint64_t ms;
        const char* shown;
    } elapsed[] = {
        {0, "0.0 s"},       {449, "0.4 s"},       {450, "0.5 s"},
        {59949, "59.9 s"},  {59950, "1:00"},      {65000, "1:05"},
        {3599499, "59:59"}, {3723000, "1:02:03"}, {90061000, "25:01:01"},
    };
    for (const auto& r : elapsed) EXPECT_EQ(FormatElapsed(r.ms), r.shown) << r.ms;
}

// The layout of the line as the terminal narrows: the file is shortened from the front and
// goes when it would get fewer than eight columns, then rate and time go, then the rest is cut.
// The line never takes the last column.
TEST(TerminalProgressLine, LayoutByWidth) {
    const StringTable english;
    ProgressFigures half;
    half.permille = 500;
    half.bytesDone = 5 * kMiB;
    half.bytesTotal = 10 * kMiB;
    half.elapsedMs = 2000;
    half.file = "docs/report.pdf";
    half.action = "File: docs/report.pdf";
    const struct {
        std::size_t columns;
        const char* line;
    } rows[] = {
        {80, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left  docs/report.pdf"},
        {60, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left  docs/report.pdf"},  // just fits
        {59, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left  .../report.pdf"},
        {53, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left  ...t.pdf"},  // eight columns left
        {52, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left"},
        {43, "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left"},
        {42, "50% 5.0 MiB/10.0 MiB"},
        {10, "50% 5.0 M"},
        {1, "5"},
        {0, "5"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ProgressLine(half, r.columns, english), r.line) << r.columns;
    }
}

// What the line shows depends on what is known: rate and time left only after a second and
// once something is done; the step's action when it counts no bytes or names no file.
TEST(TerminalProgressLine, ContentByWhatIsKnown) {
    const StringTable english;
    const auto figures = [](int permille, std::uint64_t done, std::uint64_t total, std::uint64_t ms,
                            const char* file, const char* action) {
        ProgressFigures f;
        f.permille = permille;
        f.bytesDone = done;
        f.bytesTotal = total;
        f.elapsedMs = ms;
        f.file = file;
        f.action = action;
        return f;
    };
    const struct {
        ProgressFigures figures;
        std::size_t columns;
        const char* line;
    } rows[] = {
        // Within the first second: no rate yet.
        {figures(500, 5 * kMiB, 10 * kMiB, 999, "a.txt", ""), 80, "50% 5.0 MiB/10.0 MiB  a.txt"},
        // Nothing done yet: no rate however long it took (the key derivation).
        {figures(0, 0, 10 * kMiB, 5000, "a.txt", ""), 80, "0% 0 B/10.0 MiB  a.txt"},
        // Time left from the average rate since the start, rounded to whole seconds.
        {figures(10, kMiB, 100 * kMiB, 1000, "a", ""), 80,
         "1% 1.0 MiB/100.0 MiB  1.0 MiB/s  1:39 left  a"},
        {figures(0, kMiB, 10240 * kMiB, 1000, "a", ""), 80,
         "0% 1.0 MiB/10.0 GiB  1.0 MiB/s  2:50:39 left  a"},
        {figures(1000, 3 * kMiB, 3 * kMiB, 1500, "a", ""), 80,
         "100% 3.0 MiB/3.0 MiB  2.0 MiB/s  0:00 left  a"},
        // A short name needs no eight columns.
        {figures(500, 5 * kMiB, 10 * kMiB, 2000, "a", ""), 46,
         "50% 5.0 MiB/10.0 MiB  2.5 MiB/s  0:02 left  a"},
        // Control characters of a name (ESC, line break, C1 CSI) are shown as '?'.
        {figures(0, 0, 1, 0, "evil\x1b[2J\n\xc2\x9b.txt", ""), 80, "0% 0 B/1 B  evil?[2J??.txt"},
        // No bytes counted, or no file named: the action.
        {figures(0, 0, 0, 3000, "", "Generating key..."), 80, "0% Generating key..."},
        {figures(420, 0, 0, 3000, "a.txt", "File: a.txt"), 80, "42% File: a.txt"},
        {figures(0, 7, 9, 3000, "", "Processing archive..."), 12, "0% ...ve..."},
        {figures(0, 0, 0, 0, "", "x\ty"), 80, "0% x?y"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ProgressLine(r.figures, r.columns, english), r.line) << r.line;
    }
}

TEST(TerminalProgressLine, SummaryCountsFilesInTheLanguageOfTheTexts) {
    StringTable texts;
    EXPECT_EQ(SummaryLine(1, 20480, 400, texts), "Done: 1 file, 20.0 KiB in 0.4 s.");
    EXPECT_EQ(SummaryLine(3, kMiB, 65000, texts), "Done: 3 files, 1.0 MiB in 1:05.");
    EXPECT_EQ(SummaryLine(0, 0, 0, texts), "Done: 0 files, 0 B in 0.0 s.");
    texts.LoadModuleText("61471\tFertig: 1 Datei, %s in %s.\n61473\tnoch %s\n");
    EXPECT_EQ(SummaryLine(1, 20480, 400, texts), "Fertig: 1 Datei, 20.0 KiB in 0.4 s.");
    ProgressFigures f;
    f.bytesDone = kMiB;
    f.bytesTotal = 2 * kMiB;
    f.elapsedMs = 1000;
    f.file = "a";
    EXPECT_EQ(ProgressLine(f, 80, texts), "0% 1.0 MiB/2.0 MiB  1.0 MiB/s  noch 0:01  a");
}

// ---- the console's progress over a whole operation ----------------------------------------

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
    std::uint64_t now = 100000;
    static std::uint64_t Now(void* c) { return static_cast<FakeClock*>(c)->now; }
    static void Sleep(std::uint32_t ms, void* c) { static_cast<FakeClock*>(c)->now += ms; }
};

struct ConsoleRun {
    Capture out;
    FakeClock clock;
    ConsoleUi ui;
    explicit ConsoleRun(int terminal, int columns = 60)
        : ui([&] {
              ConsoleUiOptions o;
              o.stream = out.get();
              o.terminal = terminal;
              o.columns = columns;
              o.clock = {&FakeClock::Now, &FakeClock::Sleep, &clock};
              return o;
          }()) {}

    // Two files of 1 MiB each, the clock at +0.5 s and +2 s; the key derivation before them.
    void TwoFiles() {
        ProgressReport r;
        r.action = "Generating key...";
        ASSERT_TRUE(ui.Progress(r));
        r.bytesTotal = 2 * kMiB;
        for (const char* name : {"a.txt", "b.txt"}) {
            r.file = name;
            for (std::uint64_t half : {0, 1}) {
                r.bytesDone += kMiB / 2;
                r.permille = static_cast<int>(r.bytesDone * 1000 / r.bytesTotal);
                clock.now += 500;
                ASSERT_TRUE(ui.Progress(r));
                (void)half;
            }
        }
        ui.CloseProgress();
    }
};

TEST(ConsoleProgress, LinesThenTheSummaryOrCancelled) {
    {
        ConsoleRun run(1);
        run.TwoFiles();
        run.ui.OperationEnded(OperationOutcome::Completed);
        EXPECT_EQ(run.out.Text(),
                  "\r0% Generating key...\x1b[K"
                  "\r25% 512.0 KiB/2.0 MiB  a.txt\x1b[K"
                  "\r50% 1.0 MiB/2.0 MiB  1.0 MiB/s  0:01 left  a.txt\x1b[K"
                  "\r75% 1.5 MiB/2.0 MiB  1.0 MiB/s  0:01 left  b.txt\x1b[K"  // 0.5 s rounded up
                  "\r100% 2.0 MiB/2.0 MiB  1.0 MiB/s  0:00 left  b.txt\x1b[K"
                  "\r\x1b[K"
                  "Done: 2 files, 2.0 MiB in 2.0 s.\n");
    }
    {
        ConsoleRun run(1);
        ProgressReport r;
        r.action = "Generating key...";
        ASSERT_TRUE(run.ui.Progress(r));
        run.ui.OperationEnded(OperationOutcome::Cancelled);
        EXPECT_EQ(run.out.Text(), "\r0% Generating key...\x1b[K\r\x1b[KCancelled.\n");
    }
    {
        // A failure has said what it had to say; an operation without bytes (a wipe) has
        // nothing to sum up.
        ConsoleRun failed(1);
        failed.TwoFiles();
        const std::string before = failed.out.Text();
        failed.ui.OperationEnded(OperationOutcome::Failed);
        EXPECT_EQ(failed.out.Text(), before);
        ConsoleRun wipe(1);
        ProgressReport r;
        r.action = "Securely deleting 'a.txt'.";
        ASSERT_TRUE(wipe.ui.Progress(r));
        wipe.ui.OperationEnded(OperationOutcome::Completed);
        EXPECT_EQ(wipe.out.Text(), "\r0% Securely deleting 'a.txt'.\x1b[K\r\x1b[K");
    }
}

// Each operation is summed up on its own: counting starts again after the end.
TEST(ConsoleProgress, EachOperationCountsFromItsOwnStart) {
    ConsoleRun run(1);
    run.TwoFiles();
    run.ui.OperationEnded(OperationOutcome::Completed);
    run.clock.now += 60000;
    run.TwoFiles();
    run.ui.OperationEnded(OperationOutcome::Completed);
    const std::string text = run.out.Text();
    const std::string summary = "Done: 2 files, 2.0 MiB in 2.0 s.\n";
    const std::size_t first = text.find(summary);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(summary, first + 1), std::string::npos) << text;
}

// The figures of one file are drawn at most every 100 ms; another file at once.
TEST(ConsoleProgress, FiguresOfOneFileAtMostTenTimesASecond) {
    ConsoleRun run(1, 80);
    ProgressReport r;
    r.bytesTotal = 100 * kMiB;
    const auto report = [&](const char* file) {
        r.file = file;
        r.bytesDone += kMiB;
        r.permille = static_cast<int>(r.bytesDone * 1000 / r.bytesTotal);
        run.clock.now += 10;
        return run.ui.Progress(r);
    };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(report("a.txt"));
    ASSERT_TRUE(report("b.txt"));
    EXPECT_EQ(run.out.Text(),
              "\r1% 1.0 MiB/100.0 MiB  a.txt\x1b[K"
              "\r11% 11.0 MiB/100.0 MiB  a.txt\x1b[K"
              "\r21% 21.0 MiB/100.0 MiB  b.txt\x1b[K");
}

// Nothing of it when the stream is no terminal or the run is quiet.
TEST(ConsoleProgress, NothingWithoutATerminalOrWhenQuiet) {
    for (const bool quiet : {false, true}) {
        ConsoleRun run(quiet ? 1 : 0);
        run.ui.SetQuiet(quiet);
        run.TwoFiles();
        run.ui.OperationEnded(OperationOutcome::Completed);
        run.ui.OperationEnded(OperationOutcome::Cancelled);
        EXPECT_EQ(run.out.Text(), "") << quiet;
    }
}

// ---- the wrong-password wait -------------------------------------------------------------

// A clock whose time passes only by sleeping. The cancellation arrives after the first second;
// a wait that went on sleeping or asking for the time (a busy wait) ends the process with 99.
struct CancellingClock {
    std::uint64_t now = 0;
    int asksAfterCancel = 0;
    static std::uint64_t Now(void* c) {
        auto* self = static_cast<CancellingClock*>(c);
        if (self->now >= 1000 && ++self->asksAfterCancel > 100) std::_Exit(99);
        return self->now;
    }
    static void Sleep(std::uint32_t ms, void* c) {
        auto* self = static_cast<CancellingClock*>(c);
        if (self->now >= 2000) std::_Exit(99);
        self->now += ms;
        if (self->now >= 1000) ConsoleUi::RequestCancel();
    }
};

// A wait of 20 s in which Ctrl-C arrives; returns only when the wait ended as if served.
void WaitWithCtrlC(int terminal) {
    Capture out;
    CancellingClock clock;
    ConsoleUiOptions o;
    o.stream = out.get();
    o.terminal = terminal;
    o.clock = {&CancellingClock::Now, &CancellingClock::Sleep, &clock};
    ConsoleUi ui(o);
    ui.DelayWait(20, "Wrong password. Next attempt is delayed...");
}

// The first Ctrl-C during the wait ends the run at once with "cancelled", on a terminal or not.
TEST(ConsoleInterruption, CtrlCEndsTheWrongPasswordWaitAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int terminal : {0, 1}) {
        EXPECT_EXIT((WaitWithCtrlC(terminal), std::_Exit(98)), testing::ExitedWithCode(5), "")
            << terminal;
    }
}

}  // namespace
}  // namespace sc::app
