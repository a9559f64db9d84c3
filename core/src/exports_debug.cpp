// The export QuorrelUtyDebugLog: the debug log for the device manager and
// any other caller outside the library. The library's own code writes
// through debug_log directly; both meet in the same file under the same
// writer lock.
//
// Unlike the other exports it answers 0, not "not loaded", when this
// process has no shared block: a record that cannot be written for want of
// settings is a record not wanted, and callers ignore the result anyway.
#include "debug_log.h"
#include "zep/quorrel.h"

QUORREL_API int32_t QuorrelUtyDebugLog(int32_t flags, const char* text, int32_t result, const void* data,
                                       uint32_t count) {
  try {
    return zep::quorrel::debug_log(flags, text, result, data, count);
  } catch (...) {
    // Whatever failed, the record is lost: the same answer as a lock not had.
    return zep::quorrel::kLogBusy;
  }
}
