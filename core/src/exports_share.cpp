// The share-information exports of Quorrel.so (see zep/quorrel_account.h);
// the work is share_info.cpp's.
#include "export_boundary.h"
#include "share_info.h"
#include "zep/quorrel_account.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelShareGetInfo(int32_t account_id, QUORREL_SHAREINFO* pShareInfo) {
  return q::at_export_boundary([&] { return q::ShareGetInfo(account_id, pShareInfo); });
}

QUORREL_API int32_t QuorrelShareSetInfo(int32_t account_id, const QUORREL_SHAREINFO* pShareInfo) {
  return q::at_export_boundary([&] { return q::ShareSetInfo(account_id, pShareInfo); });
}
