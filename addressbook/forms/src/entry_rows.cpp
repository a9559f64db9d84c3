// The entry list's row-pair model and the shared sort state (see
// entry_rows.h).
#include "zep/brennow/entry_rows.h"


#include <algorithm>
#include <charconv>

namespace zep::brennow {

// Holds the listed entries as rows of text cells, the id among them, and remembers the sort
// direction of each column. Loads append rows here; a header click first asks ListSortState for a
// direction, then passes it to sort_rows. The sort state counts columns from 1, the model from 0.
EntryRowModel::EntryRowModel(QObject* parent)
    : form::SortedRowsModel(parent), shown_captions_(kTwinColumns), twin_captions_(kTwinColumns) {}

int EntryRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int EntryRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kTwinColumns;
}

QVariant EntryRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(rows_[index.row()][index.column()]);
}

QVariant EntryRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kTwinColumns)
    return {};
  return QString::fromStdString(shown_captions_[section]);
}

void EntryRowModel::set_captions(std::vector<std::string> shown, std::vector<std::string> twin) {
  // Padding to kTwinColumns lets headerData index every section it accepts.
  shown.resize(kTwinColumns);
  twin.resize(kTwinColumns);
  shown_captions_ = std::move(shown);
  twin_captions_ = std::move(twin);
  emit headerDataChanged(Qt::Horizontal, 0, kTwinColumns - 1);
}

void EntryRowModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void EntryRowModel::append_rows(std::vector<EntryRow> rows) {
  // An empty batch would announce a last row before the first; three rows added to five announce 5
  // to 7.
  if (rows.empty()) return;
  const int at = size();
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (EntryRow& row : rows) {
    row.resize(kTwinColumns);
    rows_.push_back(std::move(row));
  }
  endInsertRows();
}

int32_t EntryRowModel::entry_id(int row) const {
  const std::string& text = rows_[row][kEntryIdColumn];
  // Stays 0 when the cell is empty, as for a Null tourokuid, or its number overflows.
  int32_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

void EntryRowModel::sort_rows(int column, bool descending) {
  if (column < 0 || column >= kTwinColumns || rows_.size() < 2) return;
  std::vector<QString> texts(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) texts[i] = QString::fromStdString(rows_[i][column]);
  reorder(rows_, form::collated_order(texts, descending));
}

// One slot more than columns, so that column numbers from 1 index directly.
ListSortState::ListSortState(int columns) : order_(columns + 1, {kSortAscending, kSortAscending}) {
  order_[1] = {kSortDescending, kSortDescending};
}

int ListSortState::SetListViewSort(int column, int list) {
  if (column < 1 || column >= static_cast<int>(order_.size()) || list < 0 || list > 1)
    return kSortAscending;
  int& remembered = order_[column][list];
  // A repeated column flips its direction; another returns the one it remembers.
  if (column == sort_column_)
    remembered = remembered == kSortDescending ? kSortAscending : kSortDescending;
  // Only list 1 moves the sorted column, so calling list 0 first makes both flip alike.
  if (list == 1) {
    sort_column_ = column;
    sorted_order_ = remembered;
  }
  return remembered;
}

}  // namespace zep::brennow
