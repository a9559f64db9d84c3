// Fax logs: the FaxLog rows (one per log; every account owns a send,
// receive, stock and recycle log) and the listing of a log's entries.
//
// What it does:
//   - LogGetList: a log's header with one page of its FaxLogEntry rows, or
//     only their number (QuorrelLogGetList);
//   - LogSetParam: a log's stored preferences (QuorrelLogSetParam);
//   - LogDelete: a log with its entries and the routing rules that lead into
//     it (QuorrelLogDelete); the entries' folders stay on disk;
//   - QuorrelLogDuplicate: a new log from a template log (the account exports
//     make an account's four logs with it);
//   - QuorrelLogCheckQuota: the quota check of the status callback, which
//     enforces nothing.
//
// Every operation holds the database session with the fax-log bits (0x10)
// from its first statement to its last and gives it back on every path;
// LogDelete also takes the routing bits (0x20) on the same thread for the
// routing rules. Values are always bound; the only SQL text built from a
// caller's input are the fixed sort fragments of list_query.
//
// A listed entry is filled from its row field by field: every member of the
// entry record that has a column of its name, mail, smtp_server, to_kana and
// from_kana included, so that a listed entry handed back to the entry
// exports changes nothing it did not mean to. faxlog stays 0; a date column
// without a value, or with one that no time record can hold, lists as an
// all-zero time.
//
// Callers: the exports in exports_faxlog.cpp; QuorrelLogDuplicate and
// LogDelete also from the account exports, QuorrelLogCheckQuota from the
// status callback. The operations trace themselves (call_trace.h) and never
// throw for engine errors; anything else they throw is the export's to catch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "list_query.h"
#include "zep/db.h"
#include "zep/quorrel_records.h"

namespace zep::quorrel {

// One log by its id ("?" bound).
inline constexpr const char* kFaxLogByIdSql = "SELECT * FROM FaxLog WHERE ([id]=?)";

// The list statement over a log's entries: the count form
// ("SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE (([faxlog]=?))") or the
// listing, ordered by the query's codes and last by [id]. key[0] = 1 selects
// the one entry entry_id of the log, and the order then starts at key[1]. A
// page that starts at the first row reads at most `num` rows. Every key is
// checked against the 60-code fax-log table, also after a selector; null
// when one has no fragment.
std::optional<ListStatement> build_entry_list_statement(int32_t faxlog_id, const QUORREL_QUERY* query,
                                                        bool count);

// The columns of a FaxLogEntry recordset that fill a listed entry, looked up
// once per recordset (-1 where the recordset has no such column).
class EntryColumns {
 public:
  explicit EntryColumns(const db::Recordset& rows);
  // Fills `entry` (already zeroed) from the current row.
  void fill(const db::Recordset& row, QUORREL_LOGENTRY& entry) const;

 private:
  std::vector<int> index_;  // per field of the entry table, in its order
};

// QuorrelLogGetList: with no record, or a query whose num is 0, the number of
// the log's entries (the header filled when a record is given); otherwise 0
// with the header and up to `num` entries (every entry without a query).
// kQuorrelBadArgument for id 0, a refused sort code or an engine error while
// rows are read; kQuorrelBusy; kQuorrelTableNotOpened.
int32_t LogGetList(int32_t id, QUORREL_LOGINFO* info, const QUORREL_QUERY* query);

// QuorrelLogSetParam: writes expire_entry_num, expire_dates, save_format,
// pref_viewnum and the four sort codes into the log param->id. 0;
// kQuorrelBadArgument for a null record, a missing row or an engine error;
// kQuorrelBusy; kQuorrelTableNotOpened.
int32_t LogSetParam(const QUORREL_LOGPARAM* param);

// QuorrelLogDelete: deletes the log's entries (their folders stay), the
// routing rules whose target is the log, and the log's row. 0;
// kQuorrelBadArgument for id 0, a missing row or an engine error;
// kQuorrelBusy; kQuorrelTableNotOpened.
int32_t LogDelete(int32_t id);

// A new log of `type` for `account` with `recycle_id` as its recycle log and
// the five settings of the template log: its id, or kQuorrelBadArgument (a
// template id 0 or one without a row, an engine error), kQuorrelBusy,
// kQuorrelTableNotOpened.
int32_t QuorrelLogDuplicate(int32_t type, int32_t account, int32_t template_id, int32_t recycle_id);

// The quota check: traced, always 0. The configured limits are handed out in
// the configuration record; no fax-log operation acts on them.
int32_t QuorrelLogCheckQuota(int32_t faxlog_id, int32_t reserved1, int32_t reserved2);

}  // namespace zep::quorrel
