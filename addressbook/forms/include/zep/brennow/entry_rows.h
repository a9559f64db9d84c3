// The main window's entry list and its hidden twin as one row-pair model, and
// the sort state the two lists share.
//
// A row holds the twin's eleven cells: columns 0-9 are what the entry list
// shows (name, fax number, company, department, title, address, telephone,
// extension, device name, device port), column 10 the entry id (tourokuid)
// as decimal text. The entry list shows columns 0-9 of the model, the twin
// all eleven, so row i of the one and row i of the other are the same entry
// through every load, clear and sort; a selected row's id is read from the
// same row.
//
// Sorting: one stable QCollator comparison of a column's texts; rows whose
// texts compare equal keep their order, in both directions. The persistent
// indexes follow their rows, so the selection stays on the entries that were
// selected.
//
// ListSortState is the remembered direction of every column in each of the
// two lists and the column the twin was sorted by last: a click on the
// column sorted last reverses it, a click on another column sorts it the way
// it went the last time (ascending at first; column 1 starts descending).
//
// Callers: the main window, on the UI thread.
#pragma once

#include <QAbstractTableModel>

#include "zep/form/row_sort.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zep::brennow {

inline constexpr int kShownColumns = 10;
inline constexpr int kTwinColumns = 11;
inline constexpr int kEntryIdColumn = 10;  // 0-based; the twin's column 11

inline constexpr int kSortAscending = 0;
inline constexpr int kSortDescending = 1;

using EntryRow = std::vector<std::string>;

class EntryRowModel : public form::SortedRowsModel {
  Q_OBJECT
 public:
  explicit EntryRowModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The entry list's captions; the twin's are twin_caption().
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void set_captions(std::vector<std::string> shown, std::vector<std::string> twin);
  const std::string& twin_caption(int column) const { return twin_captions_[column]; }

  void clear();
  // Adds rows at the end; each is resized to the twin's eleven cells.
  void append_rows(std::vector<EntryRow> rows);
  int size() const { return static_cast<int>(rows_.size()); }
  const std::string& cell(int row, int column) const { return rows_[row][column]; }
  // The entry id of a row, read as a number (0 when the cell holds none).
  int32_t entry_id(int row) const;

  // Stable sort of the rows by a 0-based column's texts.
  void sort_rows(int column, bool descending);

 private:
  std::vector<EntryRow> rows_;
  std::vector<std::string> shown_captions_;
  std::vector<std::string> twin_captions_;
};

class ListSortState {
 public:
  explicit ListSortState(int columns = kShownColumns);

  // The order (kSortAscending or kSortDescending) in which list `list` (0
  // the entry list, 1 the twin) is to be sorted by 1-based `column`, kept
  // as that column's remembered order; the twin's call makes the column the
  // last sorted one. Callers call it for list 0, then for list 1.
  int SetListViewSort(int column, int list);

  // The column (1-based) and order the twin was sorted by last; column 0
  // until the first sort.
  int sorted_column() const { return sort_column_; }
  int sorted_order() const { return sorted_order_; }

 private:
  std::vector<std::array<int, 2>> order_;
  int sort_column_ = 0;
  int sorted_order_ = kSortAscending;
};

}  // namespace zep::brennow
