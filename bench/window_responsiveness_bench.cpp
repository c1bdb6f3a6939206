// How long the window's GUI thread can go without serving its event loop while a 200 MB folder
// is encrypted through the operation runner: a timer beats every 5 ms on the GUI thread and the
// longest gap between two beats is reported (goal: under 100 ms). The progress reports of the
// encryption reach a user interface on the GUI thread as they do in the window.
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/controller.h"
#include "app/core/operation_requests.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "app/qt/operation_runner.h"

namespace {

constexpr std::size_t kFolderBytes = 200u << 20;
constexpr std::size_t kFileBytes = 10u << 20;
constexpr int kBeatMs = 5;

// Answers everything without a person; progress is taken and nothing is shown.
class SilentUi final : public sc::app::UserInterface {
  public:
    int reports = 0;
    void ShowMessage(std::string_view, sc::app::Icon) override {}
    sc::app::Answer Ask(std::string_view, bool) override { return sc::app::Answer::Yes; }
    sc::app::Answer AskOverwrite(std::string_view) override { return sc::app::Answer::YesToAll; }
    sc::app::Answer AskSecureDelete(std::string_view, std::string_view, std::string_view,
                                    std::string_view, bool) override {
        return sc::app::Answer::Yes;
    }
    bool Progress(const sc::app::ProgressReport&) override {
        ++reports;
        return true;
    }
    void CloseProgress() override {}
    void DelayWait(int, std::string_view) override {}
    void BeginWait() override {}
    void EndWait() override {}
    bool AskOpenPassword(std::string_view, std::string&) override { return false; }
    bool AskDecrypt(std::string_view, sc::app::DecryptRequest&) override { return false; }
    bool AskDecryptTarget(std::string_view, sc::app::DecryptRequest&) override { return false; }
    bool AskSaveEncrypted(sc::app::SaveRequest&) override { return false; }
    bool AskAlgorithmNotice() override { return true; }
    bool AskHistoryPassword(sc::app::HistoryPasswordRequest&) override { return false; }
    bool AskNewHistoryPassword(sc::app::HistoryPasswordRequest&) override { return false; }
};

// A folder of 200 MB of files whose bytes compress somewhat (text-like runs), made once and
// removed when the program ends.
struct Scratch {
    std::string base;
    std::string source;
    Scratch() {
        base = (std::filesystem::temp_directory_path() / "sc_window_bench_XXXXXX").string();
        if (::mkdtemp(base.data()) == nullptr) {
            base.clear();
            return;
        }
        source = base + "/photos";
        std::filesystem::create_directories(source);
        std::mt19937 random(7);
        std::vector<char> block(kFileBytes);
        for (std::size_t i = 0; i < kFolderBytes / kFileBytes; ++i) {
            for (char& c : block) c = static_cast<char>('a' + random() % 16);
            std::ofstream(source + "/file" + std::to_string(i) + ".dat", std::ios::binary)
                .write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~Scratch() {
        std::error_code ignored;
        if (!base.empty()) std::filesystem::remove_all(base, ignored);
    }
};

const std::string& SourceFolder() {
    static const Scratch scratch;
    return scratch.source;
}

QApplication& Application() {
    static int argc = 1;
    static char name[] = "window_responsiveness_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(argc, argv);
    return application;
}

void BM_GuiGapWhileEncrypting(benchmark::State& state) {
    Application();
    const std::string& source = SourceFolder();
    if (source.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string target = std::filesystem::path(source).parent_path() / "photos.ivc";
    sc::app::StringTable texts;
    sc::app::AppSettings settings;
    SilentUi ui;
    sc::app::ArchiveDocument document(ui, texts);
    sc::app::Controller controller(ui, texts, settings, document);
    sc::qt::OperationRunner runner(ui, texts);

    double longest = 0;
    for (auto _ : state) {
        sc::app::EncryptionRequest request;
        request.target = target;
        request.password = "benchmark password";
        request.algorithm = sc::Algorithm::kAes256;
        request.compress = state.range(0) != 0;
        request.policy = sc::app::InteractionPolicy::YesToAll;
        if (document.AddPath(request.entries, "photos", source, sc::ENTRY_NEW) != 0) {
            state.SkipWithError("cannot read the folder");
            return;
        }
        std::filesystem::remove(target);

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 gap = 0;
        QTimer beat;
        beat.setInterval(kBeatMs);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, now - last);
            last = now;
        });
        clock.start();
        beat.start();
        const sc::Status status = runner.Run(
            [&](sc::app::OperationObserver& observer, const sc::app::CancellationToken& cancel) {
                return controller.RunEncryption(request, observer, cancel);
            });
        gap = std::max(gap, clock.elapsed() - last);
        beat.stop();
        if (status != 0) {
            state.SkipWithError("encryption failed");
            return;
        }
        longest = std::max(longest, static_cast<double>(gap));
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["progress_reports"] = ui.reports;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFolderBytes));
    std::filesystem::remove(target);
}
BENCHMARK(BM_GuiGapWhileEncrypting)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compress")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
