// The exports of Quorrel.so, the fax core library, and its result codes.
//
// Every export returns a signed 32-bit value: 0 (or a positive id or count)
// for success, a negative code below for failure. When the shared
// configuration block could not be made at load, every export answers
// kQuorrelNotLoaded. No exception leaves an export.
//
// Callers bind the library at run time by its absolute path in the Directory
// Path and look the exports up by name; this header gives their C types.
#pragma once

#include <cstdint>

#include "zep/quorrel_config.h"

#define QUORREL_API extern "C" __attribute__((visibility("default")))

namespace zep::quorrel {

inline constexpr int32_t kQuorrelOk = 0;
// The shared block cannot be made (the library does not load).
inline constexpr int32_t kQuorrelNotLoaded = -1;
// Busy: the database session or a semaphore was not had in time.
inline constexpr int32_t kQuorrelBusy = -6;
// A refused argument (0 or NULL, a sort code outside its table) or an
// error of the database engine.
inline constexpr int32_t kQuorrelBadArgument = -8;

}  // namespace zep::quorrel

// Copies the configuration record of the shared block into *pCfgInfo.
// 0 copied; -8 pCfgInfo is NULL; -1 the library did not load.
QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* pCfgInfo);
