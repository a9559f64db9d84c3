// A list and its hidden twin as one row-pair model: each
// row holds the texts the list shows and the twin's texts (the row's key
// among them), so a shown row and its twin row stand at the same position
// through every addition, removal and sort and cannot drift apart.
//
// Sorting is one stable QCollator comparison of a shown column's text (rows
// that compare equal keep their order), never by number. Once a list has
// been sorted it stays a sorted list: a row added later takes its place in
// that order, after the rows equal to it.
//
// PairListSort is the column-click rule of one list: the column clicked
// last and each column's direction. The twin of the system kept a
// direction of its own per column, but both always hold the same value
// (both start alike and a click stores one value in both), so one is kept.
//
// Callers: the address book's group dialog, the send program's send list,
// on the UI thread.
#pragma once

#include <QAbstractTableModel>

#include "zep/form/row_sort.h"
#include <QStringList>

#include <string>
#include <vector>

class QTreeView;

namespace zep::form {

struct PairRow {
  std::vector<std::string> shown;
  std::vector<std::string> twin;
};

class PairListModel : public SortedRowsModel {
  Q_OBJECT
 public:
  PairListModel(QStringList headers, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clear();
  // Adds a row pair at the end, or at its place when the list is sorted.
  void add(PairRow row);
  // Adds many rows as add() would, one after the other, in one step.
  void add_rows(std::vector<PairRow> rows);
  void remove(int index);
  // Replaces the row pair at `index` in place (a sorted list keeps the
  // position; the next sort places it).
  void set_row(int index, PairRow row);
  const PairRow& row(int index) const { return rows_[index]; }
  int size() const { return static_cast<int>(rows_.size()); }

  // Sorts by 1-based shown column `column` and keeps the list sorted that
  // way. The persistent indexes (the selection) move with their rows.
  void sort_by(int column, Qt::SortOrder order);
  bool sorted() const { return sorted_; }
  Qt::SortOrder order() const { return order_; }

 private:
  bool before(const PairRow& a, const PairRow& b) const;

  QStringList headers_;
  std::vector<PairRow> rows_;
  bool sorted_ = false;
  int sort_column_ = 1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
};

class PairListSort {
 public:
  explicit PairListSort(int columns);
  // The column click: a second click on the column clicked last reverses
  // its direction; another column sorts in the direction it had last (the
  // name column starts descending, the others ascending).
  void click(PairListModel& model, int column);

 private:
  int last_clicked_ = 0;
  std::vector<Qt::SortOrder> direction_;  // by 1-based column
};

// The 0-based positions of the selected rows in ascending order; none when
// the list is empty (GetSelectedItems).
std::vector<int> selected_rows(const QTreeView* list);
// Selects exactly that row and makes it current.
void select_row(QTreeView* list, int row);

}  // namespace zep::form
