// The row-pair model of one journal list (see row_model.h).
#include "zep/journal/row_model.h"

namespace zep::journal {

// Holds the rows of one journal list as text cells and serves them to Qt views. The list kind
// fixes the column layout at construction, and every row is brought to that width when it is
// added. Captions exist twice: plain, and as displayed with a possible sort mark, so a mark can be
// taken off again. Qt's methods count columns from 0, the caption methods from 1. Changes to the
// rows are wrapped in the notices that attached views depend on.
TwinColumns TwinColumns::of(int kind) {
  // The positions count from 0 and -1 marks a column this list lacks. With 7 shown columns, 0 to 6
  // are shown and record_id at 7 is the first beyond them.
  if (kind == kReceiveList)
    return {.shown = 7, .total = 11, .pages = 3, .broadcast = -1, .record_id = 7, .job_file = 8,
            .section = 9, .date_key = 10, .queued = -1};
  return {.shown = 10, .total = 16, .pages = 3, .broadcast = 10, .record_id = 11, .job_file = 12,
          .section = 13, .date_key = 14, .queued = 15};
}

// An entry's place is its column index in the model, so each table needs as many entries as
// TwinColumns::of gives in total: 16 for sending, 11 for receiving. Empty keys stand for columns
// without a caption.
const std::vector<ColumnKeys>& column_keys(int kind) {
  static const std::vector<ColumnKeys> send = {
      {"ColumnHeaders1", "ColumnSize1"},   {"ColumnHeaders2", "ColumnSize2"},
      {"ColumnHeaders4", "ColumnSize4"},   {"ColumnHeaders6", "ColumnSize6"},
      {"ColumnHeaders14", "ColumnSize14"}, {"ColumnHeaders8", "ColumnSize8"},
      {"ColumnHeaders11", "ColumnSize11"}, {"ColumnHeaders12", "ColumnSize12"},
      {"ColumnHeaders15", "ColumnSize15"}, {"ColumnHeaders16", "ColumnSize16"},
      {"ColumnHeaders13", "ColumnSize13"}, {"ColumnHeaders0", "ColumnSize0"},
      {"ColumnHeaders7", "ColumnSize7"},   {"", ""},
      {"", ""},                            {"", ""}};
  static const std::vector<ColumnKeys> receive = {
      {"ColumnHeaders1", "ColumnSize1"},   {"ColumnHeaders2", "ColumnSize2"},
      {"ColumnHeaders5", "ColumnSize5"},   {"ColumnHeaders6", "ColumnSize6"},
      {"ColumnHeaders17", "ColumnSize17"}, {"ColumnHeaders15", "ColumnSize15"},
      {"ColumnHeaders16", "ColumnSize16"}, {"ColumnHeaders7", "ColumnSize7"},
      {"ColumnHeaders0", "ColumnSize0"},   {"", ""},
      {"", ""}};
  return kind == kReceiveList ? receive : send;
}

JournalRowModel::JournalRowModel(int kind, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind), columns_(TwinColumns::of(kind)) {
  // Sized at once, so that header calls are valid before set_captions has run.
  plain_.resize(columns_.total);
  headers_.resize(columns_.total);
}

int JournalRowModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : size();
}

int JournalRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_.total;
}

QVariant JournalRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // The row and column are not checked against the sizes; the index must be a current one of this
  // model.
  return QString::fromStdString(rows_[index.row()][index.column()]);
}

QVariant JournalRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columns_.total)
    return {};
  return QString::fromStdString(headers_[section]);
}

bool JournalRowModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columns_.total)
    return false;
  // plain_ stays untouched, which is how the sorter gets back to the unmarked caption.
  headers_[section] = value.toString().toStdString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void JournalRowModel::set_captions(LoadCache& labels) {
  const auto& keys = column_keys(kind_);
  for (int c = 0; c < columns_.total; ++c) {
    plain_[c] = *keys[c].caption ? labels.label(keys[c].caption) : std::string();
    // This also removes a sort mark, so the mark has to be set again afterwards.
    headers_[c] = plain_[c];
  }
  emit headerDataChanged(Qt::Horizontal, 0, columns_.total - 1);
}

std::string JournalRowModel::plain_caption(int column) const {
  return column >= 1 && column <= columns_.total ? plain_[column - 1] : std::string();
}

std::string JournalRowModel::header_text(int column) const {
  return column >= 1 && column <= columns_.total ? headers_[column - 1] : std::string();
}

void JournalRowModel::set_header_text(int column, const std::string& text) {
  // Column 0 becomes section -1, which setHeaderData refuses.
  setHeaderData(column - 1, Qt::Horizontal, QString::fromStdString(text), Qt::DisplayRole);
}

void JournalRowModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void JournalRowModel::append(Row row) {
  // Short rows are padded with empty cells and long ones cut, so that data can index every column.
  row.resize(columns_.total);
  const int at = size();
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void JournalRowModel::append_rows(std::vector<Row> rows) {
  // An empty batch would announce a range that ends before it starts. With 5 rows present, 3 new
  // ones announce 5 to 7.
  if (rows.empty()) return;
  const int at = size();
  beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
  for (Row& row : rows) {
    row.resize(columns_.total);
    rows_.push_back(std::move(row));
  }
  endInsertRows();
}

// order[i] is the old row that moves to place i. It must name every row exactly once: a missing
// row would be lost, and a repeated one would be taken after its cells had moved away. Rebuilt
// resets the views, while Kept carries their persistent indexes along.
void JournalRowModel::reorder(const std::vector<int>& order, Reorder how) {
  std::vector<Row> sorted;
  sorted.reserve(order.size());
  for (int old : order) sorted.push_back(std::move(rows_[old]));
  if (how == Reorder::Rebuilt) {
    beginResetModel();
    rows_ = std::move(sorted);
    endResetModel();
    return;
  }
  emit layoutAboutToBeChanged();
  std::vector<int> new_of_old(order.size());
  // The inverse of order, from old row to new place: {2, 0, 1} gives {1, 2, 0}.
  for (std::size_t i = 0; i < order.size(); ++i) new_of_old[order[i]] = static_cast<int>(i);
  // Fetched after layoutAboutToBeChanged, because a selection model may create its persistent
  // indexes in answer to that signal.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  for (const QModelIndex& index : before)
    after.push_back(this->index(new_of_old[index.row()], index.column()));
  rows_ = std::move(sorted);
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

}  // namespace zep::journal
