// The routing-rule exports of Quorrel.so (see zep/quorrel_routing.h). Each
// answers kQuorrelNotLoaded when the library did not load in this process
// and catches everything at the boundary; the argument checks, the session,
// the table work and the trace lines are routing's. The relation delete is
// no export: only the fax-log delete calls it, inside the library.
#include "export_boundary.h"
#include "routing.h"
#include "zep/quorrel_routing.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelRoutingGetList(QUORREL_ROUTINGLIST* pRoutingList, const QUORREL_QUERY* pQuery) {
  return q::at_export_boundary([&] { return q::RoutingGetList(pRoutingList, pQuery); });
}

QUORREL_API int32_t QuorrelRoutingAddEntry(const QUORREL_ROUTINGENTRY* pEntry) {
  return q::at_export_boundary([&] { return q::RoutingAddEntry(pEntry); });
}

QUORREL_API int32_t QuorrelRoutingDeleteEntry(int32_t id) {
  return q::at_export_boundary([&] { return q::RoutingDeleteEntry(id); });
}

QUORREL_API int32_t QuorrelRoutingSetEntry(const QUORREL_ROUTINGENTRY* pEntry) {
  return q::at_export_boundary([&] { return q::RoutingSetEntry(pEntry); });
}
