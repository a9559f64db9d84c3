// Fax logs: FaxLog rows, the listing of their entries, the relation to
// routing rules (see fax_log.h).
#include "fax_log.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "date_time.h"
#include "db_session.h"
#include "debug_log.h"
#include "log_entry_fields.h"
#include "routing.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr const char* kCountEntriesOfLog = "SELECT COUNT(*) AS cnt FROM FaxLogEntry WHERE ([faxlog]=?)";
constexpr const char* kDeleteEntriesOfLog = "DELETE FROM FaxLogEntry WHERE faxlog = ?";

// The column labels of QuorrelLogSetParam's field lines end in this column.
constexpr std::size_t kSetParamLabelWidth = 29;

// ---- A log's settings -------------------------------------------------------

// The columns of a log's settings, in the order they are read and written:
// the four numbers of QUORREL_LOGPARAM, then its sort codes.
constexpr const char* kSettingColumns[] = {"expire_entry_num", "expire_dates",  "save_format",   "pref_viewnum",
                                           "pref_sortkey0",    "pref_sortkey1", "pref_sortkey2", "pref_sortkey3"};
constexpr std::size_t kFirstSortKey = 4;
static_assert(std::size(kSettingColumns) == kFirstSortKey + kSortKeyPreferenceCount);

// The settings as the engine's numbers, so that a duplicate copies them as
// they are stored.
using StoredSettings = std::array<int64_t, std::size(kSettingColumns)>;

StoredSettings read_log_param(const db::Recordset& row) {
  StoredSettings settings{};
  for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = row.get_int(kSettingColumns[i]);
  return settings;
}

void write_log_param(db::Recordset& row, const StoredSettings& settings) {
  for (std::size_t i = 0; i < settings.size(); ++i) row.set(kSettingColumns[i], settings[i]);
}

StoredSettings settings_of(const QUORREL_LOGPARAM& param) {
  StoredSettings settings{param.expire_entry_num, param.expire_dates, param.save_format, param.pref_viewnum};
  for (std::size_t i = 0; i < kSortKeyPreferenceCount; ++i) settings[kFirstSortKey + i] = param.pref_sortkey[i];
  return settings;
}

void put_settings(const StoredSettings& settings, QUORREL_LOGPARAM& param) {
  param.expire_entry_num = static_cast<int32_t>(settings[0]);
  param.expire_dates = static_cast<int32_t>(settings[1]);
  param.save_format = static_cast<int32_t>(settings[2]);
  param.pref_viewnum = static_cast<int32_t>(settings[3]);
  for (std::size_t i = 0; i < kSortKeyPreferenceCount; ++i)
    param.pref_sortkey[i] = static_cast<uint8_t>(settings[kFirstSortKey + i]);
}

// ---- The entry record's fields and their columns ---------------------------

#define ZEP_ENTRY_INT(name) ParamField{#name, FieldKind::Int, offsetof(QUORREL_LOGENTRY, name), 4}
#define ZEP_ENTRY_DATE(name) ParamField{#name, FieldKind::Date, offsetof(QUORREL_LOGENTRY, name), 16}

// The entry's own members that have a column of their name; faxlog has none
// in the list (it stays 0).
constexpr ParamField kOwnFields[] = {
    ZEP_ENTRY_INT(type),        ZEP_ENTRY_INT(id),          ZEP_ENTRY_INT(status),
    ZEP_ENTRY_INT(device),      ZEP_ENTRY_INT(err_code),    ZEP_ENTRY_DATE(time_post),
    ZEP_ENTRY_DATE(time_update), ZEP_ENTRY_DATE(time_start), ZEP_ENTRY_DATE(time_end),
};

#undef ZEP_ENTRY_INT
#undef ZEP_ENTRY_DATE

// Every member of the entry record that has a column of its name, offsets in
// QUORREL_LOGENTRY: its own, then those of its caller's data.
constexpr auto kEntryFields = [] {
  std::array<ParamField, std::size(kOwnFields) + std::size(kParamFields)> fields{};
  std::size_t n = 0;
  for (const ParamField& field : kOwnFields) fields[n++] = field;
  for (ParamField field : kParamFields) {
    field.offset += offsetof(QUORREL_LOGENTRY, p);
    fields[n++] = field;
  }
  return fields;
}();

// A stored date as a time record: year to second, day of week and
// milliseconds 0. Null, or a value no time record can hold, stays all zero.
void read_date(const db::Recordset& row, int column, unsigned char* field) {
  if (row.is_null(column)) return;
  QUORREL_SYSTEMTIME time{};
  if (!DateToDateTime(row.get_double(column), &time)) return;
  time.wDayOfWeek = 0;
  time.wMilliseconds = 0;
  std::memcpy(field, &time, sizeof time);
}

// The header of a listed log from its FaxLog row: the first 60 bytes zeroed,
// then the type, account, settings and last update.
void fill_log_header(const db::Recordset& row, QUORREL_LOGINFO& info) {
  std::memset(&info, 0, offsetof(QUORREL_LOGINFO, entry));
  info.type = static_cast<int32_t>(row.get_int("type"));
  info.account = static_cast<int32_t>(row.get_int("account"));
  info.param.id = static_cast<int32_t>(row.get_int("id"));
  put_settings(read_log_param(row), info.param);
  info.update = row.get_double("lastupdate");
}

// The log's header into `info`; a log without a row leaves it as it was.
// An engine error is logged and the listing goes on.
void read_log_header(const CallTrace& trace, int32_t id, QUORREL_LOGINFO& info) {
  Table log(kFaxLogByIdSql, kOpenSnapshot, {id});
  if (!log) return;
  try {
    if (!log->eof()) fill_log_header(log.recordset(), info);
  } catch (const db::Error& error) {
    trace.engine_error({}, error);
  }
}

// Counts the log's entries with the count statement.
int32_t count_entries(const CallTrace& trace, const ListStatement& statement) {
  Table count(statement.sql, kOpenSnapshot, statement.bound());
  if (!count) return kQuorrelTableNotOpened;
  try {
    return static_cast<int32_t>(count->get_int("cnt"));
  } catch (const db::Error& error) {
    trace.engine_error("#2", error);
    return kQuorrelBadArgument;
  }
}

// Copies the page of entries into info.entry; info.entry_num is 0 on entry
// and receives the number copied.
int32_t list_entries(const CallTrace& trace, const ListStatement& statement, const QUORREL_QUERY* query,
                     QUORREL_LOGINFO& info) {
  if (query != nullptr && !statement.by_id) trace.note("Move entry ", kQuorrelOk, TraceValue::number(query->ofs));
  std::optional<EntryColumns> columns;
  const WindowResult window =
      cut_window(statement, query, info.entry, [&columns](db::Recordset& row, QUORREL_LOGENTRY& entry) {
        if (!columns) columns.emplace(row);
        columns->fill(row, entry);
      });
  if (window.result == kQuorrelBadArgument) {
    // The entries filled so far stay; their count is not set.
    trace.note("#2", window.error_number, TraceValue::text(window.error_text));
    return kQuorrelBadArgument;
  }
  if (window.result == kQuorrelOk) info.entry_num = window.copied;
  return window.result;
}

}  // namespace

// ---- Statements and entry rows ----------------------------------------------

std::optional<ListStatement> build_entry_list_statement(int32_t faxlog_id, const QUORREL_QUERY* query,
                                                        bool count) {
  const SortTable table = fax_log_entry_sort_table();
  // Every code is checked before anything is opened, even those a selector
  // leaves unread.
  if (query != nullptr)
    for (uint8_t code : query->key)
      if (sort_fragment(table, code) == nullptr) return std::nullopt;

  ListStatement statement;
  statement.sql = count ? "SELECT COUNT(*) AS cnt FROM FaxLogEntry " : "SELECT * FROM FaxLogEntry ";
  const char* first = query != nullptr ? sort_fragment(table, query->key[0]) : nullptr;
  std::size_t order_from = 0;
  if (is_selector(first)) {
    // One entry by its id, and only when it belongs to this log.
    statement.by_id = true;
    statement.sql += "WHERE ((";
    statement.sql += first + 1;
    statement.sql += "=?) And ([faxlog]=?))";
    statement.params.emplace_back(query->entry_id);
    statement.params.emplace_back(faxlog_id);
    order_from = 1;
  } else {
    statement.sql += "WHERE (([faxlog]=?))";
    statement.params.emplace_back(faxlog_id);
  }
  if (count) return statement;
  statement.sql += " ORDER BY ";
  if (query == nullptr) {
    statement.sql += "[id]";
    return statement;
  }
  append_order(statement.sql, table, *query, order_from);
  // A first page needs no more than `num` rows from the engine.
  if (query->ofs == 0 && query->num > 0) {
    statement.sql += " LIMIT ?";
    statement.params.emplace_back(query->num);
  }
  return statement;
}

EntryColumns::EntryColumns(const db::Recordset& rows) {
  index_.reserve(std::size(kEntryFields));
  for (const ParamField& field : kEntryFields) index_.push_back(rows.field_index(field.name));
}

void EntryColumns::fill(const db::Recordset& row, QUORREL_LOGENTRY& entry) const {
  auto* bytes = reinterpret_cast<unsigned char*>(&entry);
  for (std::size_t i = 0; i < std::size(kEntryFields); ++i) {
    const int column = index_[i];
    if (column < 0) continue;
    const ParamField& field = kEntryFields[i];
    unsigned char* target = bytes + field.offset;
    switch (field.kind) {
      case FieldKind::Int: {
        const auto value = static_cast<int32_t>(row.get_int(column));
        std::memcpy(target, &value, sizeof value);
        break;
      }
      case FieldKind::Text: {
        // The record is zeroed already: Null and the empty text need no copy.
        const std::string_view value = row.text_view(column);
        if (!value.empty()) text::copy_to_field(std::span<char>(reinterpret_cast<char*>(target), field.size), value);
        break;
      }
      case FieldKind::Date:
        read_date(row, column, target);
        break;
    }
  }
}

// ---- Operations -------------------------------------------------------------

int32_t LogGetList(int32_t id, QUORREL_LOGINFO* info, const QUORREL_QUERY* query) {
  const CallTrace trace("QuorrelLogGetList");
  trace.call("id       = ", TraceValue::number(id));
  trace.argument("pLogInfo = ", TraceValue::pointer(info));
  trace.argument({}, TraceValue::record(kKindQuery, query));
  if (id == 0) {
    trace.note("パラメータエラー id=0", kQuorrelBadArgument, TraceValue::empty());
    return kQuorrelBadArgument;
  }
  const bool count = is_count_request(info != nullptr, query);
  const std::optional<ListStatement> statement = build_entry_list_statement(id, query, count);
  if (!statement) return kQuorrelBadArgument;

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionFaxLog);
    if (!session) {
      trace.note("DBビジー", kQuorrelBusy, TraceValue::number(id));
      return kQuorrelBusy;
    }
    if (info != nullptr) {
      info->entry_num = 0;
      read_log_header(trace, id, *info);
    }
    result = count ? count_entries(trace, *statement) : list_entries(trace, *statement, query, *info);
  }
  trace.ret(result, info != nullptr ? TraceValue::record(kKindLogInfo, info) : TraceValue::empty());
  return result;
}

int32_t LogSetParam(const QUORREL_LOGPARAM* param) {
  const CallTrace trace("QuorrelLogSetParam");
  trace.call("pParam = ", TraceValue::pointer(param));
  if (param != nullptr && trace.on()) {
    const auto label = [](std::string_view field) {
      return padded_label("pParam->" + std::string(field), kSetParamLabelWidth);
    };
    trace.detail(label("id"), TraceValue::number(param->id));
    trace.detail(label("expire_entry_num"), TraceValue::number(param->expire_entry_num));
    trace.detail(label("expire_dates"), TraceValue::number(param->expire_dates));
    trace.detail(label("save_format"), TraceValue::number(param->save_format));
    trace.detail(label("pref_viewnum"), TraceValue::number(param->pref_viewnum));
    trace.detail(label("pref_sortkey"), TraceValue::bytes(param->pref_sortkey, sizeof param->pref_sortkey));
  }
  if (param == nullptr) {
    trace.note({}, kQuorrelBadArgument, TraceValue::text("パラメータエラー"));
    return kQuorrelBadArgument;
  }

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionFaxLog);
    if (!session) {
      trace.note({}, kQuorrelBusy, TraceValue::text("ビジー"));
      return kQuorrelBusy;
    }
    Table log(kFaxLogByIdSql, kOpenDynaset, {param->id});
    if (!log.updatable()) {
      result = kQuorrelTableNotOpened;
    } else {
      try {
        // A missing row fails the edit: no current record.
        db::Recordset& row = log.recordset();
        row.edit();
        write_log_param(row, settings_of(*param));
        row.update();
      } catch (const db::Error& error) {
        trace.engine_error({}, error);
        result = kQuorrelBadArgument;
      }
    }
  }
  trace.ret(result, TraceValue::number(result), "          = ");
  return result;
}

int32_t LogDelete(int32_t id) {
  if (id == 0) return kQuorrelBadArgument;
  const CallTrace trace("QuorrelLogDelete");
  const Session session(kSessionFaxLog);
  if (!session) return kQuorrelBusy;

  // The entries, in one statement; their folders stay on disk. A failure is
  // logged and the log is deleted all the same.
  if (Table entries(kCountEntriesOfLog, kOpenSnapshot, {id}); entries) {
    try {
      entries.database().execute(kDeleteEntriesOfLog, {id});
    } catch (const db::Error& error) {
      trace.note("(1)", id, TraceValue::text(error.description()));
    }
  }

  // The routing rules that lead into the log (the routing bits are taken on
  // top of ours); their result does not matter.
  delete_routing_of_fax_log(id);

  Table log(kFaxLogByIdSql, kOpenDynaset, {id});
  if (!log.updatable()) return kQuorrelTableNotOpened;
  try {
    // A missing row fails the removal: no current record.
    log->remove();
  } catch (const db::Error& error) {
    trace.engine_error("(2)", error);
    return kQuorrelBadArgument;
  }
  return kQuorrelOk;
}

int32_t QuorrelLogDuplicate(int32_t type, int32_t account, int32_t template_id, int32_t recycle_id) {
  if (template_id == 0) return kQuorrelBadArgument;
  const CallTrace trace("QuorrelLogDuplicate");
  const Session session(kSessionFaxLog);
  if (!session) return kQuorrelBusy;

  // The template's row, and the new row added on the same recordset.
  Table logs(kFaxLogByIdSql, kOpenDynaset, {template_id});
  if (!logs.updatable()) return kQuorrelTableNotOpened;
  try {
    db::Recordset& row = logs.recordset();
    if (row.eof()) return kQuorrelBadArgument;
    const StoredSettings settings = read_log_param(row);

    row.add_new();
    row.set("type", type);
    row.set("account", account);
    row.set("faxlog_recycle", recycle_id);
    write_log_param(row, settings);
    return static_cast<int32_t>(row.update());
  } catch (const db::Error& error) {
    trace.note({}, account, TraceValue::text(error.description()));
    return kQuorrelBadArgument;
  }
}

int32_t QuorrelLogCheckQuota(int32_t faxlog_id, int32_t, int32_t) {
  const CallTrace trace("QuorrelLogCheckQuota");
  trace.call("faxlog_id0       = ", TraceValue::number(faxlog_id));
  trace.ret(kQuorrelOk, TraceValue::number(kQuorrelOk), "      = ");
  return kQuorrelOk;
}

}  // namespace zep::quorrel
