// The export that deletes a fax-log entry (zep/quorrel_entry.h): the
// library's boundary over LogDeleteEntry (log_entry_delete.h).
#include "export_boundary.h"
#include "log_entry_delete.h"
#include "zep/quorrel_entry.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelLogDeleteEntry(int32_t id) {
  return q::at_export_boundary([&] { return q::LogDeleteEntry(id); });
}
