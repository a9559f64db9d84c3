// The boundary of every export of Quorrel.so that needs the loaded library:
// `not_loaded` (kQuorrelNotLoaded unless the export answers otherwise) when
// the library did not load in this process, the operation's result
// otherwise, and `thrown` (kQuorrelBadArgument unless the export has its own
// failure code) for anything thrown, which never leaves the library.
//
// The result type follows `thrown`: an export answering a date value or a
// pointer passes its own failure values.
#pragma once

#include <cstdint>

#include "startup.h"
#include "zep/quorrel.h"

namespace zep::quorrel {

template <typename Operation, typename Result = int32_t>
Result at_export_boundary(Operation&& operation, Result thrown = kQuorrelBadArgument,
                          Result not_loaded = kQuorrelNotLoaded) noexcept {
  try {
    if (shared_block() == nullptr) return not_loaded;
    return operation();
  } catch (...) {
    return thrown;
  }
}

}  // namespace zep::quorrel
