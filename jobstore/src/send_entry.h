// Entering a send job (T_OutLog) or a queued send job (T_TmpLog) from its
// fixed-width entry record: reading the record, choosing a free row to take
// over or a new RecId, the broadcast group rule, and the one write.
//
// Callers: the exports ZepCreateRecord and ZepTempCreateRecord, inside the
// access frame (the lock is held throughout).
//
// Invariants:
// - Every value is bound; the statement text that the log shows is made for
//   the log alone, with CSPass as "********" and the PIN stretch of CSNumber
//   starred.
// - The choice of the row and the write run in one transaction, so no other
//   writer (with or without the lock) takes the same free row or RecId, and a
//   failure leaves the table as it was.
// - A free row that is taken over gets every column of the new job: optional
//   counters the record leaves blank become Null, as in a new row, instead of
//   keeping the old job's values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zep/db.h"
#include "zep/job_entry_records.h"

namespace zep::smarel {

enum class SendTable { OutLog, TmpLog };

// The table's name in SndRavelle.mdb: T_OutLog or T_TmpLog.
std::string table_name(SendTable table);

// One column's text as the record gives it (trailing white space removed).
struct EntryValue {
  const char* column;
  std::string text;
  bool numeric;
  bool optional;  // numeric only: a blank leaves the column unset
};

// The record's fields in table column order, without RecId, Status, ErrCode,
// EntryTime and BcId, which the entry sets itself.
std::vector<EntryValue> parse_entry_record(const SendJobEntryRecord& record);
std::vector<EntryValue> parse_entry_record(const TempSendJobEntryRecord& record);

// The current local time as "yy/MM/dd hh:mm:ss".
std::string entry_time_now();

// The image name of a group in the table: "SND" (or "S_TMP") and the number
// in five digits and ".tif".
std::string group_image_name(SendTable table, int32_t number);

// The entry's work on the open database: answers the RecId, or -704 / -708.
int32_t enter_send_job(db::Database& database, SendTable table, std::vector<EntryValue> values,
                       int32_t bc_id_argument);

}  // namespace zep::smarel
