// Column sorting of the three journal lists and the sort state each list
// keeps for the life of the window: the marked column, the column last
// sorted and the last order of every column of the shown list and its twin.
//
// Text columns sort with one stable QCollator comparison (rows that compare
// equal keep their order); the date column by the twin's date key and the
// page columns by their numbers, through the exchange sorts, which reorder
// only below 8,000 (date) and 16,000 (page) rows. Every sort moves whole row
// pairs, so each shown row keeps its twin.
//
// Callers: the header click and the View menu's sort items (sort_by_column),
// every load (reapply). UI thread only.
#pragma once

#include <array>
#include <string>

#include "zep/journal/row_model.h"

namespace zep::journal {

inline constexpr int kPageSortLimit = 16000;
inline constexpr int kDateSortLimit = 8000;
inline constexpr int kDateColumn = 3;

enum class SortKind { Text, Date, Page };
SortKind sort_kind(int kind, int column);

// A journal date key ("yy/MM/dd hh:mm:ss" with the date in the locale's
// order) as days since 1899-12-30 with the time as the fraction; 0 when it
// is no date.
double date_key_value(const std::string& key);

class ListSorter {
 public:
  ListSorter();

  // Sorts `model` by 1-based `column` and answers the header caption (plain
  // caption, a blank, the SortASC or SortDESC text); the old marked header
  // gets its plain caption back.
  std::string sort_by_column(JournalRowModel& model, int column, LoadCache& labels);
  // After a reload: the rows in the order and direction last chosen; marks
  // unchanged.
  void reapply(JournalRowModel& model, LoadCache& labels);
  // Initial marks: the date column of every list descending.
  void mark_initial(JournalRowModel& model, LoadCache& labels);

  int sort_column(int kind) const { return sort_column_[kind]; }
  int shown_order(int kind) const { return list_order_[kind][0]; }

 private:
  void set_list_sort_order(JournalRowModel& model, int column, int half);
  void page_sort(JournalRowModel& model, int column, LoadCache& labels);
  void date_sort(JournalRowModel& model, int column);
  void text_sort(JournalRowModel& model, int column);
  // Flips the stored order of a page or date column; answers the new order.
  int flip_key_order(int kind, int column);

  std::array<int, 3> sort_column_{};
  std::array<int, 3> last_sorted_{};
  std::array<std::array<std::array<int, 2>, 11>, 3> order_state_{};
  // The sort order property of the shown list (0) and the twin (1).
  std::array<std::array<int, 2>, 3> list_order_{};
};

}  // namespace zep::journal
