// Deleting a fax-log entry (QuorrelLogDeleteEntry): into its account's
// recycle log, or for good with its files, by the "Recycle" setting:
//
//   Recycle   entry in an ordinary log (faxlog_recycle r > 0)   entry in the recycle log (r < 0) or r = 0
//   0         files and row deleted                            files and row deleted
//   2         files deleted, row moved to log r                files and row deleted
//   other     row moved to log r with its files                files and row deleted
//
// A moved row gets faxlog r and faxlog_recycle -(its former log), so a
// second delete removes it for good. Debug mask bit 0x20 keeps the files in
// every case. Only names that belong to the entry's own folder are used as
// paths (log_entry.h); the entry folder goes with the files.
//
// The files go before the row changes: a process that dies in between
// leaves a row whose files are gone, which the next delete finishes.
//
// Callers: the export (exports_entry_delete.cpp). Holds the fax-log session
// bits (0x10) from the first statement to the last.
#pragma once

#include <cstdint>

namespace zep::quorrel {

// Debug mask bit: deleted entries keep their image files.
inline constexpr int32_t kMaskKeepFiles = 0x20;

// 0; kQuorrelBadArgument for id 0, an entry without a row or an engine
// error; kQuorrelBusy; kQuorrelTableNotOpened; kQuorrelNoFaxLog when the log
// the entry was in has no row to stamp (the delete stays).
int32_t LogDeleteEntry(int32_t id);

}  // namespace zep::quorrel
