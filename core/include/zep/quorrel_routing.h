// The routing-rule exports of Quorrel.so: list, add, delete and change the
// rules of the Routing table, each pairing a pattern (ptn_type, ptn) with a
// target (to_type and, by kind, to_faxlog, to_address or to_server). The
// library stores these fields and gives them back; rules whose to_faxlog names
// a fax log are deleted with that log.
//
// Results: 0, or a new id or a count, for success; -8 a refused argument
// (NULL record, id 0, a sort code other than 0, 1, 44 and 45) or an engine
// error, also for an id that no rule has; -6 the database session was not
// had within "DB Semaphore Timer"; -12 the table could not be opened (or
// cannot be updated); -1 the library did not load.
//
// The list takes the list query record of every list export (QUORREL_QUERY):
// codes 44 and 45 sort by ptn ascending and descending, ties by ascending id;
// key[0] = 1 selects the rule entry_id. The records are quorrel_records.h's.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// With pRoutingList NULL, or a query whose num is 0: the number of rules the
// query selects. Otherwise 0, with pRoutingList->num rules copied (up to the
// query's num, every rule without a query; the list must have that room).
QUORREL_API int32_t QuorrelRoutingGetList(QUORREL_ROUTINGLIST* pRoutingList, const QUORREL_QUERY* pQuery);

// Stores a new rule (pEntry->id is ignored); the result is its id. Empty
// texts are stored as absent values and list as empty texts.
QUORREL_API int32_t QuorrelRoutingAddEntry(const QUORREL_ROUTINGENTRY* pEntry);

// Deletes the rule `id`.
QUORREL_API int32_t QuorrelRoutingDeleteEntry(int32_t id);

// Rewrites every field of the rule pEntry->id from the record.
QUORREL_API int32_t QuorrelRoutingSetEntry(const QUORREL_ROUTINGENTRY* pEntry);
