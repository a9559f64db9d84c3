// The lists' one collated, stable sort (see row_sort.h).
#include "zep/form/row_sort.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>

namespace zep::form {

namespace {

const QCollator& collator() {
  static const QCollator shared;
  return shared;
}

}  // namespace

int collated_compare(const QString& a, const QString& b) {
  const int compared = collator().compare(a, b);
  return compared < 0 ? -1 : compared > 0 ? 1 : 0;
}

std::vector<int> collated_order(const std::vector<QString>& texts, bool descending) {
  // One sort key per text, so that the sort compares keys, not texts.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const QString& text : texts) keys.push_back(collator().sortKey(text));
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int compared = keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]);
    return descending ? compared > 0 : compared < 0;
  });
  return order;
}

}  // namespace zep::form
