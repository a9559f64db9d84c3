// The entry of a send job or a queued send job (see send_entry.h).
//
// Steps of one entry, all in one transaction:
//   1. look through the free rows (DelFlag 1, not Status 2) in RecId order; a
//      row of no group (BcId 0), or of a group with no live row outside
//      Status 3, is taken over;
//   2. none taken: the new RecId is the greatest RecId plus one (1 in an
//      empty table);
//   3. the group rule gives BcId and, for a member of a group or a single
//      job, the group's image name;
//   4. one INSERT, or one UPDATE of the free row (WHERE DelFlag = 1); an
//      UPDATE that touches no row means a writer outside the lock took the
//      row meanwhile: log it and choose again.
#include "send_entry.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>

#include "smarel_log.h"
#include "statement_log.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"

namespace zep::smarel {

namespace {

enum class Use { Text, Number, OptionalNumber };

struct FieldSpec {
  const char* column;
  std::size_t offset;
  std::size_t width;
  Use use;
};

#define ZEP_ENTRY_FIELD(record, member, use) \
  FieldSpec { #member, offsetof(record, member), sizeof(record::member), Use::use }

constexpr FieldSpec kSendFields[] = {
    ZEP_ENTRY_FIELD(SendJobEntryRecord, JobId, Number),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, DRVName, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, DRVType, Number),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, PortId, Number),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, JobFile, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, Pages, Number),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, EndTime, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, APName, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, OFName, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, ComName, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSName, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSNumber, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSSubAdr, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSPass, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSRemote, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSPages, OptionalNumber),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSBps, OptionalNumber),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSRetry, OptionalNumber),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, CSDuration, OptionalNumber),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, DelFlag, Number),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, RestRecCnt, OptionalNumber),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, DeviceId, Text),
    ZEP_ENTRY_FIELD(SendJobEntryRecord, DeviceType, Number),
};

constexpr FieldSpec kTempExtraFields[] = {
    ZEP_ENTRY_FIELD(TempSendJobEntryRecord, PaperSize, Number),
    ZEP_ENTRY_FIELD(TempSendJobEntryRecord, Resolution, Number),
};

#undef ZEP_ENTRY_FIELD

// A field's text: up to its width or its first NUL, trailing white space cut.
std::string field_text(const char* record, const FieldSpec& field) {
  const char* begin = record + field.offset;
  std::size_t length = 0;
  while (length < field.width && begin[length] != '\0') ++length;
  while (length > 0 && (begin[length - 1] == ' ' || (begin[length - 1] >= '\t' && begin[length - 1] <= '\r')))
    --length;
  return std::string(begin, length);
}

void append_fields(std::vector<EntryValue>& values, const char* record,
                   std::span<const FieldSpec> fields) {
  for (const FieldSpec& field : fields)
    values.push_back({field.column, field_text(record, field), field.use != Use::Text,
                      field.use == Use::OptionalNumber});
}

// The assignments of an entry, in column order (RecId not included), or
// nullopt when a numeric field is not a decimal integer or a required one is
// blank. `for_reuse` keeps blank optional counters as Null assignments.
std::optional<std::vector<Assignment>> build_assignments(const std::vector<EntryValue>& values,
                                                         const std::string& entry_time,
                                                         int64_t bc_id, bool for_reuse) {
  std::vector<Assignment> out;
  auto number = [&](const char* column, int64_t v) { out.push_back({column, db::Value(v)}); };
  auto text = [&](const char* column, const std::string& v) { out.push_back({column, db::Value(v)}); };
  auto from_record = [&](const EntryValue& value) -> bool {
    if (!value.numeric) {
      text(value.column, value.text);
      return true;
    }
    if (value.optional && value.text.empty()) {
      if (for_reuse) out.push_back({value.column, db::Value()});
      return true;
    }
    const std::optional<int64_t> parsed = decimal_value(value.text);
    if (!parsed) return false;
    number(value.column, *parsed);
    return true;
  };

  for (const EntryValue& value : values) {
    const std::string_view column = value.column;
    if (column == "DRVName") {
      number("Status", 3);
      number("ErrCode", 0);
    }
    if (!from_record(value)) return std::nullopt;
    if (column == "Pages") text("EntryTime", entry_time);
    if (column == "EndTime") number("BcId", bc_id);
  }
  return out;
}

// Whether the group has no live row outside Status 3 (nullopt: not read).
std::optional<bool> group_finished(db::Database& database, SendTable table, int64_t bc_id) {
  try {
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table_name(table) +
                            " WHERE BcId = ? AND DelFlag = 0 AND Status <> 3";
    db::Recordset rows = database.open_recordset(sql, {bc_id});
    return rows.get_int(0) == 0;
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

// Chooses the free row to take over: its RecId, 0 for a new row, or -708.
int64_t choose_free_row(db::Database& database, SendTable table) {
  std::vector<std::pair<int64_t, int64_t>> free_rows;  // RecId, BcId
  try {
    const std::string sql = std::string("SELECT RecId, BcId FROM ") + table_name(table) +
                            " WHERE (DelFlag = 1 AND Status <> 2) ORDER BY RecId";
    for (db::Recordset rows = database.open_recordset(sql); !rows.eof(); rows.move_next())
      free_rows.emplace_back(rows.get_int(0), rows.get_int(1));
  } catch (const db::Error&) {
    return kRecordsetNotOpened;
  }
  for (const auto& [rec_id, bc_id] : free_rows) {
    if (bc_id == 0) return rec_id;
    const std::optional<bool> finished = group_finished(database, table, bc_id);
    if (!finished) return kRecordsetNotOpened;
    if (*finished) return rec_id;
  }
  return 0;
}

// The greatest RecId plus one, free rows included; nullopt when not read.
std::optional<int64_t> next_rec_id(db::Database& database, SendTable table) {
  try {
    db::Recordset rows = database.open_recordset(std::string("SELECT MAX(RecId) FROM ") +
                                                 table_name(table));
    return rows.get_int(0, 0) + 1;
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

// Applies the group rule to the values: a member or single job takes the
// group's image name. Answers the BcId.
int64_t apply_group_rule(std::vector<EntryValue>& values, SendTable table, int32_t argument,
                         int64_t rec_id) {
  if (argument == kNewGroup) return rec_id;
  for (EntryValue& value : values)
    if (std::string_view(value.column) == "JobFile") value.text = group_image_name(table, argument);
  return argument;
}

// Writes the new row; false when a value is refused or the statement fails.
bool insert_row(db::Database& database, SendTable table, const std::vector<EntryValue>& values,
                const std::string& entry_time, int64_t rec_id, int64_t bc_id) {
  auto assignments = build_assignments(values, entry_time, bc_id, false);
  if (!assignments) return false;
  assignments->insert(assignments->begin(), {"RecId", db::Value(rec_id)});
  try {
    run_logged(database, insert_statement(table_name(table), *assignments));
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

// Takes over the free row; the rows changed (0: taken meanwhile), or -1 when
// a value is refused or the statement fails.
int64_t reuse_row(db::Database& database, SendTable table, const std::vector<EntryValue>& values,
                  const std::string& entry_time, int64_t rec_id, int64_t bc_id) {
  auto assignments = build_assignments(values, entry_time, bc_id, true);
  if (!assignments) return -1;
  try {
    return run_logged(database, update_statement(table_name(table), *assignments,
                                                  {{"RecId", db::Value(rec_id)}, {"DelFlag", db::Value(1)}}));
  } catch (const db::Error&) {
    return -1;
  }
}

// The most times a taken-over row may turn out to be gone before the entry
// gives up (a row that keeps vanishing means a writer outside the lock that
// never stops).
constexpr int kMaxRowRaces = 20;

}  // namespace

std::vector<EntryValue> parse_entry_record(const SendJobEntryRecord& record) {
  std::vector<EntryValue> values;
  append_fields(values, reinterpret_cast<const char*>(&record), kSendFields);
  return values;
}

std::vector<EntryValue> parse_entry_record(const TempSendJobEntryRecord& record) {
  std::vector<EntryValue> values;
  const char* bytes = reinterpret_cast<const char*>(&record);
  append_fields(values, bytes, kSendFields);
  append_fields(values, bytes, kTempExtraFields);
  return values;
}

std::string entry_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%y/%m/%d %H:%M:%S", &local);
  return text;
}

std::string group_image_name(SendTable table, int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d.tif", table == SendTable::OutLog ? "SND" : "S_TMP",
                number);
  return name;
}

int32_t enter_send_job(db::Database& database, SendTable table, std::vector<EntryValue> values,
                       int32_t bc_id_argument) {
  const std::string entry_time = entry_time_now();
  for (int race = 0; race < kMaxRowRaces; ++race) {
    // The choice and the write are one unit: no writer can slip in between,
    // and a failure rolls every change back.
    std::optional<db::Transaction> transaction;
    try {
      transaction.emplace(database);
    } catch (const db::Error&) {
      return kStatementFailed;
    }

    const int64_t free_row = choose_free_row(database, table);
    if (free_row < 0) return kRecordsetNotOpened;

    if (free_row == 0) {
      log_line("%s", "A record is created newly");
      const std::optional<int64_t> rec_id = next_rec_id(database, table);
      if (!rec_id) return kStatementFailed;
      std::vector<EntryValue> job = values;
      const int64_t bc_id = apply_group_rule(job, table, bc_id_argument, *rec_id);
      if (!insert_row(database, table, job, entry_time, *rec_id, bc_id)) return kStatementFailed;
      try {
        transaction->commit();
      } catch (const db::Error&) {
        return kStatementFailed;
      }
      return static_cast<int32_t>(*rec_id);
    }

    log_line("%s [RECOED ID]=%ld", "The already deleted record is used", static_cast<long>(free_row));
    std::vector<EntryValue> job = values;
    const int64_t bc_id = apply_group_rule(job, table, bc_id_argument, free_row);
    const int64_t changed = reuse_row(database, table, job, entry_time, free_row, bc_id);
    if (changed < 0) return kStatementFailed;
    if (changed > 0) {
      try {
        transaction->commit();
      } catch (const db::Error&) {
        return kStatementFailed;
      }
      return static_cast<int32_t>(free_row);
    }
    log_line("%s [RECOED ID]=%ld", "The record which should be updated is already updated",
             static_cast<long>(free_row));
    log_line("%s", "Retry");
  }
  return kStatementFailed;
}

std::string table_name(SendTable table) {
  return table == SendTable::OutLog ? journal_schema::kOutLogTable : journal_schema::kTmpLogTable;
}

}  // namespace zep::smarel
