/* Delvor.so: reads and writes delimited text files (lines of items separated by a
 * one-byte delimiter, items that hold the delimiter, quotes or line ends between
 * double quotes). The address book is its one user: its import reads a file line
 * by line into an array of item texts, its export writes one line per entry.
 *
 * Each file is handled through an instance made by CreateIns and freed by
 * DeleteIns, either a reader (kind 0) or a writer (any other kind). A handle is a
 * 32-bit id from the library's own table: 0 is "no instance", and a handle that
 * is not (or no longer) an instance is refused by every call. Instances share
 * nothing, so different instances may be used from different threads; one
 * instance is used by one thread at a time.
 *
 * Texts are bytes in the system code page. Arguments the callers pass "by
 * reference" are pointers to the pointer (const char**, ZepStrArray**).
 *
 * Callers bind the library at run time: dlopen("<folder>/Delvor.so") and dlsym
 * each export by name; the DelvorXxxFn types below match the exports.
 */
#pragma once

#include <stdint.h>

#include "zep/strarray.h"

#define DELVOR_API __attribute__((visibility("default")))

/* Result codes. Every export answers 0 or one of these, except CreateIns (a
 * handle), ImSetDelimiter and ExSetDelimiter (the value given) and DeleteIns. */
enum DelvorResult {
  kDelvorOk = 0,
  kDelvorNoPath = -5,          /* ImFileOpen: no path text */
  kDelvorCannotOpen = -10,     /* ImFileOpen: the file cannot be opened for reading */
  kDelvorNoData = -20,         /* no data from the position read on (the normal end of reading) */
  kDelvorNoOpenFile = -30,     /* the instance holds no open file, or is not an instance of that kind */
  kDelvorCannotRewind = -40,   /* the file cannot be set back to its start */
  kDelvorCannotCreate = -50,   /* ExCreateFile: the file cannot be created */
  kDelvorWriteFailed = -60,    /* ExSetLineData: a write failed or was short, or the array is too small */
  kDelvorLineTooLong = -70,    /* ImGetLineData: the line exceeds 261 x N - 1 bytes, or the array is too small */
  kDelvorRefusedByte = -100    /* ImFileOpen: a control byte before the end of data or the first lone CR */
};

/* Kinds for CreateIns: 0 makes a reader, any other value a writer (the address
 * book passes 1). */
enum DelvorKind { kDelvorReader = 0, kDelvorWriter = 1 };

#ifdef __cplusplus
extern "C" {
#endif

DELVOR_API int32_t CreateIns(int32_t kind);
DELVOR_API void DeleteIns(int32_t h, int32_t* unused);

DELVOR_API int32_t ImFileOpen(int32_t h, const char** path);
DELVOR_API int32_t ImSetDelimiter(int32_t h, int32_t d);
DELVOR_API int32_t ImGetCsvInfo(int32_t h, int32_t* items, int32_t* lines);
DELVOR_API int32_t ImResetFilePointer(int32_t h);
DELVOR_API int32_t ImGetLineData(int32_t h, ZepStrArray** items);
DELVOR_API int32_t ImFileClose(int32_t h);

DELVOR_API int32_t ExCreateFile(int32_t h, const char** path);
DELVOR_API int32_t ExSetDelimiter(int32_t h, int32_t d);
DELVOR_API int32_t ExSetItemCnt(int32_t h, int32_t count);
DELVOR_API int32_t ExSetLineData(int32_t h, ZepStrArray** items, const char** delimiter);
DELVOR_API int32_t ExFileClose(int32_t h);

typedef int32_t (*DelvorCreateInsFn)(int32_t kind);
typedef void (*DelvorDeleteInsFn)(int32_t h, int32_t* unused);
typedef int32_t (*DelvorImFileOpenFn)(int32_t h, const char** path);
typedef int32_t (*DelvorImSetDelimiterFn)(int32_t h, int32_t d);
typedef int32_t (*DelvorImGetCsvInfoFn)(int32_t h, int32_t* items, int32_t* lines);
typedef int32_t (*DelvorImResetFilePointerFn)(int32_t h);
typedef int32_t (*DelvorImGetLineDataFn)(int32_t h, ZepStrArray** items);
typedef int32_t (*DelvorImFileCloseFn)(int32_t h);
typedef int32_t (*DelvorExCreateFileFn)(int32_t h, const char** path);
typedef int32_t (*DelvorExSetDelimiterFn)(int32_t h, int32_t d);
typedef int32_t (*DelvorExSetItemCntFn)(int32_t h, int32_t count);
typedef int32_t (*DelvorExSetLineDataFn)(int32_t h, ZepStrArray** items, const char** delimiter);
typedef int32_t (*DelvorExFileCloseFn)(int32_t h);

#ifdef __cplusplus
}
#endif
