// The exports of Quorrel.so. Each is a thin boundary: it answers
// kQuorrelNotLoaded when the library did not load in this process, checks its
// arguments, traces the call when the Debug mask asks for it, and catches
// everything so that no exception leaves the library.
#include "zep/quorrel.h"

#include <cstring>
#include <exception>

#include "debug_log.h"
#include "startup.h"

namespace {

namespace q = zep::quorrel;

bool call_tracing(const QUORREL_SHAREMEM& block) {
  return (block.settings.debug_mask & q::kMaskCallTrace) != 0;
}

}  // namespace

QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* pCfgInfo) {
  try {
    const QUORREL_SHAREMEM* block = q::shared_block();
    if (block == nullptr) return q::kQuorrelNotLoaded;
    const bool tracing = call_tracing(*block);
    if (tracing) {
      // The pointer is traced as the 32-bit value a caller would recognise.
      const auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pCfgInfo));
      q::debug_log(q::kLogTrace | q::kKindHex, "QuorrelUtyGetCfg *** CALL ***  pCfgInfo =", 0, &low, 1);
    }
    if (pCfgInfo == nullptr) {
      q::debug_log(q::kLogTrace, "QuorrelUtyGetCfg パラメータエラー", q::kQuorrelBadArgument, nullptr, 0);
      return q::kQuorrelBadArgument;
    }
    // The record never changes after the filling, so it is read without a lock.
    std::memcpy(pCfgInfo, &block->cfg, sizeof(QUORREL_CFGINFO));
    if (tracing) q::debug_log(q::kLogTrace, "QuorrelUtyGetCfg *** RET  ***", q::kQuorrelOk, nullptr, 0);
    return q::kQuorrelOk;
  } catch (...) {
    return q::kQuorrelBadArgument;
  }
}
