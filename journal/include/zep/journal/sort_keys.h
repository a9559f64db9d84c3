// The exchange sorts of the page and date columns: a table of (key, row
// reference) pairs sorted in place by the key, the reference travelling with
// it. Mode 0 ascending, 1 descending, any other leaves the table as it is.
// Neighbours with equal keys are exchanged too, so equal keys come out in the
// reverse of their order before (each further sort reverses them again);
// the journal's lists rely on that order. Quadratic: the callers bound the
// row count (16,000 page rows, 8,000 date rows).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zep::journal {

inline constexpr int kSortAscending = 0;
inline constexpr int kSortDescending = 1;

template <typename Key, typename Ref>
void exchange_sort(std::vector<std::pair<Key, Ref>>& table, int mode) {
  if (mode != kSortAscending && mode != kSortDescending) return;
  if (table.size() < 2) return;
  std::size_t last = table.size() - 1;
  while (last > 0) {
    for (std::size_t i = 0; i < last; ++i) {
      const bool exchange = mode == kSortAscending ? table[i].first >= table[i + 1].first
                                                   : table[i].first <= table[i + 1].first;
      if (exchange) std::swap(table[i], table[i + 1]);
    }
    --last;
  }
}

inline void SortByLongKey(std::vector<std::pair<int32_t, int32_t>>& table, int mode) {
  exchange_sort(table, mode);
}
inline void SortByDateKey(std::vector<std::pair<double, double>>& table, int mode) {
  exchange_sort(table, mode);
}

}  // namespace zep::journal
