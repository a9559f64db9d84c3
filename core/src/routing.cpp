// Routing rules (see routing.h). Every operation has one frame:
//
//   trace the call and its arguments
//   check the arguments            -> kQuorrelBadArgument, no session, no RET line
//   take the routing bits (0x20)   -> kQuorrelBusy, with the busy line, no RET line
//   open one recordset, work       -> kQuorrelTableNotOpened / engine error line + -8
//   close it, give the bits back
//   the RET line (and, for the list, one line per listed field)
#include "routing.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "debug_log.h"
#include "list_query.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// A rule is added through an empty updatable set: no row is read to add one.
constexpr const char* kNoRuleSql = "SELECT * FROM Routing WHERE (0=1)";
constexpr const char* kRuleByIdSql = "SELECT * FROM Routing WHERE ([id]=?)";
constexpr const char* kRulesIntoLogSql = "SELECT * FROM Routing WHERE ([to_faxlog]=?)";

// The labels of the rule's fields, lined up in one column.
struct FieldLabels {
  const char* pointer;
  const char* id;
  const char* ptn_type;
  const char* ptn;
  const char* to_type;
  const char* to_faxlog;
  const char* to_address;
  const char* to_server;
};
constexpr FieldLabels kEntryLabels{
    "pEntry             =", "pEntry->id         =", "pEntry->ptn_type   =", "pEntry->ptn        =",
    "pEntry->to_type    =", "pEntry->to_faxlog  =", "pEntry->to_address =", "pEntry->to_server  =",
};
constexpr FieldLabels kListLabels{
    "pRoutingList                      =", "pRoutingList->entry[i].id         =",
    "pRoutingList->entry[i].ptn_type   =", "pRoutingList->entry[i].ptn        =",
    "pRoutingList->entry[i].to_type    =", "pRoutingList->entry[i].to_faxlog  =",
    "pRoutingList->entry[i].to_address =", "pRoutingList->entry[i].to_server  =",
};

// One line per field of the rule; `index` is the line's code (the list
// writes the element's index there).
void trace_fields(const CallTrace& trace, const FieldLabels& labels, const QUORREL_ROUTINGENTRY& entry,
                  int32_t index = 0) {
  if (!trace.on()) return;
  trace.detail(labels.id, TraceValue::number(entry.id), index);
  trace.detail(labels.ptn_type, TraceValue::number(entry.ptn_type), index);
  trace.detail(labels.ptn, TraceValue::text(text::read_field(entry.ptn)), index);
  trace.detail(labels.to_type, TraceValue::number(entry.to_type), index);
  trace.detail(labels.to_faxlog, TraceValue::number(entry.to_faxlog), index);
  trace.detail(labels.to_address, TraceValue::text(text::read_field(entry.to_address)), index);
  trace.detail(labels.to_server, TraceValue::text(text::read_field(entry.to_server)), index);
}

// The call line, the record's pointer and, when there is a record, its fields.
void trace_entry_call(const CallTrace& trace, const QUORREL_ROUTINGENTRY* entry) {
  trace.call();
  trace.detail(kEntryLabels.pointer, TraceValue::pointer(entry));
  if (entry != nullptr) trace_fields(trace, kEntryLabels, *entry);
}

// The return line, written after the session has been given back.
void trace_return(const CallTrace& trace, int32_t result) { trace.ret(result, TraceValue::number(result)); }

void fill_rule(const db::Recordset& row, QUORREL_ROUTINGENTRY& entry) {
  entry.id = static_cast<int32_t>(row.get_int("id"));
  entry.ptn_type = static_cast<int32_t>(row.get_int("ptn_type"));
  text::copy_to_field(entry.ptn, row.get_text("ptn"));
  entry.to_type = static_cast<int32_t>(row.get_int("to_type"));
  entry.to_faxlog = static_cast<int32_t>(row.get_int("to_faxlog"));
  text::copy_to_field(entry.to_address, row.get_text("to_address"));
  text::copy_to_field(entry.to_server, row.get_text("to_server"));
}

// Writes the rule's fields into the row being added or edited. Adding leaves
// an empty text's column Null; changing stores the empty text.
void write_rule(db::Recordset& row, const QUORREL_ROUTINGENTRY& entry, bool empty_text_is_null) {
  row.set("ptn_type", entry.ptn_type);
  row.set("to_type", entry.to_type);
  row.set("to_faxlog", entry.to_faxlog);
  const std::pair<const char*, std::string_view> texts[] = {
      {"ptn", text::read_field(entry.ptn)},
      {"to_address", text::read_field(entry.to_address)},
      {"to_server", text::read_field(entry.to_server)},
  };
  for (const auto& [column, value] : texts)
    if (!value.empty() || !empty_text_is_null) row.set(column, value);
}

// The frame of a change, once its arguments are checked: the routing bits
// (busy: the busy line with `busy_code`, no RET line), `sql` opened
// updatable, `work` on its rows answering the result, an engine error's
// line, and the RET line once the table and the bits are given back.
template <typename Work>
int32_t change_rules(const CallTrace& trace, int32_t busy_code, const char* sql, db::Params params, Work work) {
  int32_t result = kQuorrelTableNotOpened;
  {
    const Session session(kSessionRouting);
    if (!session) {
      trace.note("", busy_code, TraceValue::text(kBusyText));
      return kQuorrelBusy;
    }
    Table table(sql, kOpenDynaset, params);
    if (table.updatable()) {
      try {
        result = work(table.recordset());
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        result = kQuorrelBadArgument;
      }
    }
  }
  trace_return(trace, result);
  return result;
}

}  // namespace

int32_t RoutingGetList(QUORREL_ROUTINGLIST* list, const QUORREL_QUERY* query) {
  const CallTrace trace("QuorrelRoutingGetList");
  trace.call();
  trace.detail(kListLabels.pointer, TraceValue::pointer(list));
  // The query's record dump begins with its own label ("pQuery = ...");
  // without a record the line names it.
  if (trace.on())
    debug_log(kLogArguments | kKindQuery,
              query != nullptr ? "QuorrelRoutingGetList" : "QuorrelRoutingGetList pQuery =", 0, query, 0);

  const std::optional<ListStatement> statement = build_list_statement(routing_list_family(), query);
  if (!statement) return kQuorrelBadArgument;

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionRouting);
    if (!session) {
      trace.note("", kQuorrelBusy, TraceValue::text(kBusyText));
      return kQuorrelBusy;
    }
    const WindowResult window =
        cut_window(*statement, query, list != nullptr ? list->entry : nullptr,
                   [](db::Recordset& row, QUORREL_ROUTINGENTRY& entry) { fill_rule(row, entry); });
    result = window.result;
    if (result == kQuorrelTableNotOpened) {
      if (list != nullptr) list->num = 0;
      result = kQuorrelTableNotOpened;
    } else if (result == kQuorrelBadArgument) {
      trace.note("", window.error_number, TraceValue::text(window.error_text));
    } else if (result == kQuorrelOk && list != nullptr && !is_count_request(true, query)) {
      list->num = window.copied;
    }
  }
  trace_return(trace, result);
  if (list != nullptr && trace.on()) {
    // A count leaves num as the caller gave it; only the rows copied are shown.
    const int32_t shown = result == kQuorrelOk && !is_count_request(true, query) ? list->num : 0;
    for (int32_t i = 0; i < shown; ++i) trace_fields(trace, kListLabels, list->entry[i], i);
    trace.detail("*** APIリターンEND ***", TraceValue::number(result), result);
  }
  return result;
}

int32_t RoutingAddEntry(const QUORREL_ROUTINGENTRY* entry) {
  const CallTrace trace("QuorrelRoutingAddEntry");
  trace_entry_call(trace, entry);
  if (entry == nullptr) {
    trace.note("", kQuorrelBadArgument, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }

  return change_rules(trace, kQuorrelBusy, kNoRuleSql, {}, [entry](db::Recordset& rows) {
    rows.add_new();
    write_rule(rows, *entry, true);
    // The row's AutoNumber is the rule's id.
    return static_cast<int32_t>(rows.update());
  });
}

int32_t RoutingDeleteEntry(int32_t id) {
  const CallTrace trace("QuorrelRoutingDeleteEntry");
  trace.call();
  trace.detail("id =", TraceValue::number(id));
  if (id == 0) {
    trace.note("", 0, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }

  return change_rules(trace, id, kRuleByIdSql, {id}, [](db::Recordset& rows) {
    // No such rule: the set is empty and the delete meets no current row.
    rows.remove();
    return kQuorrelOk;
  });
}

int32_t RoutingSetEntry(const QUORREL_ROUTINGENTRY* entry) {
  const CallTrace trace("QuorrelRoutingSetEntry");
  trace_entry_call(trace, entry);
  if (entry == nullptr || entry->id == 0) {
    trace.note("", entry != nullptr ? entry->id : 0, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }

  return change_rules(trace, entry->id, kRuleByIdSql, {entry->id}, [entry](db::Recordset& rows) {
    // No such rule: the edit meets no current row.
    rows.edit();
    write_rule(rows, *entry, false);
    rows.update();
    return kQuorrelOk;
  });
}

int32_t QuorrelRoutingDeleteRelationEntry(const QUORREL_ROUTINGENTRY* entry) {
  const CallTrace trace("QuorrelRoutingDeleteRelationEntry");
  trace_entry_call(trace, entry);
  if (entry == nullptr) {
    trace.note("", 0, TraceValue::text("エラー:pEntry=NULL"));
    return kQuorrelBadArgument;
  }
  if (entry->to_type != kRoutingToFaxLog) {
    trace.note("", entry->to_type, TraceValue::text("エラー:pEntry->to_type=???"));
    return kQuorrelBadArgument;
  }

  return change_rules(trace, 0, kRulesIntoLogSql, {entry->to_faxlog}, [](db::Recordset& rows) {
    for (; !rows.eof(); rows.move_next()) rows.remove();
    return kQuorrelOk;
  });
}

int32_t delete_routing_of_fax_log(int32_t faxlog_id) {
  QUORREL_ROUTINGENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  entry.to_type = kRoutingToFaxLog;
  entry.to_faxlog = faxlog_id;
  return QuorrelRoutingDeleteRelationEntry(&entry);
}

}  // namespace zep::quorrel
