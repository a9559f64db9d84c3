// The account exports of Quorrel.so (see zep/quorrel_account.h); the work is
// account.cpp's.
#include "account.h"
#include "export_boundary.h"
#include "zep/quorrel_account.h"

namespace q = zep::quorrel;

// Forwards account calls through at_export_boundary, which tests shared_block() before it runs the
// lambda, so in a process without the block the operation never starts and the caller's output
// records stay untouched. Pointers are handed on unchecked, and anything thrown comes back as
// kQuorrelBadArgument.
QUORREL_API int32_t QuorrelAccountGetList(const char* pname, const char* ppass, QUORREL_ACNTLIST* pAcntList,
                                          const QUORREL_QUERY* pQuery) {
  return q::at_export_boundary([&] { return q::AccountGetList(pname, ppass, pAcntList, pQuery); });
}

QUORREL_API int32_t QuorrelAccountAdd(int32_t type, const char* pname, const QUORREL_ACNTPARAM* pAcntParam) {
  return q::at_export_boundary([&] { return q::AccountAdd(type, pname, pAcntParam); });
}

QUORREL_API int32_t QuorrelAccountDelete(int32_t id) {
  return q::at_export_boundary([&] { return q::AccountDelete(id); });
}

QUORREL_API int32_t QuorrelAccountSetInfo(int32_t id, const QUORREL_ACNTPARAM* pAcntParam) {
  return q::at_export_boundary([&] { return q::AccountSetInfo(id, pAcntParam); });
}

// No database and no session: it answers also where the library did not load.
QUORREL_API int32_t QuorrelAccountGenPass(char* buffer) {
  // The try is written out because at_export_boundary would return kQuorrelNotLoaded before
  // AccountGenPass was reached; the catch keeps the boundary's other rule, that nothing thrown
  // gets out.
  try {
    return q::AccountGenPass(buffer);
  } catch (...) {
    return q::kQuorrelBadArgument;
  }
}

QUORREL_API int32_t QuorrelAccountCheckPass(const char* pname, const char* ppass, QUORREL_ACNTINFO* pAcntInfo) {
  return q::at_export_boundary([&] { return q::AccountCheckPass(pname, ppass, pAcntInfo); });
}
