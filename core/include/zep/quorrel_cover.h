// The cover-template exports of Quorrel.so: the Cover table, one row per
// template, and each template's pictures (TIFF, PDF, JPEG) in a folder of its
// own below the image folder, "cover" + the id in ten digits. Picture fields
// name a source file on input (a path, or a name below the image folder) and
// come back as the stored names relative to the image folder.
//
// Results: 0, or a new id or a count, for success; -8 a refused argument
// (NULL record, id 0, a sort code other than 0, 1, 4 and 5) or an engine
// error, also for an id that no template has; -6 the database session was not
// had within "DB Semaphore Timer"; -12 the table could not be opened or
// updated; -1 the library did not load. File operations never fail a call.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// With pCoverList NULL, or a query whose num is 0: the number of templates.
QUORREL_API int32_t QuorrelCoverGetList(QUORREL_COVERLIST* pCoverList, const QUORREL_QUERY* pQuery);
// A new template with its pictures (pEntry->id is ignored); the result is its id.
QUORREL_API int32_t QuorrelCoverAddSheet(const QUORREL_COVERENTRY* pEntry);
// Deletes the template with its folder.
QUORREL_API int32_t QuorrelCoverDeleteSheet(int32_t id);
// Rewrites the template pEntry->id; an empty picture field empties its column.
QUORREL_API int32_t QuorrelCoverSetSheet(const QUORREL_COVERENTRY* pEntry);
