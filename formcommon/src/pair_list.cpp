// Row-pair lists (see pair_list.h).
#include "zep/form/pair_list.h"

#include "zep/form/list_controls.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <iterator>

namespace zep::form {

PairListModel::PairListModel(QStringList headers, QObject* parent)
    : SortedRowsModel(parent), headers_(std::move(headers)) {}

// The list is flat: a valid parent is a row, and rows have no children.
int PairListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int PairListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant PairListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const std::vector<std::string>& shown = rows_[index.row()].shown;
  // A row may carry fewer texts than there are headers; the columns it lacks show as empty.
  if (index.column() >= static_cast<int>(shown.size())) return QString();
  return QString::fromStdString(shown[index.column()]);
}

QVariant PairListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= headers_.size())
    return {};
  return headers_[section];
}

// The sort setting survives, so rows added afterwards still go to their sorted places.
void PairListModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// Strict in both directions: equal texts give false either way round, as the binary search in
// add() needs. Columns count from 1, and a text the row lacks compares as empty.
bool PairListModel::before(const PairRow& a, const PairRow& b) const {
  const auto text = [this](const PairRow& r) {
    const std::size_t c = static_cast<std::size_t>(sort_column_ - 1);
    return c < r.shown.size() ? QString::fromStdString(r.shown[c]) : QString();
  };
  const int compared = collated_compare(text(a), text(b));
  return order_ == Qt::AscendingOrder ? compared < 0 : compared > 0;
}

// Unsorted, the row goes to the end. Sorted, it goes after the rows equal to it: adding "b" to a,
// b, b, c in ascending order puts it at index 3. The binary search relies on the rows already
// being in the current order.
void PairListModel::add(PairRow row) {
  auto place = rows_.end();
  if (sorted_)
    place = std::upper_bound(rows_.begin(), rows_.end(), row,
                             [this](const PairRow& a, const PairRow& b) { return before(a, b); });
  const int at = static_cast<int>(place - rows_.begin());
  beginInsertRows({}, at, at);
  rows_.insert(place, std::move(row));
  endInsertRows();
}

void PairListModel::add_rows(std::vector<PairRow> rows) {
  // An empty batch would announce a range that ends before it begins, which Qt does not accept.
  if (rows.empty()) return;
  const int first = size();
  // The last row is inclusive: two rows added to a list of three are announced as 3 to 4.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  endInsertRows();
  // A stable sort of the whole list puts each new row after the rows equal
  // to it, as one add() after the other would.
  if (sorted_) sort_by(sort_column_, order_);
}

// The index counts from 0 and is not checked, so it must name an existing row.
void PairListModel::remove(int index) {
  beginRemoveRows({}, index, index);
  rows_.erase(rows_.begin() + index);
  endRemoveRows();
}

// Replaces the row where it stands, even if its new text would sort elsewhere; a later sort_by()
// moves it.
void PairListModel::set_row(int index, PairRow row) {
  rows_[static_cast<std::size_t>(index)] = std::move(row);
  emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

// Also remembers the column and direction, which add() and add_rows() follow from then on. The
// texts are gathered once, one per row and in row order, so that the positions in the computed
// order are row indexes.
void PairListModel::sort_by(int column, Qt::SortOrder order) {
  sorted_ = true;
  sort_column_ = column;
  order_ = order;
  const std::size_t c = static_cast<std::size_t>(column - 1);
  std::vector<QString> texts;
  texts.reserve(rows_.size());
  for (const PairRow& r : rows_)
    texts.push_back(c < r.shown.size() ? QString::fromStdString(r.shown[c]) : QString());
  reorder(rows_, collated_order(texts, order == Qt::DescendingOrder));
}

// Columns count from 1, so slot 0 is spare and a column number indexes the list directly. At least
// one column is needed, because slot 1 is written.
PairListSort::PairListSort(int columns)
    : direction_(static_cast<std::size_t>(columns) + 1, Qt::AscendingOrder) {
  direction_[1] = Qt::DescendingOrder;
}

// Only a repeated click on the same column turns its direction; coming back from another column
// keeps the one it had. With column 2 ascending and not clicked last, the clicks 2, 2, 3, 2 sort
// it ascending, then descending, then column 3, then column 2 descending again.
void PairListSort::click(PairListModel& model, int column) {
  Qt::SortOrder& direction = direction_[static_cast<std::size_t>(column)];
  if (column == last_clicked_)
    direction = direction == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
  model.sort_by(column, direction);
  last_clicked_ = column;
}

// Gives 0-based rows in ascending order, and an empty list when nothing is selected.
std::vector<int> selected_rows(const QTreeView* list) {
  std::vector<int> rows;
  GetSelectedItems(list, rows);
  for (int& row : rows) --row;  // GetSelectedItems counts from 1
  return rows;
}

void select_row(QTreeView* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  // The whole row is selected, not just one cell, because selected_rows() finds only rows selected
  // in full.
  list->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace zep::form
