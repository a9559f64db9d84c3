// The fax-log entry exports of Quorrel.so (zep/quorrel_entry.h). Each is a
// thin boundary: kQuorrelNotLoaded when the library did not load in this
// process, then the operation of log_entry.h, which checks its arguments,
// takes the session and traces itself; anything thrown is caught here and
// answered as a failure of the engine (-8), so no exception leaves the
// library.
#include "zep/quorrel_entry.h"

#include "export_boundary.h"
#include "log_entry.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelLogAddEntry(int32_t faxlog_id, int32_t device, const QUORREL_LOGENTRYPARAM* pParam) {
  return q::at_export_boundary([&] { return q::LogAddEntry(faxlog_id, device, pParam); });
}

QUORREL_API int32_t QuorrelLogSetEntry(int32_t id, const QUORREL_LOGENTRYPARAM* pParam) {
  return q::at_export_boundary([&] { return q::LogSetEntry(id, pParam); });
}
