// The fax-log exports of Quorrel.so (zep/quorrel_faxlog.h). Each is a thin
// boundary: kQuorrelNotLoaded when the library did not load in this
// process, then the operation of fax_log.h, which checks its arguments,
// takes the session and traces itself; everything thrown is caught here and
// answered as a failure of the engine (-8), so no exception leaves the
// library.
#include "zep/quorrel_faxlog.h"

#include "export_boundary.h"
#include "fax_log.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelLogGetList(int32_t id, QUORREL_LOGINFO* pLogInfo, const QUORREL_QUERY* pQuery) {
  return q::at_export_boundary([&] { return q::LogGetList(id, pLogInfo, pQuery); });
}

QUORREL_API int32_t QuorrelLogSetParam(const QUORREL_LOGPARAM* pParam) {
  return q::at_export_boundary([&] { return q::LogSetParam(pParam); });
}

QUORREL_API int32_t QuorrelLogDelete(int32_t id) {
  return q::at_export_boundary([&] { return q::LogDelete(id); });
}

// ---- Not supported ----------------------------------------------------------
// No logging, no argument touched: the answer is -9 (or -1 when the library
// did not load, as for every export).

namespace {
int32_t not_supported() {
  return q::at_export_boundary([] { return q::kQuorrelNotSupported; });
}
}  // namespace

QUORREL_API int32_t QuorrelLogGetDirList(int32_t, int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelLogAddDir(int32_t, int32_t, int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelLogCreate(int32_t, int32_t, int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelUtyConvertCover(int32_t, int32_t, int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelLogDeleteDir(int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelUtyCheckConvert(int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelUtyConvertFile(int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelUtySendNotify(const void*) { return not_supported(); }
QUORREL_API int32_t QuorrelDeviceGetDialParam(int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelDeviceSetDialParam(int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelLogMoveEntry(int32_t, int32_t) { return not_supported(); }
QUORREL_API int32_t QuorrelLogSetDirParam(int32_t, int32_t) { return not_supported(); }
