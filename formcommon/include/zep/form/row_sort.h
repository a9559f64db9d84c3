// The one sort of the form programs' lists: a list and its hidden twin are
// one model of row pairs, sorted by one column's texts under one QCollator,
// stably, so rows whose texts compare equal keep their order in both
// directions. The models derive from SortedRowsModel, which moves the rows
// and the persistent indexes (the selection) together.
//
// Callers: the address book's entry list and group dialog lists, the send
// program's send and address lists, on the UI thread.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace zep::form {

// Element i is the old position of the row that goes to position i.
std::vector<int> collated_order(const std::vector<QString>& texts, bool descending);

// -1, 0 or 1 as `a` sorts before, with or after `b` under the lists' collator.
int collated_compare(const QString& a, const QString& b);

class SortedRowsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

 protected:
  // Puts `rows` into `order` (from collated_order) between the layout
  // signals; the persistent indexes follow their rows.
  template <typename Row>
  void reorder(std::vector<Row>& rows, const std::vector<int>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> new_of_old(order.size());
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      new_of_old[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
      sorted.push_back(std::move(rows[static_cast<std::size_t>(order[i])]));
    }
    rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& old : before)
      after.push_back(index(new_of_old[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
};

}  // namespace zep::form
