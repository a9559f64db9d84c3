// The print exports' work: one request to the print service through the
// queue "QUORRELPRINT", with its call-trace lines. Called by exports_print.cpp
// only; the queue itself is zep/print_queue.h.
//
// Every request follows one frame: trace the call, open the queue (missing:
// the error line with the thread's last error, -1), make the request's block
// and store -1 as its result, post it with a 10-second reply wait (the post's
// own result is not looked at: a full ring leaves -1 in the block), read the
// result, free the block, close the queue, trace the return.
#pragma once

#include <cstdint>

#include "zep/print_queue.h"

namespace zep::quorrel {

inline constexpr int32_t kPrintNoService = -1;
inline constexpr uint32_t kPrintReplyWaitMs = 10000;

int32_t GetPrinterList(int32_t filter, QUORREL_PRINTERINFO* list, int32_t num, QUORREL_PRINTERINFO* default_printer);
int32_t PrintImage(const char* printer_name, const char (*paths)[256], int32_t num, int32_t copies, int32_t option);
int32_t CheckPrintJob(int32_t print_jobid);

}  // namespace zep::quorrel
