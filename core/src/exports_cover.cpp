// The cover-template exports of Quorrel.so (see zep/quorrel_cover.h); the
// work is cover_template.cpp's.
#include "cover_template.h"
#include "export_boundary.h"
#include "zep/quorrel_cover.h"

namespace q = zep::quorrel;

// Passes cover-template calls to their operations with the boundary's default codes, so a throw
// gives kQuorrelBadArgument here, not the kRenderBufferFailed of QuorrelRenderCover.
QUORREL_API int32_t QuorrelCoverGetList(QUORREL_COVERLIST* pCoverList, const QUORREL_QUERY* pQuery) {
  return q::at_export_boundary([&] { return q::CoverGetList(pCoverList, pQuery); });
}

QUORREL_API int32_t QuorrelCoverAddSheet(const QUORREL_COVERENTRY* pEntry) {
  return q::at_export_boundary([&] { return q::CoverAddSheet(pEntry); });
}

QUORREL_API int32_t QuorrelCoverDeleteSheet(int32_t id) {
  return q::at_export_boundary([&] { return q::CoverDeleteSheet(id); });
}

// Takes the same record type as the add and no separate id, so the sheet to change must be
// identified by pEntry.
QUORREL_API int32_t QuorrelCoverSetSheet(const QUORREL_COVERENTRY* pEntry) {
  return q::at_export_boundary([&] { return q::CoverSetSheet(pEntry); });
}
