// Column sorting of the journal lists (see list_sorter.h).
#include "zep/journal/list_sorter.h"

#include <QCollator>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "zep/form/common_procedures.h"
#include "zep/journal/sort_keys.h"

namespace zep::journal {

namespace {

// Sorts a journal list by one column and keeps the direction mark in its header. sort_by_column
// lets sort_kind choose a date, page or text sort; each of these first updates the stored
// direction, then works out a row order and hands it to the model's reorder. The state is held per
// list kind: the sorted column, the last one sorted, and a pair of directions for each column.
// reapply runs the same sorts without changing the direction. Column numbers here start at 1,
// while model cells start at 0.
int two_digits(const std::string& text, std::size_t at, bool& ok) {
  // ok is only ever cleared, so a caller can read several fields and test it once. A text that
  // ends too early fails here too.
  if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
      !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
    ok = false;
    return 0;
  }
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// A whole number from the start of a cell; 0 when it holds none.
int32_t page_number(const std::string& text) {
  int32_t value = 0;
  const char* begin = text.data();
  while (begin < text.data() + text.size() && *begin == ' ') ++begin;
  // On a text without digits or a number too large, from_chars leaves value at 0. Digits at the
  // start are enough: "3/5" gives 3.
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

}  // namespace

SortKind sort_kind(int kind, int column) {
  if (column == kDateColumn) return SortKind::Date;
  if (column == 4 || (column == 5 && kind != kReceiveList)) return SortKind::Page;
  return SortKind::Text;
}

// Turns a date key into days since 30 December 1899 plus the fraction of the day. With the year
// first, "24/01/02 12:00:00" gives 45293.5. The fields are read at fixed positions, and the
// characters between them are not checked.
double date_key_value(const std::string& key) {
  bool ok = true;
  const int a = two_digits(key, 0, ok);
  const int b = two_digits(key, 3, ok);
  const int c = two_digits(key, 6, ok);
  // 0 lies below every valid date, since the two-digit years only span 1930 to 2029.
  if (!ok) return 0;
  int year = 0, month = 0, day = 0;
  switch (form::locale_date_order(QLocale())) {
    case 0: month = a; day = b; year = c; break;
    case 1: day = a; month = b; year = c; break;
    default: year = a; month = b; day = c; break;
  }
  // 29 becomes 2029 and 30 becomes 1930.
  year += year < 30 ? 2000 : 1900;
  const QDate date(year, month, day);
  if (!date.isValid()) return 0;
  double value = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
  bool time_ok = true;
  const int h = two_digits(key, 9, time_ok);
  const int m = two_digits(key, 12, time_ok);
  const int s = two_digits(key, 15, time_ok);
  // An unreadable time leaves the bare date, which equals midnight.
  if (time_ok) value += (h * 3600 + m * 60 + s) / 86400.0;
  return value;
}

ListSorter::ListSorter() {
  sort_column_.fill(kDateColumn);
  // 0 means that no column has been sorted yet, as columns start at 1.
  last_sorted_.fill(0);
  for (auto& list : order_state_) {
    for (auto& column : list) column = {0, 0};
    list[kDateColumn] = {kSortDescending, kSortDescending};
  }
  for (auto& orders : list_order_) orders = {0, 0};
}

void ListSorter::mark_initial(JournalRowModel& model, LoadCache& labels) {
  model.set_header_text(kDateColumn,
                        model.plain_caption(kDateColumn) + " " + labels.label("SortDESC"));
}

std::string ListSorter::sort_by_column(JournalRowModel& model, int column, LoadCache& labels) {
  const int k = model.kind();
  if (column < 1 || column > model.columns().shown) return model.header_text(column);
  switch (sort_kind(k, column)) {
    case SortKind::Date: date_sort(model, column); break;
    case SortKind::Page: page_sort(model, column, labels); break;
    case SortKind::Text: text_sort(model, column); break;
  }
  const int old = sort_column_[k];
  // The old caption is restored before the new mark is set. Both can be the same column, and the
  // other order would wipe the mark.
  if (old >= 1 && old <= model.columns().shown) model.set_header_text(old, model.plain_caption(old));
  // Read after the sort, because the sort is what sets list_order_.
  const std::string mark = labels.label(list_order_[k][0] == 0 ? "SortASC" : "SortDESC");
  const std::string caption = model.plain_caption(column) + " " + mark;
  sort_column_[k] = column;
  model.set_header_text(column, caption);
  return caption;
}

void ListSorter::reapply(JournalRowModel& model, LoadCache& labels) {
  const int k = model.kind();
  const int s = sort_column_[k];
  // The sort below flips the direction again, so turning it here first leaves it as it was: 1
  // becomes 0 and then 1 again.
  const int flipped = order_state_[k][s][0] == 1 ? 0 : 1;
  order_state_[k][s] = {flipped, flipped};
  switch (sort_kind(k, s)) {
    case SortKind::Date: date_sort(model, s); break;
    case SortKind::Page: page_sort(model, s, labels); break;
    case SortKind::Text: text_sort(model, s); break;
  }
}

// Turns the direction only when the same column is sorted again; coming from another column, the
// remembered direction is used. Half 0 has to come before half 1, because half 1 records the
// column and half 0 would then take a first sort for a repeated one.
void ListSorter::set_list_sort_order(JournalRowModel& model, int column, int half) {
  const int k = model.kind();
  int& state = order_state_[k][column][half];
  if (last_sorted_[k] == column) state = state == 1 ? 0 : 1;
  list_order_[k][half] = state;
  if (half == 1) last_sorted_[k] = column;
}

void ListSorter::text_sort(JournalRowModel& model, int column) {
  set_list_sort_order(model, column, 0);
  set_list_sort_order(model, column, 1);
  const bool descending = list_order_[model.kind()][0] == 1;
  QCollator collator;
  std::vector<QString> texts(model.size());
  for (int i = 0; i < model.size(); ++i)
    texts[i] = QString::fromStdString(model.cell(i, column - 1));
  std::vector<int> order(model.size());
  std::iota(order.begin(), order.end(), 0);
  // Descending swaps the operands instead of reversing the result, so equal texts keep their
  // relative order both ways.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return descending ? collator.compare(texts[b], texts[a]) < 0
                      : collator.compare(texts[a], texts[b]) < 0;
  });
  model.reorder(order, JournalRowModel::Reorder::Kept);
}

// Unlike the text sort, this flips on every call, whichever column came last. A column still at 0
// therefore starts descending, while a text column starts ascending.
int ListSorter::flip_key_order(int kind, int column) {
  const int order = order_state_[kind][column][0] == 1 ? kSortAscending : kSortDescending;
  list_order_[kind] = {order, order};
  order_state_[kind][column] = {order, order};
  last_sorted_[kind] = column;
  return order;
}

void ListSorter::page_sort(JournalRowModel& model, int column, LoadCache& labels) {
  const int k = model.kind();
  const int n = model.size();
  const int mode = flip_key_order(k, column);
  if (n <= 0 || n >= kPageSortLimit) return;
  const std::string& recv_error = labels.label("ErrRecvPage");
  const std::string& send_error = labels.label("ErrSendPage");
  std::vector<std::pair<int32_t, int32_t>> keys;
  keys.reserve(n);
  for (int i = 0; i < n; ++i) {
    const std::string& text = model.cell(i, column - 1);
    const bool error = text == recv_error || text == send_error;
    // The second member carries the old row number through the sort, and the order is read back
    // from it. Error texts count as page 0.
    keys.emplace_back(error ? 0 : page_number(text), i);
  }
  SortByLongKey(keys, mode);
  std::vector<int> order;
  order.reserve(n);
  for (const auto& key : keys) order.push_back(key.second);
  model.reorder(order, JournalRowModel::Reorder::Rebuilt);
}

void ListSorter::date_sort(JournalRowModel& model, int column) {
  const int k = model.kind();
  const int n = model.size();
  const int mode = flip_key_order(k, column);
  if (n <= 0 || n >= kDateSortLimit) return;
  std::vector<std::pair<double, double>> keys;
  keys.reserve(n);
  for (int i = 0; i < n; ++i)
    keys.emplace_back(date_key_value(model.cell(i, model.columns().date_key)), i);
  SortByDateKey(keys, mode);
  std::vector<int> order;
  order.reserve(n);
  for (const auto& key : keys) order.push_back(static_cast<int>(key.second));
  model.reorder(order, JournalRowModel::Reorder::Rebuilt);
}

}  // namespace zep::journal
