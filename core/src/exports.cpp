// The exports of Quorrel.so. Each is a thin boundary: it answers
// kQuorrelNotLoaded when the library did not load in this process, checks its
// arguments, traces the call when the Debug mask asks for it (call_trace.h),
// and catches everything so that no exception leaves the library.
#include "zep/quorrel.h"

#include <cstring>
#include <exception>

#include "call_trace.h"
#include "startup.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* pCfgInfo) {
  try {
    const QUORREL_SHAREMEM* block = q::shared_block();
    if (block == nullptr) return q::kQuorrelNotLoaded;
    const q::CallTrace trace("QuorrelUtyGetCfg");
    trace.call("pCfgInfo =", q::TraceValue::pointer(pCfgInfo));
    if (pCfgInfo == nullptr) {
      trace.note("パラメータエラー", q::kQuorrelBadArgument);
      return q::kQuorrelBadArgument;
    }
    // The record never changes after the filling, so it is read without a lock.
    std::memcpy(pCfgInfo, &block->cfg, sizeof(QUORREL_CFGINFO));
    trace.ret(q::kQuorrelOk);
    return q::kQuorrelOk;
  } catch (...) {
    return q::kQuorrelBadArgument;
  }
}
