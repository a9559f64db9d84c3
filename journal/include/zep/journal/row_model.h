// One journal list: the rows of the shown list and of its hidden twin kept as
// one row-pair model. Each row holds the twin's cells; the first cells are the
// shown texts (the view hides the data columns behind them), so a shown row
// and its twin stand in the same row and cannot drift apart in any sort or
// reload.
//
// Columns are counted from 0 here; the headers and the sorts count from 1
// (column n here is header n+1). Send lists: 10 shown and 16 twin columns;
// the receive list: 7 and 11.
#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "zep/journal/load_cache.h"

namespace zep::journal {

enum ListKind : int { kSendAllComputers = 0, kReceiveList = 1, kSendThisComputer = 2 };

inline bool is_send_list(int kind) { return kind != kReceiveList; }

// Where the data of a row stands in the twin, by list kind.
struct TwinColumns {
  int shown;      // shown columns
  int total;      // twin columns
  int pages;      // pages (receive: received pages)
  int broadcast;  // -1 in the receive list
  int record_id;
  int job_file;
  int section;
  int date_key;
  int queued;     // -1 in the receive list
  static TwinColumns of(int kind);
};

// Caption and width label keys of the twin columns (1-based header n is
// entry n-1); a blank column has empty keys.
struct ColumnKeys {
  const char* caption;
  const char* width;
};
const std::vector<ColumnKeys>& column_keys(int kind);

using Row = std::vector<std::string>;

class JournalRowModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit JournalRowModel(int kind, QObject* parent = nullptr);

  int kind() const { return kind_; }
  const TwinColumns& columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role) override;

  // Captions from the labels (SetupListColumns).
  void set_captions(LoadCache& labels);
  // The plain caption of 1-based column `column` and the header's text.
  std::string plain_caption(int column) const;
  std::string header_text(int column) const;
  void set_header_text(int column, const std::string& text);

  void clear();
  // Adds one row pair; `row` is resized to the twin's columns.
  void append(Row row);
  // Adds row pairs at the end in one step.
  void append_rows(std::vector<Row> rows);
  const Row& row(int index) const { return rows_[index]; }
  const std::string& cell(int index, int column) const { return rows_[index][column]; }
  int size() const { return static_cast<int>(rows_.size()); }

  // Puts the rows into the order `order` gives (order[i] = the old index of
  // new row i). Kept: the persistent indexes (the selection moves with its
  // rows). Rebuilt: the rows are new (the selection is dropped).
  enum class Reorder { Kept, Rebuilt };
  void reorder(const std::vector<int>& order, Reorder how);

 private:
  int kind_;
  TwinColumns columns_;
  std::vector<Row> rows_;
  std::vector<std::string> plain_;
  std::vector<std::string> headers_;
};

}  // namespace zep::journal
