// The print exports of Quorrel.so: the printer list, printing image files and
// a print job's state, asked of the print service through its message queue
// "QUORRELPRINT" (zep/print_queue.h). Each call opens the queue, posts one
// request in a block of its own, waits at most 10 seconds for the answer and
// closes everything again.
//
// Results: what the service answers (a count, a print job id, a job state,
// or the service's own negative code); -1 when the queue is missing (no
// service runs), a block cannot be made, or no answer came in time; -1 too
// when the library did not load in this process.
#pragma once

#include <cstdint>

#include "zep/print_queue.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// The service's printers: at most `num` into pPrinterInfo (when given) and the
// default printer into *pDefaultPrinterInfo (when given). `filter` is passed
// to the service as it is.
QUORREL_API int32_t QuorrelUtyGetPrinterList(int32_t filter, QUORREL_PRINTERINFO* pPrinterInfo, int32_t num,
                                             QUORREL_PRINTERINFO* pDefaultPrinterInfo);
// Prints the `num` files named by fpaths (256 bytes each) on printer_name
// (empty or NULL: the default printer); the print job id.
QUORREL_API int32_t QuorrelUtyPrintImage(const char* printer_name, const char (*fpaths)[256], int32_t num,
                                         int32_t copies, int32_t option);
// The state of a print job the service made.
QUORREL_API int32_t QuorrelUtyCheckPrintJob(int32_t print_jobid);
