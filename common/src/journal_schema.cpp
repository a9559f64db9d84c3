// Table definitions of the journal databases SndRavelle.mdb and RcvRavelle.mdb
// (see journal_schema.h for who uses them and the invariants they keep).
#include "zep/journal_schema.h"

#include "zep/text.h"

namespace zep::journal_schema {

namespace {

using db::ColumnDef;
using db::Kind;
using db::TableDef;

// Describes the columns and keys of the three journal tables and hands them out as shared
// constants. The column helpers feed the make functions, and each accessor builds its table on
// first use and keeps it. find_table looks a table up by name, while the two database lists return
// copies of the tables that belong together in the send and the receive database.
ColumnDef number(const char* name, Kind kind) { return {.name = name, .kind = kind}; }
// A text column demands nothing: it may be missing from a row or hold an empty string.
ColumnDef text(const char* name, int size) {
  return {.name = name, .kind = Kind::Text, .size = size, .required = false,
          .allow_zero_length = true};
}

// The 28 columns of a send table, shared by T_OutLog and T_TmpLog.
std::vector<ColumnDef> send_columns() {
  // A change here alters both send tables at once.
  return {
      number("RecId", Kind::Long),       number("JobId", Kind::Byte),
      number("Status", Kind::Integer),   number("ErrCode", Kind::Integer),
      text("DRVName", 16),               number("DRVType", Kind::Byte),
      number("PortId", Kind::Byte),      text("JobFile", kJobFileSize),
      number("Pages", Kind::Long),       text("EntryTime", 20),
      text("EndTime", 20),               number("BcId", Kind::Long),
      text("APName", 24),                text("OFName", 32),
      text("ComName", 16),               text("CSName", 32),
      text("CSNumber", 80),              text("CSSubAdr", 20),
      text("CSPass", 20),                text("CSRemote", 20),
      number("CSPages", Kind::Byte),     number("CSBps", Kind::Long),
      number("CSRetry", Kind::Byte),     number("CSDuration", Kind::Integer),
      number("DelFlag", Kind::Byte),     number("RestRecCnt", Kind::Integer),
      text("DeviceId", 16),              number("DeviceType", Kind::Integer),
  };
}

TableDef make_out_log() {
  return {.name = kOutLogTable, .columns = send_columns(), .primary_key = {"RecId"}};
}

TableDef make_tmp_log() {
  TableDef table{.name = kTmpLogTable, .columns = send_columns(), .primary_key = {"RecId"}};
  // Appended at the end, so the 28 shared columns keep the same positions as in the out log; the
  // table has 30 in all.
  table.columns.push_back(number("PaperSize", Kind::Long));
  table.columns.push_back(number("Resolution", Kind::Long));
  return table;
}

// Has its own list rather than the send columns: the page count is ScanPages as a Byte, where the
// send tables have Pages as a Long.
TableDef make_in_log() {
  return {.name = kInLogTable,
          .columns =
              {
                  number("RecId", Kind::Long),      number("JobId", Kind::Byte),
                  number("Status", Kind::Integer),  number("ErrCode", Kind::Integer),
                  number("DRVType", Kind::Byte),    number("PortId", Kind::Byte),
                  text("JobFile", kJobFileSize),    number("ScanPages", Kind::Byte),
                  text("EntryTime", 20),            text("EndTime", 20),
                  text("CSRemote", 20),             text("CSSubAdr", 20),
                  text("CSPass", 20),               number("CSPages", Kind::Byte),
                  number("CSBps", Kind::Long),      number("CSDuration", Kind::Integer),
                  number("DelFlag", Kind::Byte),    text("DeviceId", 16),
                  number("DeviceType", Kind::Integer),
              },
          .primary_key = {"RecId"}};
}

}  // namespace

const db::TableDef& out_log_table() {
  // Built once, even when several threads make the first call together, and the reference stays
  // good until the program ends. The other accessors work the same way.
  static const TableDef table = make_out_log();
  return table;
}

const db::TableDef& tmp_log_table() {
  static const TableDef table = make_tmp_log();
  return table;
}

const db::TableDef& in_log_table() {
  static const TableDef table = make_in_log();
  return table;
}

const db::TableDef* find_table(std::string_view name) {
  // The list calls all three accessors before the first comparison, so any look-up builds every
  // table. The pointer returned is to the shared constant, which the caller must not free; an
  // unknown name gives null.
  for (const TableDef* table : {&out_log_table(), &tmp_log_table(), &in_log_table()})
    if (text::equals_ignore_case(table->name, name)) return table;
  return nullptr;
}

// These are copies, so a caller may change them without touching the shared definitions.
std::vector<db::TableDef> send_database_tables() { return {out_log_table(), tmp_log_table()}; }

std::vector<db::TableDef> receive_database_tables() { return {in_log_table()}; }

}  // namespace zep::journal_schema
