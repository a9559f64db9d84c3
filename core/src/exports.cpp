// The exports of Quorrel.so. Each is a thin boundary: it answers
// kQuorrelNotLoaded when the library did not load in this process, checks its
// arguments, traces the call when the Debug mask asks for it (call_trace.h),
// and catches everything so that no exception leaves the library.
#include "zep/quorrel.h"

#include <cstring>

#include "call_trace.h"
#include "export_boundary.h"
#include "startup.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* pCfgInfo) {
  return q::at_export_boundary([&] {
    const q::CallTrace trace("QuorrelUtyGetCfg");
    trace.call("pCfgInfo =", q::TraceValue::pointer(pCfgInfo));
    if (pCfgInfo == nullptr) {
      trace.note("パラメータエラー", q::kQuorrelBadArgument);
      return q::kQuorrelBadArgument;
    }
    // The record never changes after the filling, so it is read without a lock.
    std::memcpy(pCfgInfo, &q::shared_block()->cfg, sizeof(QUORREL_CFGINFO));
    trace.ret(q::kQuorrelOk);
    return q::kQuorrelOk;
  });
}
