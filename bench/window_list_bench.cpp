// The window's file list with an archive of 100,000 entries: opening it (the engine's open alone
// against the open the window does: the engine's open, the document taking the entries, the
// model's rebuild and a list view laying out its first screen), sorting by each column both
// ways, and the memory the document's entries and the model take.
// The engine's key slots are a member named `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/core/archive_document.h"
#include "app/core/string_table.h"
#include "app/qt/archive_list_model.h"
#include "engine/archive_keys.h"
#include "engine/format/archive_file.h"
#include "engine/query_container.h"
#include "tests/app/fake_user_interface.h"

namespace {

constexpr char kPassword[] = "bench";
constexpr std::size_t kEntries = 100000;

// The window needs an application; without a display the offscreen platform draws.
QApplication& App() {
    static int argc = 1;
    static char name[] = "window_list_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

// An archive with `count` directory records and no data: opening reads the directory alone,
// as it does for an archive with data. Names spread over 1,000 folders, sizes and dates vary.
std::string MakeArchive(sc::Algorithm algorithm, std::size_t count) {
    const char* dir = std::getenv("SC_BENCH_DIR");
    const std::filesystem::path base =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    const std::string path = (base / ("window_list_bench_" + std::to_string(::getpid()) + "_" +
                                      std::to_string(sc::StoredValue(algorithm)) + ".ivc"))
                                 .string();
    std::filesystem::remove(path);
    sc::ScopedKeySlots keys;
    sc::ArchiveHeader header;
    header.algorithm = static_cast<std::uint16_t>(sc::StoredValue(algorithm));
    sc::fio::File file;
    if (sc::CreateArchiveFile(path, kPassword, header, keys.slots, file) != 0) return {};
    sc::Directory directory;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (std::size_t i = 0; i < count; ++i) {
        sc::DirectoryRecord record;
        record.name = "Project" + std::to_string(next() % 10) + "\\Folder" +
                      std::to_string(next() % 100) + "\\File" + std::to_string(next() % 1000000) +
                      "_" + std::to_string(i) + (i % 3 == 0 ? ".TXT" : ".dat");
        record.size = next() % 50000000u;
        record.dosDate = static_cast<std::uint16_t>(((20 + next() % 30) << 9) |
                                                    ((1 + next() % 12) << 5) | (1 + next() % 28));
        record.dosTime = static_cast<std::uint16_t>(((next() % 24) << 11) | ((next() % 60) << 5) |
                                                    (next() % 30));
        record.offset = sc::kDataStart;
        directory.emplace(record.name, record);
    }
    if (sc::WriteDirectory(file, directory, keys.slots.encrypt) != 0) return {};
    return path;
}

// Made at first use, removed when the program ends.
const std::string& Archive(sc::Algorithm algorithm) {
    struct Archives {
        std::string aes128 = MakeArchive(sc::Algorithm::kAes128, kEntries);
        std::string aes256 = MakeArchive(sc::Algorithm::kAes256, kEntries);
        ~Archives() {
            std::error_code ignored;
            std::filesystem::remove(aes128, ignored);
            std::filesystem::remove(aes256, ignored);
        }
    };
    static const Archives archives;
    return algorithm == sc::Algorithm::kAes128 ? archives.aes128 : archives.aes256;
}

sc::Algorithm AlgorithmOf(const benchmark::State& state) {
    return sc::AlgorithmFromStored(static_cast<int>(state.range(0))).value();
}

// What the engine alone does when an archive is opened from its password.
void BM_EngineOpen(benchmark::State& state) {
    const std::string& path = Archive(AlgorithmOf(state));
    if (path.empty()) {
        state.SkipWithError("creating the archive failed");
        return;
    }
    for (auto _ : state) {
        sc::ScopedKeySlots keys;
        sc::ContainerInfo info{};
        sc::ArchiveEntryMap entries;
        if (sc::QueryArchiveInfo(path, kPassword, keys.slots, info, &entries) != 0 ||
            entries.size() != kEntries) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// The window's open: the same engine call, then the document takes the entries, the model is
// rebuilt and the view lays out and paints its first screen (a usable list). range(1): 0 = the
// document copies the entries (ReplaceEntries from a kept map), 1 = they are moved into it (what
// the window does).
void BM_WindowOpen(benchmark::State& state) {
    const std::string& path = Archive(AlgorithmOf(state));
    const bool move = state.range(1) != 0;
    if (path.empty()) {
        state.SkipWithError("creating the archive failed");
        return;
    }
    App();
    sc::app::testing::FakeUserInterface ui;
    const sc::app::StringTable texts;
    sc::app::ArchiveDocument document(ui, texts);
    sc::qt::ArchiveListModel model(document, texts);
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(640, 480);
    view.show();
    for (auto _ : state) {
        sc::ScopedKeySlots keys;
        sc::ContainerInfo info{};
        sc::ArchiveEntryMap entries;
        if (sc::QueryArchiveInfo(path, kPassword, keys.slots, info, &entries) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        if (move) {
            document.Entries().swap(entries);
            document.UpdateChanged(false);
        } else {
            document.ReplaceEntries(entries);
        }
        model.Rebuild();
        view.repaint();
        if (model.rowCount() != static_cast<int>(kEntries)) {
            state.SkipWithError("the list is not complete");
            break;
        }
        // The entries of the previous iteration are released outside the measured time, as
        // the previous archive of a window is released before it opens the next one.
        state.PauseTiming();
        document.Entries().clear();
        model.Rebuild();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
    state.SetLabel(move ? "entries moved" : "entries copied");
}

// The model's share alone: rebuilding the rows of an open document and painting the first
// screen.
void BM_Rebuild(benchmark::State& state) {
    App();
    sc::app::testing::FakeUserInterface ui;
    const sc::app::StringTable texts;
    sc::app::ArchiveDocument document(ui, texts);
    {
        sc::ScopedKeySlots keys;
        sc::ContainerInfo info{};
        if (sc::QueryArchiveInfo(Archive(sc::Algorithm::kAes128), kPassword, keys.slots, info,
                                 &document.Entries()) != 0) {
            state.SkipWithError("open failed");
            return;
        }
    }
    sc::qt::ArchiveListModel model(document, texts);
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(640, 480);
    view.show();
    for (auto _ : state) {
        model.Rebuild();
        view.repaint();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}

// Sorting by a column: from map order (just after opening) to the column's order, with a view
// attached that keeps its selection and lays out again.
void BM_Sort(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    const auto order = state.range(1) == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    App();
    sc::app::testing::FakeUserInterface ui;
    const sc::app::StringTable texts;
    sc::app::ArchiveDocument document(ui, texts);
    {
        sc::ScopedKeySlots keys;
        sc::ContainerInfo info{};
        if (sc::QueryArchiveInfo(Archive(sc::Algorithm::kAes128), kPassword, keys.slots, info,
                                 &document.Entries()) != 0 ||
            document.Entries().size() != kEntries) {
            state.SkipWithError("opening the archive failed");
            return;
        }
    }
    sc::qt::ArchiveListModel model(document, texts);
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(640, 480);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();
        model.Rebuild();
        view.selectionModel()->select(model.index(10, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.repaint();
        state.ResumeTiming();
        model.sort(column, order);
        view.repaint();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
    static const char* names[] = {"file", "size", "date", "path"};
    state.SetLabel(std::string(names[column]) +
                   (order == Qt::AscendingOrder ? " ascending" : " descending"));
}

std::int64_t HeapInUse() {
    return static_cast<std::int64_t>(mallinfo2().uordblks);
}

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory of the list with 100,000 entries: the document's entries as the engine returns them,
// the model's rows on top, and the whole process with the view showing them.
void BM_Memory(benchmark::State& state) {
    App();
    sc::app::testing::FakeUserInterface ui;
    const sc::app::StringTable texts;
    for (auto _ : state) {
        state.PauseTiming();
        (void)Archive(sc::Algorithm::kAes128);
        ::malloc_trim(0);
        const std::int64_t start = HeapInUse();
        const std::int64_t residentAtStart = ResidentBytes();
        auto document = std::make_unique<sc::app::ArchiveDocument>(ui, texts);
        {
            sc::ScopedKeySlots keys;
            sc::ContainerInfo info{};
            sc::ArchiveEntryMap entries;
            if (sc::QueryArchiveInfo(Archive(sc::Algorithm::kAes128), kPassword, keys.slots, info,
                                     &entries) != 0) {
                state.SkipWithError("open failed");
                break;
            }
            document->ReplaceEntries(entries);
        }
        const std::int64_t withDocument = HeapInUse();
        auto model = std::make_unique<sc::qt::ArchiveListModel>(*document, texts);
        model->Rebuild();
        const std::int64_t withModel = HeapInUse();
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setModel(model.get());
        view.resize(640, 480);
        view.show();
        view.repaint();
        state.counters["document_MiB"] = static_cast<double>(withDocument - start) / (1 << 20);
        state.counters["model_MiB"] = static_cast<double>(withModel - withDocument) / (1 << 20);
        state.counters["model_bytes_per_row"] =
            static_cast<double>(withModel - withDocument) / kEntries;
        state.counters["process_RSS_MiB"] = static_cast<double>(ResidentBytes()) / (1 << 20);
        state.counters["process_RSS_before_MiB"] = static_cast<double>(residentAtStart) / (1 << 20);
        state.ResumeTiming();
    }
}

// First, while the process holds nothing of the other benchmarks.
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOpen)
    ->ArgName("alg")
    ->Arg(sc::StoredValue(sc::Algorithm::kAes128))
    ->Arg(sc::StoredValue(sc::Algorithm::kAes256))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowOpen)
    ->ArgNames({"alg", "moved"})
    ->ArgsProduct({{sc::StoredValue(sc::Algorithm::kAes128),
                    sc::StoredValue(sc::Algorithm::kAes256)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)
    ->ArgNames({"column", "descending"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
