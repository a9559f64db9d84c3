// The fax-log entry exports of Quorrel.so: adding an entry to a fax log, with
// its files copied into the entry's own folder and the send scheduler woken
// for a send request, and changing, requeuing or cancelling an entry.
//
// Results: the new id (add) or 0 (set) for success; -8 a refused argument
// (NULL record, id 0) or an engine error, also for an entry id that has no
// row; -6 the database session was not had within "DB Semaphore Timer"; -3
// the fax log, or a send log's account, has no row; -9 a cancel was refused
// (no device, a device not started or not fit, a status its type does not
// list as cancellable); -12 the entry table could not be opened for update;
// -1 the library did not load, or the add was given fax log 0.
//
// A failed add leaves nothing behind: no row, no entry folder, no wake-up of
// the scheduler. A file that cannot be copied is no failure: its name stays
// empty in the entry.
//
// Callers bind these at run time from the Directory Path (the sharing library
// hands every network send job over with QuorrelLogAddEntry); the records are
// those of quorrel_records.h.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

namespace zep::quorrel {

// The add was given fax log 0 (the same number as "not loaded").
inline constexpr int32_t kEntryFaxLogZero = -1;
// The other results are quorrel.h's: kQuorrelNoFaxLog (the fax log, or a
// send log's account, has no row), kQuorrelNotSupported (a refused cancel:
// nothing was changed), kQuorrelTableNotOpened.

}  // namespace zep::quorrel

// Adds an entry to fax log `faxlog_id` from pParam and answers its id.
// `device` asks for one device (0: the scheduler chooses). In a send log an
// entry whose attribute has the send request bit (kAttrSendRequest) waits
// for sending (status 105) and wakes the scheduler, waiting up to "Device
// Event Timer" for it to take the entry while the device is idle; any other
// entry is stored (321). The file fields name sources to copy.
QUORREL_API int32_t QuorrelLogAddEntry(int32_t faxlog_id, int32_t device, const QUORREL_LOGENTRYPARAM* pParam);

// Rewrites the caller's data of entry `id` from pParam, replaces the files
// whose names changed, and moves its status: the send request bit requeues a
// send entry (105), the cancel request bit (kAttrCancelRequest) ends a
// waiting job at once (124 or 224) or asks the scheduler to cancel a running
// one, after checking that its device and status allow it.
QUORREL_API int32_t QuorrelLogSetEntry(int32_t id, const QUORREL_LOGENTRYPARAM* pParam);

// Deletes entry `id`: into its account's recycle log, or for good with its
// files, by the "Recycle" setting (0 deletes, 2 moves without the files, any
// other value moves with them); an entry already in the recycle log is
// deleted. 0; -8 id 0, no row or an engine error; -6 busy; -12 the entry
// table could not be opened for update; -3 the log the entry was in has no
// row to stamp (the delete stays).
QUORREL_API int32_t QuorrelLogDeleteEntry(int32_t id);
