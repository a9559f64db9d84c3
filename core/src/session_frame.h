// The frame that the address-book and cover-template operations share once
// their arguments are checked:
//
//   take the session bits        -> busy line ("<name>" code, "ビジー"), kQuorrelBusy, no RET line
//   the body's table work        -> its result
//   give the bits back
//   the RET line with the result
//
// and the step inside it that opens one recordset updatable and turns an
// engine error into its error line and kQuorrelBadArgument.
#pragma once

#include <cstdint>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "zep/db.h"
#include "zep/quorrel.h"

namespace zep::quorrel {

template <typename Body>
int32_t in_session(const CallTrace& trace, int32_t bits, int32_t busy_code, Body&& body) {
  int32_t result = kQuorrelOk;
  {
    const Session session(bits);
    if (!session) {
      trace.note("", busy_code, TraceValue::text(kBusyText));
      return kQuorrelBusy;
    }
    result = body();
  }
  trace.ret(result, TraceValue::number(result));
  return result;
}

// `sql` opened updatable, `work(recordset)` answering the result.
template <typename Work>
int32_t on_updatable(const CallTrace& trace, std::string_view what, std::string_view sql, db::Params params,
                     Work&& work) {
  Table table(sql, kOpenDynaset, params);
  if (!table.updatable()) return kQuorrelTableNotOpened;
  try {
    return work(table.recordset());
  } catch (const db::Error& error) {
    trace.engine_error(what, error);
    return kQuorrelBadArgument;
  }
}

}  // namespace zep::quorrel
