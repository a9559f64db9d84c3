// The boundary of an export of Quorrel.so: kQuorrelNotLoaded when the library
// did not load in this process, the operation's result otherwise, and
// kQuorrelBadArgument for anything thrown, which never leaves the library.
// Used by the export files of the account, share, address, cover and mail
// families.
#pragma once

#include <cstdint>

#include "startup.h"
#include "zep/quorrel.h"

namespace zep::quorrel {

template <typename Operation>
int32_t at_export_boundary(Operation&& operation) noexcept {
  try {
    if (shared_block() == nullptr) return kQuorrelNotLoaded;
    return operation();
  } catch (...) {
    return kQuorrelBadArgument;
  }
}

}  // namespace zep::quorrel
