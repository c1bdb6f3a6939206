#include "app/qt/archive_list_model.h"

#include <QFile>
#include <algorithm>
#include <numeric>

#include "app/core/entry_list_format.h"
#include "app/core/window_texts.h"

namespace sc::qt {

namespace {

using sc::app::kColumnDate;
using sc::app::kColumnFile;
using sc::app::kColumnPath;
using sc::app::kColumnSize;
using sc::app::kEntryColumnCount;

constexpr int kWidths[kEntryColumnCount] = {170, 70, 120, 180};
constexpr int kHeaders[kEntryColumnCount] = {61212, 61214, 61215, 61213};

enum IconIndex { kIconStored = 0, kIconNew = 1, kIconRemoved = 2 };
constexpr const char* kIconPaths[] = {":/icons/entry-stored.svg", ":/icons/entry-new.svg",
                                      ":/icons/entry-removed.svg"};

int IconOf(int status) {
    switch (status) {
        case sc::ENTRY_NEW:
        case sc::ENTRY_REPLACE:
            return kIconNew;
        case sc::ENTRY_REMOVED:
            return kIconRemoved;
        default:
            return kIconStored;
    }
}

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The date and the time as stored, in one number that orders like the column's sort text
// ("%04d%02d%02d%02d%02d%02d" of the fields): the fields are packed most significant first and
// each fits its two (four) digits.
std::uint32_t DateKey(const sc::ArchiveEntry& e) {
    return (static_cast<std::uint32_t>(e.dosDate) << 16) | e.dosTime;
}

}  // namespace

ArchiveListModel::ArchiveListModel(sc::app::ArchiveDocument& document,
                                   const sc::app::StringTable& texts, QObject* parent)
    : QAbstractTableModel(parent),
      document_(document),
      texts_(texts),
      separator_(sc::app::ThousandsSeparator()) {}

int ArchiveListModel::ColumnWidth(int column) {
    return column >= 0 && column < kEntryColumnCount ? kWidths[column] : 0;
}

int ArchiveListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ArchiveListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kEntryColumnCount;
}

QString ArchiveListModel::StatusText(int status) const {
    int id = sc::app::kTextEntryStored;
    if (status == sc::ENTRY_NEW) id = sc::app::kTextEntryNew;
    if (status == sc::ENTRY_REPLACE) id = sc::app::kTextEntryReplacing;
    if (status == sc::ENTRY_REMOVED) id = sc::app::kTextEntryRemoved;
    return FromUtf8(texts_.Text(id));
}

QIcon ArchiveListModel::StatusIcon(int status) const {
    const int i = IconOf(status);
    if (!icons_[i]) {
        const QString path = QString::fromLatin1(kIconPaths[i]);
        icons_[i] = QFile::exists(path) ? QIcon(path) : QIcon();
    }
    return *icons_[i];
}

QVariant ArchiveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
        index.row() >= static_cast<int>(rows_.size()) || index.column() < 0 ||
        index.column() >= kEntryColumnCount) {
        return {};
    }
    const auto& [name, entry] = *rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kColumnFile:
                    return FromUtf8(sc::app::SplitEntryName(name).file);
                case kColumnSize:
                    return FromUtf8(sc::app::ExactSize(entry.size, separator_));
                case kColumnDate:
                    return FromUtf8(sc::app::EntryDateText(entry.dosDate, entry.dosTime));
                default: {
                    // Archives store "\\" between folders; a Linux user reads paths with "/".
                    std::string folder = sc::app::SplitEntryName(name).folder;
                    std::replace(folder.begin(), folder.end(), '\\', '/');
                    return FromUtf8(folder);
                }
            }
        case Qt::DecorationRole: {
            if (column != kColumnFile) return {};
            const QIcon icon = StatusIcon(entry.status);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        // The icon's colour is never the only sign of the status.
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return column == kColumnFile ? QVariant(StatusText(entry.status)) : QVariant();
        case Qt::AccessibleTextRole:
            if (column != kColumnFile) return {};
            return QStringLiteral("%1 (%2)").arg(FromUtf8(sc::app::SplitEntryName(name).file),
                                                 StatusText(entry.status));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue((column == kColumnSize ? Qt::AlignRight : Qt::AlignLeft) |
                                       Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant ArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kEntryColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
        case Qt::DisplayRole:
            return FromUtf8(texts_.Text(kHeaders[section]));
        case Qt::InitialSortOrderRole:
            return QVariant::fromValue(Qt::AscendingOrder);
        default:
            return {};
    }
}

Qt::ItemFlags ArchiveListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ArchiveListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kEntryColumnCount) return;
    const std::size_t n = rows_.size();
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Positions of the rows in their new order; the records themselves never move.
    std::vector<std::size_t> positions(n);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    auto sortBy = [&](auto less) {
        if (order == Qt::AscendingOrder) {
            std::stable_sort(positions.begin(), positions.end(), less);
        } else {
            std::stable_sort(positions.begin(), positions.end(),
                             [&less](std::size_t a, std::size_t b) { return less(b, a); });
        }
    };
    if (column == kColumnFile || column == kColumnPath) {
        // Each name is folded once, not at every comparison.
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            sc::app::EntryNameParts parts = sc::app::SplitEntryName(rows_[i]->first);
            keys[i] = sc::app::FoldCase(column == kColumnFile ? parts.file : parts.folder);
        }
        sortBy([&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    } else if (column == kColumnSize) {
        sortBy([this](std::size_t a, std::size_t b) {
            return rows_[a]->second.size < rows_[b]->second.size;
        });
    } else {
        sortBy([this](std::size_t a, std::size_t b) {
            return DateKey(rows_[a]->second) < DateKey(rows_[b]->second);
        });
    }

    std::vector<Row> sorted(n);
    std::vector<int> newRowOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        sorted[i] = rows_[positions[i]];
        newRowOf[positions[i]] = static_cast<int>(i);
    }
    rows_.swap(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.append(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    }
    changePersistentIndexList(before, after);
    sortColumn_ = column;
    sortOrder_ = order;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT SortStateChanged(sortColumn_, sortOrder_);
}

void ArchiveListModel::HeaderClicked(int column) {
    if (column < 0 || column >= kEntryColumnCount) return;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (column == sortColumn_ && sortOrder_ == Qt::AscendingOrder) order = Qt::DescendingOrder;
    sort(column, order);
}

void ArchiveListModel::Rebuild() {
    beginResetModel();
    const sc::ArchiveEntryMap& entries = document_.Entries();
    rows_.clear();
    rows_.shrink_to_fit();
    rows_.reserve(entries.size());
    for (const auto& element : entries) rows_.push_back(&element);
    sortColumn_ = 0;
    sortOrder_ = Qt::AscendingOrder;
    endResetModel();
    Q_EMIT SortStateChanged(sortColumn_, sortOrder_);
}

std::string ArchiveListModel::EntryName(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<std::size_t>(row)]->first;
}

const sc::ArchiveEntry* ArchiveListModel::Entry(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)]->second;
}

int ArchiveListModel::RowOf(std::string_view entryName) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (sc::CompareEntryNames(rows_[i]->first, entryName) == 0) return static_cast<int>(i);
    }
    return -1;
}

void ArchiveListModel::RefreshRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    Q_EMIT dataChanged(index(row, 0), index(row, kEntryColumnCount - 1));
}

void ArchiveListModel::RemoveRowOnly(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

}  // namespace sc::qt
