#pragma once
// The window's file list as a table model over the archive document's entries: four columns
// (File, Size, Date, Path), a status icon with a tooltip and accessible text per row, and the
// list's sort state.
//
// A row is a pointer to an element of the document's entry map, nothing more: formatting
// happens when a view asks for a cell, and sorting reorders the pointers. The pointers stay
// valid while entries are only changed in place (Remove toggling) or erased row by row
// (RemoveRowOnly first); whenever the document's entries change as a whole (open, save, merge,
// reset) the owner calls Rebuild before control returns to the event loop. The model lives on
// the GUI thread, like the document it reads.
//
// Sorting follows the list's own rules, not QHeaderView's: a view connects its header's
// sectionClicked to HeaderClicked, shows the indicator from SortStateChanged, and does not
// turn on setSortingEnabled (which would sort the rows that Rebuild leaves in map order).
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/archive_document.h"
#include "app/core/string_table.h"
#include "engine/archive_entry.h"

namespace sc::qt {

class ArchiveListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The model starts empty; Rebuild fills it.
    ArchiveListModel(sc::app::ArchiveDocument& document, const sc::app::StringTable& texts,
                     QObject* parent = nullptr);

    // Initial width of a column in pixels (170, 70, 120, 180); 0 for an unknown column.
    [[nodiscard]] static int ColumnWidth(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts the rows by the column's comparison (equal rows keep their order) and makes it the
    // sort state. Selections and other persistent indexes follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A click on a column's header: a different column sorts ascending, the same column
    // toggles the order.
    void HeaderClicked(int column);

    // All entries of the document in map order; the sort state returns to column 0 ascending.
    void Rebuild();
    // The row's name in the archive: the document's key (stored form, see engine/entry_name.h).
    // Empty for a row that does not exist.
    [[nodiscard]] std::string EntryName(int row) const;
    // The row's record in the document; null for a row that does not exist.
    [[nodiscard]] const sc::ArchiveEntry* Entry(int row) const;
    // The row of an entry (names compared as the document compares them); -1 when it has none.
    [[nodiscard]] int RowOf(std::string_view entryName) const;
    // The row's entry changed in place (its status): views redraw the row.
    void RefreshRow(int row);
    // Deletes the row and leaves the document alone (its entry is gone or about to go).
    void RemoveRowOnly(int row);

    [[nodiscard]] int SortColumn() const { return sortColumn_; }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return sortOrder_; }

  Q_SIGNALS:
    // The header's sort indicator: after every sort and every Rebuild.
    void SortStateChanged(int column, Qt::SortOrder order);

  private:
    using Row = const sc::ArchiveEntryMap::value_type*;

    [[nodiscard]] QString StatusText(int status) const;
    [[nodiscard]] QIcon StatusIcon(int status) const;

    sc::app::ArchiveDocument& document_;
    const sc::app::StringTable& texts_;
    // Read once, like the date's locale: the list never mixes two forms.
    std::string separator_;
    std::vector<Row> rows_;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // stored, new, removed; loaded at first use (null when the picture is missing).
    mutable std::array<std::optional<QIcon>, 3> icons_;
};

}  // namespace sc::qt
