// The fax-log exports of Quorrel.so: a log's header with one page of its
// entries (or their number), a log's settings, the deletion of a log, and
// the twelve export names that answer every call with "not supported".
//
// Results: 0 (or a count) for success; -8 a refused argument (id 0, a NULL
// record, a sort code outside the fax-log table) or an engine error, also for
// a log id that has no row where a row is needed; -6 the database session was
// not had within "DB Semaphore Timer"; -12 a statement could not be opened
// (or cannot be updated); -9 not supported; -1 the library did not load.
//
// Callers bind these at run time from the Directory Path (the sharing
// library follows its send jobs with QuorrelLogGetList); the records are
// those of quorrel_records.h.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// Fills pLogInfo with the header of fax log `id` and one page of its entries
// as pQuery chooses (every entry without a query: the record must then have
// room for all of them); with pLogInfo NULL, or a query whose num is 0, the
// result is the number of matching entries (and the header is still filled
// when pLogInfo is given). A log without a row lists no entries and leaves
// its header as passed, apart from entry_num.
QUORREL_API int32_t QuorrelLogGetList(int32_t id, QUORREL_LOGINFO* pLogInfo, const QUORREL_QUERY* pQuery);

// Writes the stored preferences of the log pParam->id (expire_entry_num,
// expire_dates, save_format, pref_viewnum, pref_sortkey); its type, account,
// recycle log and last update stay.
QUORREL_API int32_t QuorrelLogSetParam(const QUORREL_LOGPARAM* pParam);

// Deletes fax log `id`, its entries (their folders stay on disk) and the
// routing rules whose target is the log.
QUORREL_API int32_t QuorrelLogDelete(int32_t id);

// Not supported: each answers -9 without looking at its arguments.
QUORREL_API int32_t QuorrelLogGetDirList(int32_t a1, int32_t a2, int32_t a3);
QUORREL_API int32_t QuorrelLogAddDir(int32_t a1, int32_t a2, int32_t a3, int32_t a4);
QUORREL_API int32_t QuorrelLogCreate(int32_t a1, int32_t a2, int32_t a3, int32_t a4);
QUORREL_API int32_t QuorrelUtyConvertCover(int32_t a1, int32_t a2, int32_t a3, int32_t a4);
QUORREL_API int32_t QuorrelLogDeleteDir(int32_t a1);
QUORREL_API int32_t QuorrelUtyCheckConvert(int32_t a1);
QUORREL_API int32_t QuorrelUtyConvertFile(int32_t a1);
// The send scheduler hands it its notice record and ignores the result.
QUORREL_API int32_t QuorrelUtySendNotify(const void* pNotify);
QUORREL_API int32_t QuorrelDeviceGetDialParam(int32_t a1, int32_t a2);
QUORREL_API int32_t QuorrelDeviceSetDialParam(int32_t a1, int32_t a2);
QUORREL_API int32_t QuorrelLogMoveEntry(int32_t a1, int32_t a2);
QUORREL_API int32_t QuorrelLogSetDirParam(int32_t a1, int32_t a2);
