// The entry of a received job (see receive_entry.h).
//
// Steps of one entry, all under one hold of the lock and in one transaction:
//   1. with a row limit: count the live rows; refuse a full table (-103);
//   2. read the record's values; a number that is no decimal integer, or a
//      missing required one, or an extension that is no bare name part,
//      refuses the entry (-704) before anything is chosen;
//   3. the first free row (DelFlag 1) in RecId order is taken over, whatever
//      it held; without one the RecId is the greatest RecId plus one (1 in
//      an empty table);
//   4. the image name follows from the RecId and the extension;
//   5. one INSERT, or one UPDATE of the free row, with every value bound.
#include "receive_entry.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "data_folder_files.h"
#include "job_database.h"
#include "send_entry.h"
#include "smarel_log.h"
#include "statement_log.h"
#include "zep/journal_schema.h"
#include "zep/smarel.h"
#include "zep/text.h"

namespace zep::smarel {

namespace {

constexpr const char* kEntryText = "[ZepCreateRecvRecord] FAX Entry";
constexpr const char* kSuccessText = "SUCCESS [ZepCreateRecvRecord] FAX Entry";

// The record's values as the row takes them. Counters the record leaves
// blank are nullopt.
struct ReceiveValues {
  int64_t job_id = 0;
  int64_t drv_type = 0;
  int64_t port_id = 0;
  std::optional<int64_t> scan_pages;
  std::string end_time;
  std::string cs_remote;
  std::string cs_sub_adr;
  std::string cs_pass;
  std::optional<int64_t> cs_pages;
  std::optional<int64_t> cs_bps;
  std::optional<int64_t> cs_duration;
  std::string device_id;
  int64_t device_type = 0;
  std::string extension;
};

// nullopt when a value is refused by the statement rule.
std::optional<ReceiveValues> read_values(const RecvJobEntryRecord& record) {
  ReceiveValues values;
  bool refused = false;
  auto required = [&](std::span<const char> bytes) -> int64_t {
    const std::optional<int64_t> number = decimal_value(record_text(bytes));
    if (!number) refused = true;
    return number.value_or(0);
  };
  auto optional = [&](std::span<const char> bytes) -> std::optional<int64_t> {
    const std::string text = record_text(bytes);
    if (text.empty()) return std::nullopt;
    const std::optional<int64_t> number = decimal_value(text);
    if (!number) refused = true;
    return number;
  };
  values.job_id = required(record.JobId);
  values.drv_type = required(record.DRVType);
  values.port_id = required(record.PortId);
  values.scan_pages = optional(record.ScanPages);
  values.end_time = record_text(record.EndTime);
  values.cs_remote = record_text(record.CSRemote);
  values.cs_sub_adr = record_text(record.CSSubAdr);
  values.cs_pass = record_text(record.CSPass);
  values.cs_pages = optional(record.CSPages);
  values.cs_bps = optional(record.CSBps);
  values.cs_duration = optional(record.CSDuration);
  values.device_id = record_text(record.DeviceId);
  // Only the low 16 bits: the sharing library's form of the record ends
  // after them (receive_job_records.h).
  int16_t device_type = 0;
  std::memcpy(&device_type, reinterpret_cast<const char*>(&record) + offsetof(RecvJobEntryRecord, DeviceType),
              sizeof device_type);
  values.device_type = device_type;
  values.extension = record_text(record.JobFile);
  // The extension becomes part of the image's name in the data folder.
  if (refused || !(values.extension.empty() || is_bare_file_name(values.extension))) return std::nullopt;
  return values;
}

// The row's columns in table order. A blank counter is left out of a new
// row (it stays Null) and set to Null in a row taken over.
std::vector<Assignment> row_columns(const ReceiveValues& values, int32_t rec_id, const std::string& image,
                                    const std::string& entry_time, bool for_reuse) {
  std::vector<Assignment> columns;
  auto counter = [&](const char* column, const std::optional<int64_t>& value) {
    if (value)
      columns.push_back({column, db::Value(*value)});
    else if (for_reuse)
      columns.push_back({column, db::Value()});
  };
  columns.push_back({"RecId", db::Value(rec_id)});
  columns.push_back({"JobId", db::Value(values.job_id)});
  columns.push_back({"Status", db::Value(kReceiveStatusReceiving)});
  columns.push_back({"ErrCode", db::Value(0)});
  columns.push_back({"DRVType", db::Value(values.drv_type)});
  columns.push_back({"PortId", db::Value(values.port_id)});
  columns.push_back({"JobFile", db::Value(image)});
  counter("ScanPages", values.scan_pages);
  columns.push_back({"EntryTime", db::Value(entry_time)});
  columns.push_back({"EndTime", db::Value(values.end_time)});
  columns.push_back({"CSRemote", db::Value(values.cs_remote)});
  columns.push_back({"CSSubAdr", db::Value(values.cs_sub_adr)});
  columns.push_back({"CSPass", db::Value(values.cs_pass)});
  counter("CSPages", values.cs_pages);
  counter("CSBps", values.cs_bps);
  counter("CSDuration", values.cs_duration);
  columns.push_back({"DelFlag", db::Value(0)});
  columns.push_back({"DeviceId", db::Value(values.device_id)});
  columns.push_back({"DeviceType", db::Value(values.device_type)});
  return columns;
}

// The first free row's RecId, or 0 when there is none. Throws db::Error.
int32_t first_free_row(db::Database& database) {
  db::Recordset rows = database.open_recordset(
      std::string("SELECT RecId FROM ") + journal_schema::kInLogTable +
      " WHERE DelFlag = 1 ORDER BY RecId LIMIT 1");
  return rows.eof() ? 0 : static_cast<int32_t>(rows.get_int(0));
}

// The greatest RecId plus one, free rows included. Throws db::Error.
int32_t next_rec_id(db::Database& database) {
  db::Recordset rows =
      database.open_recordset(std::string("SELECT MAX(RecId) FROM ") + journal_schema::kInLogTable);
  return static_cast<int32_t>(rows.get_int(0, 0) + 1);
}

// The live rows; nullopt when they are not read.
std::optional<int64_t> live_rows(db::Database& database) {
  try {
    db::Recordset rows = database.open_recordset(std::string("SELECT COUNT(*) FROM ") +
                                                 journal_schema::kInLogTable + " WHERE DelFlag = 0");
    return rows.get_int(0);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

}  // namespace

RecvJobEntryRecord copy_receive_record(const RecvJobEntryRecord& caller) {
  RecvJobEntryRecord copy;
  std::memset(&copy, 0, sizeof copy);
  std::memcpy(&copy, &caller, kRecvJobEntryBytesUsed);
  return copy;
}

std::string receive_image_name(int32_t rec_id, std::string_view extension) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", rec_id);
  return std::string("RCV") + number + "." + std::string(extension.empty() ? "tif" : extension);
}

int32_t enter_received_job(db::Database& database, const RecvJobEntryRecord& record,
                           std::optional<uint32_t> row_limit, int32_t& rec_id, std::string& image_name,
                           const std::function<void()>& on_admitted) {
  std::optional<db::Transaction> transaction;
  try {
    transaction.emplace(database);
  } catch (const db::Error&) {
    return kStatementFailed;
  }

  // 1. The limit, in the same transaction as the write, so that the count
  // still holds when the row is written.
  if (row_limit) {
    const std::optional<int64_t> live = live_rows(database);
    if (!live) return kRecordsetNotOpened;
    if (*live > 0 && static_cast<uint64_t>(*live) >= *row_limit) return kUpdateNotOpened;
  }
  if (on_admitted) on_admitted();

  // 2. The values, before anything is chosen.
  const std::optional<ReceiveValues> values = read_values(record);
  if (!values) return kStatementFailed;

  // 3. The row.
  int32_t free_row = 0;
  try {
    free_row = first_free_row(database);
    rec_id = free_row != 0 ? free_row : next_rec_id(database);
  } catch (const db::Error&) {
    return kStatementFailed;
  }

  // 4. The image name.
  image_name = receive_image_name(rec_id, values->extension);

  // 5. The write.
  const std::vector<Assignment> columns =
      row_columns(*values, rec_id, image_name, entry_time_now(), free_row != 0);
  const ShapedStatement statement =
      free_row != 0 ? update_statement(journal_schema::kInLogTable, columns, {{"RecId", db::Value(rec_id)}})
                    : insert_statement(journal_schema::kInLogTable, columns);
  try {
    run_logged(database, statement);
    transaction->commit();
  } catch (const db::Error&) {
    return kStatementFailed;
  }
  return 1;
}

int32_t create_receive_record(const char* folder, RecvJobEntryRecord* record, int32_t* rec_id,
                              std::optional<uint32_t> row_limit) {
  log_line("%s [RECORD ID]=%ld", kEntryText, static_cast<long>(rec_id != nullptr ? *rec_id : 0));
  if (folder == nullptr || record == nullptr || rec_id == nullptr) {
    log_failure(kArgumentMissing);
    return kArgumentMissing;
  }
  const RecvJobEntryRecord copy = copy_receive_record(*record);
  // Status and ErrCode are written before the database work and stay written
  // when it fails; behind a row limit only once the limit let the entry in.
  auto stamp = [record] {
    record->Status = static_cast<int16_t>(kReceiveStatusReceiving);
    record->ErrCode = 0;
  };
  if (!row_limit) stamp();

  int32_t chosen = 0;
  std::string image;
  const FrameSpec spec{.folder = std::string(folder), .file = JournalFile::Receive, .entry = true};
  const int32_t result = run_in_access_frame(
      spec,
      [&](db::Database& database) {
        return enter_received_job(database, copy, row_limit, chosen, image,
                                  row_limit ? std::function<void()>(stamp) : std::function<void()>());
      },
      {.succeeded = [](int32_t r) { return r > 0; },
       .log_success = [&](int32_t) { log_line("%s [RECORD ID]=%ld", kSuccessText, static_cast<long>(chosen)); }});

  // The RecId and the image name, once chosen, stay written whatever
  // followed.
  if (chosen != 0) {
    record->RecId = chosen;
    const std::string_view cut = text::utf8_cut(image, sizeof record->JobFile);
    std::memcpy(record->JobFile, cut.data(), cut.size());
    *rec_id = chosen;
  }
  return result;
}

}  // namespace zep::smarel
