// The engine's key slots are a member named `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS

#include "app/qt/archive_list_model.h"

#include <locale.h>
#include <stdlib.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/entry_list_format.h"
#include "tests/app/fake_user_interface.h"

namespace {

using sc::ArchiveEntry;
using sc::app::ArchiveDocument;
using sc::app::StringTable;
using sc::app::testing::FakeUserInterface;
using sc::qt::ArchiveListModel;

const QString kGermanModule =
    QStringLiteral(SC_TEST_DATA) + QStringLiteral("/../../resources/sealcase0407.lng");

std::uint16_t DosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
std::uint16_t DosTime(int hour, int minute, int seconds) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (seconds / 2));
}

struct Fixture {
    const char* name;  // stored form
    int status;
    std::uint64_t size;
    std::uint16_t date;
    std::uint16_t time;
};

// Names that sort differently by file name, folder, letter case and byte value; two entries
// tie on every column but the path, two on size and date.
const Fixture kEntries[] = {
    {"readme.TXT", sc::ENTRY_STORED, 1234567, DosDate(2026, 12, 13), DosTime(17, 39, 14)},
    {"docs\\Zeta.pdf", sc::ENTRY_NEW, 0, DosDate(2020, 1, 1), DosTime(0, 0, 0)},
    {"docs\\alpha.doc", sc::ENTRY_REMOVED, 999, DosDate(2026, 12, 13), DosTime(17, 39, 12)},
    {"Music\\b\\song.mp3", sc::ENTRY_REPLACE, 5000000000ULL, DosDate(1999, 6, 30),
     DosTime(8, 5, 0)},
    {"caf\xE9\\\xC9t\xE9.txt", sc::ENTRY_STORED, 1, DosDate(2026, 12, 13), DosTime(17, 39, 12)},
    {"zzz\\Alpha.DOC", sc::ENTRY_STORED, 999, DosDate(2026, 12, 13), DosTime(17, 39, 12)},
    {"_underscore", sc::ENTRY_STORED, 1ULL << 63, DosDate(2107, 12, 31), DosTime(23, 59, 58)},
};

class ArchiveListModelTest : public QObject {
    Q_OBJECT

  private:
    FakeUserInterface ui_;
    StringTable texts_;
    std::unique_ptr<ArchiveDocument> document_;
    std::unique_ptr<ArchiveListModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;

    QString Cell(int row, int column, int role = Qt::DisplayRole) const {
        return model_->index(row, column).data(role).toString();
    }
    // Names of the rows, top to bottom.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int r = 0; r < model_->rowCount(); ++r) names.push_back(model_->EntryName(r));
        return names;
    }
    std::vector<std::string> MapOrder() const {
        std::vector<std::string> names;
        for (const auto& [name, entry] : document_->Entries()) names.push_back(name);
        return names;
    }
    int MapPosition(const std::string& name) const {
        int i = 0;
        for (const auto& [key, entry] : document_->Entries()) {
            if (key == name) return i;
            ++i;
        }
        return -1;
    }

  private Q_SLOTS:
    void init() {
        document_ = std::make_unique<ArchiveDocument>(ui_, texts_);
        for (const Fixture& f : kEntries) {
            ArchiveEntry& e = document_->Entries()[f.name];
            e.status = f.status;
            e.size = f.size;
            e.dosDate = f.date;
            e.dosTime = f.time;
        }
        model_ = std::make_unique<ArchiveListModel>(*document_, texts_);
        // Checks every signal and answer of the model against Qt's rules while the test runs.
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model_.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model_->Rebuild();
    }
    void cleanup() {
        tester_.reset();
        model_.reset();
        document_.reset();
    }

    void rowsFollowTheMapAfterRebuild() {
        QCOMPARE(model_->rowCount(), static_cast<int>(std::size(kEntries)));
        QCOMPARE(model_->columnCount(), 4);
        QVERIFY(Names() == MapOrder());
        QCOMPARE(model_->rowCount(model_->index(0, 0)), 0);
    }

    void displayTextPerColumn() {
        const bool us = sc::app::ThousandsSeparator() == ",";
        const int row = model_->RowOf("readme.TXT");
        QVERIFY(row >= 0);
        QCOMPARE(Cell(row, 0), QStringLiteral("readme.TXT"));
        QCOMPARE(Cell(row, 1), us ? QStringLiteral("1,234,567") : QStringLiteral("1234567"));
        QCOMPARE(Cell(row, 2), us ? QStringLiteral("12/13/2026 05:39:14 PM")
                                  : QStringLiteral("12/13/26 17:39:14"));
        QCOMPARE(Cell(row, 3), QString());

        const int song = model_->RowOf("Music\\b\\song.mp3");
        QCOMPARE(Cell(song, 0), QStringLiteral("song.mp3"));
        QCOMPARE(Cell(song, 3), QStringLiteral("Music/b"));  // shown with "/"
        QCOMPARE(Cell(song, 1),
                 us ? QStringLiteral("5,000,000,000") : QStringLiteral("5000000000"));

        // Windows-1252 names are shown as the characters they stand for.
        const int cafe = model_->RowOf("caf\xE9\\\xC9t\xE9.txt");
        QCOMPARE(Cell(cafe, 0), QStringLiteral("\u00C9t\u00E9.txt"));
        QCOMPARE(Cell(cafe, 3), QStringLiteral("caf\u00E9"));

        for (int c = 0; c < 4; ++c) {
            const auto alignment = model_->index(row, c).data(Qt::TextAlignmentRole).toInt();
            QCOMPARE(alignment & Qt::AlignHorizontal_Mask,
                     c == 1 ? int(Qt::AlignRight) : int(Qt::AlignLeft));
        }
        QVERIFY(!model_->index(row, 4).data().isValid());
        QVERIFY(!model_->index(-1, 0).data().isValid());
    }

    void statusIconTooltipAndAccessibleText() {
        struct Case {
            const char* name;
            const char* word;
            const char* icon;
        };
        const Case cases[] = {
            {"readme.TXT", "Stored", ":/icons/entry-stored.svg"},
            {"docs\\Zeta.pdf", "New", ":/icons/entry-new.svg"},
            {"docs\\alpha.doc", "To be removed", ":/icons/entry-removed.svg"},
            {"Music\\b\\song.mp3", "New, replaces the stored file", ":/icons/entry-new.svg"},
        };
        for (const Case& c : cases) {
            const int row = model_->RowOf(c.name);
            const QString word = QString::fromUtf8(c.word);
            QCOMPARE(Cell(row, 0, Qt::ToolTipRole), word);
            QCOMPARE(Cell(row, 0, Qt::AccessibleDescriptionRole), word);
            QCOMPARE(Cell(row, 0, Qt::AccessibleTextRole),
                     Cell(row, 0) + QStringLiteral(" (") + word + QStringLiteral(")"));
            // The picture when the program carries it, else none.
            const QVariant decoration = model_->index(row, 0).data(Qt::DecorationRole);
            QCOMPARE(decoration.isValid(), QFile::exists(QString::fromLatin1(c.icon)));
            if (decoration.isValid()) QVERIFY(!decoration.value<QIcon>().isNull());
            for (int column = 1; column < 4; ++column) {
                QVERIFY(!model_->index(row, column).data(Qt::DecorationRole).isValid());
                QVERIFY(!model_->index(row, column).data(Qt::ToolTipRole).isValid());
            }
        }
    }

    void headersWidthsAndGerman() {
        const char* english[] = {"File", "Size", "Date", "Path"};
        const char* german[] = {"Datei", "Gr\u00F6\u00DFe", "Datum", "Pfad"};
        const int widths[] = {170, 70, 120, 180};
        StringTable germanTexts;
        QVERIFY(germanTexts.LoadModule(kGermanModule.toStdString()));
        ArchiveListModel germanModel(*document_, germanTexts);
        germanModel.Rebuild();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(model_->headerData(c, Qt::Horizontal).toString(),
                     QString::fromUtf8(english[c]));
            QCOMPARE(germanModel.headerData(c, Qt::Horizontal).toString(),
                     QString::fromUtf8(german[c]));
            QCOMPARE(model_->headerData(c, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
                     int(Qt::AscendingOrder));
            QCOMPARE(ArchiveListModel::ColumnWidth(c), widths[c]);
        }
        QCOMPARE(ArchiveListModel::ColumnWidth(4), 0);
        QCOMPARE(ArchiveListModel::ColumnWidth(-1), 0);
        const int row = germanModel.RowOf("docs\\alpha.doc");
        QCOMPARE(germanModel.index(row, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Wird entfernt"));
    }

    // Every column both ways: neighbours in order by the column's comparison, equal rows in
    // the order they had before (here: map order).
    void sortEachColumnBothWays() {
        QSignalSpy state(model_.get(), &ArchiveListModel::SortStateChanged);
        for (int column = 0; column < 4; ++column) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                model_->Rebuild();
                state.clear();
                model_->sort(column, order);
                QCOMPARE(model_->SortColumn(), column);
                QCOMPARE(model_->SortOrder(), order);
                QCOMPARE(state.count(), 1);
                QCOMPARE(state.at(0).at(0).toInt(), column);
                QCOMPARE(state.at(0).at(1).value<Qt::SortOrder>(), order);
                QCOMPARE(model_->rowCount(), static_cast<int>(std::size(kEntries)));
                const auto& entries = document_->Entries();
                for (int r = 0; r + 1 < model_->rowCount(); ++r) {
                    const auto a = entries.find(model_->EntryName(r));
                    const auto b = entries.find(model_->EntryName(r + 1));
                    int cmp = sc::app::CompareEntryColumn(column, *a, *b);
                    if (order == Qt::DescendingOrder) cmp = -cmp;
                    QVERIFY2(cmp <= 0,
                             qPrintable(QStringLiteral("column %1 row %2").arg(column).arg(r)));
                    if (cmp == 0) QVERIFY(MapPosition(a->first) < MapPosition(b->first));
                }
            }
        }
    }

    void sortOrdersSpelledOut() {
        model_->sort(0, Qt::AscendingOrder);
        // "_" before letters (folded to lower case), Alpha.DOC ties alpha.doc, É like é.
        const std::vector<std::string> byFile = {
            "_underscore",        "docs\\alpha.doc", "zzz\\Alpha.DOC",        "readme.TXT",
            "Music\\b\\song.mp3", "docs\\Zeta.pdf",  "caf\xE9\\\xC9t\xE9.txt"};
        QVERIFY(Names() == byFile);
        model_->sort(1, Qt::DescendingOrder);
        const std::vector<std::string> bySizeDown = {
            "_underscore",    "Music\\b\\song.mp3",     "readme.TXT",    "docs\\alpha.doc",
            "zzz\\Alpha.DOC", "caf\xE9\\\xC9t\xE9.txt", "docs\\Zeta.pdf"};
        QVERIFY(Names() == bySizeDown);
        model_->sort(2, Qt::AscendingOrder);
        QCOMPARE(model_->EntryName(0), std::string("Music\\b\\song.mp3"));
        QCOMPARE(model_->EntryName(1), std::string("docs\\Zeta.pdf"));
        QCOMPARE(model_->EntryName(5), std::string("readme.TXT"));
        QCOMPARE(model_->EntryName(6), std::string("_underscore"));
        model_->sort(3, Qt::AscendingOrder);
        // Folders: "" "" "caf\xE9" "docs" "docs" "Music\\b" "zzz"; equal ones keep the date
        // order of the previous sort.
        const std::vector<std::string> byPath = {
            "readme.TXT",      "_underscore",        "caf\xE9\\\xC9t\xE9.txt", "docs\\Zeta.pdf",
            "docs\\alpha.doc", "Music\\b\\song.mp3", "zzz\\Alpha.DOC"};
        QVERIFY(Names() == byPath);
    }

    void headerClicksToggleOrSwitchToAscending() {
        model_->HeaderClicked(1);
        QCOMPARE(model_->SortColumn(), 1);
        QCOMPARE(model_->SortOrder(), Qt::AscendingOrder);
        model_->HeaderClicked(1);
        QCOMPARE(model_->SortOrder(), Qt::DescendingOrder);
        QCOMPARE(model_->EntryName(0), std::string("_underscore"));
        model_->HeaderClicked(2);
        QCOMPARE(model_->SortColumn(), 2);
        QCOMPARE(model_->SortOrder(), Qt::AscendingOrder);
        QCOMPARE(model_->EntryName(0), std::string("Music\\b\\song.mp3"));
        model_->HeaderClicked(2);
        model_->HeaderClicked(2);
        QCOMPARE(model_->SortOrder(), Qt::AscendingOrder);
        // After a rebuild the first click on column 0 toggles its ascending state.
        model_->Rebuild();
        model_->HeaderClicked(0);
        QCOMPARE(model_->SortOrder(), Qt::DescendingOrder);
        QCOMPARE(model_->EntryName(0), std::string("caf\xE9\\\xC9t\xE9.txt"));
        // Out of range: nothing changes.
        const std::vector<std::string> before = Names();
        model_->HeaderClicked(4);
        model_->sort(-1);
        QVERIFY(Names() == before);
        QCOMPARE(model_->SortColumn(), 0);
    }

    void selectionFollowsItsRowsThroughASort() {
        QItemSelectionModel selection(model_.get());
        const int readme = model_->RowOf("readme.TXT");
        const int zeta = model_->RowOf("docs\\Zeta.pdf");
        selection.select(model_->index(readme, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.select(model_->index(zeta, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QPersistentModelIndex cell(model_->index(readme, 2));
        model_->sort(1, Qt::AscendingOrder);
        QCOMPARE(model_->EntryName(cell.row()), std::string("readme.TXT"));
        QCOMPARE(cell.column(), 2);
        std::vector<std::string> selected;
        for (const QModelIndex& i : selection.selectedRows()) {
            selected.push_back(model_->EntryName(i.row()));
        }
        std::sort(selected.begin(), selected.end());
        QVERIFY((selected == std::vector<std::string>{"docs\\Zeta.pdf", "readme.TXT"}));
    }

    void rebuildReadsTheDocumentAndResetsTheSort() {
        model_->sort(1, Qt::DescendingOrder);
        QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
        QSignalSpy state(model_.get(), &ArchiveListModel::SortStateChanged);
        document_->Entries().erase("readme.TXT");
        ArchiveEntry& added = document_->Entries()["added\\New.bin"];
        added.status = sc::ENTRY_NEW;
        added.size = 42;
        model_->Rebuild();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toInt(), 0);
        QCOMPARE(state.at(0).at(1).value<Qt::SortOrder>(), Qt::AscendingOrder);
        QCOMPARE(model_->SortColumn(), 0);
        QCOMPARE(model_->SortOrder(), Qt::AscendingOrder);
        QVERIFY(Names() == MapOrder());
        QCOMPARE(model_->RowOf("readme.TXT"), -1);
        QCOMPARE(Cell(model_->RowOf("added\\new.bin"), 0), QStringLiteral("New.bin"));

        document_->Entries().clear();
        model_->Rebuild();
        QCOMPARE(model_->rowCount(), 0);
        model_->sort(2, Qt::DescendingOrder);
        QCOMPARE(model_->SortColumn(), 2);
    }

    void removeAndRefreshRows() {
        model_->sort(1, Qt::AscendingOrder);
        const std::vector<std::string> before = Names();
        QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);

        // A new entry: the document loses it, the list loses its row and nothing else.
        const int row = model_->RowOf("docs\\Zeta.pdf");
        QCOMPARE(row, 0);
        model_->RemoveRowOnly(row);
        document_->Entries().erase("docs\\Zeta.pdf");
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), row);
        QCOMPARE(removed.at(0).at(2).toInt(), row);
        std::vector<std::string> expected = before;
        expected.erase(expected.begin() + row);
        QVERIFY(Names() == expected);
        QCOMPARE(model_->SortColumn(), 1);

        // A stored entry toggled to removed: the row stays and shows its new status.
        const int readme = model_->RowOf("readme.txt");
        document_->Entries().find("readme.TXT")->second.status = sc::ENTRY_REMOVED;
        model_->RefreshRow(readme);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model_->index(readme, 0));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model_->index(readme, 3));
        QCOMPARE(Cell(readme, 0, Qt::ToolTipRole), QStringLiteral("To be removed"));
        QCOMPARE(model_->Entry(readme)->status, int(sc::ENTRY_REMOVED));

        // Rows that do not exist: no signal, nothing removed.
        for (int bad : {-1, model_->rowCount()}) {
            model_->RemoveRowOnly(bad);
            model_->RefreshRow(bad);
            QCOMPARE(model_->EntryName(bad), std::string());
            QVERIFY(model_->Entry(bad) == nullptr);
        }
        QCOMPARE(removed.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model_->rowCount(), static_cast<int>(std::size(kEntries)) - 1);
        QCOMPARE(model_->RowOf("no such entry"), -1);
    }
};

}  // namespace

// The list's forms follow the environment's locale: a fixed one makes the texts predictable
// (en_US when it is installed, see scripts/deps.sh).
int main(int argc, char** argv) {
    const locale_t us = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t{});
    setenv("LC_ALL", us != locale_t{} ? "en_US.UTF-8" : "C.UTF-8", 1);
    if (us != locale_t{}) freelocale(us);
    QApplication app(argc, argv);
    ArchiveListModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "archive_list_model_test.moc"
