// The print exports of Quorrel.so (see zep/quorrel_print.h): thin boundaries
// over print_requests. Each answers kQuorrelNotLoaded when the library did
// not load in this process and catches everything.
#include "print_requests.h"
#include "startup.h"
#include "zep/quorrel.h"
#include "zep/quorrel_print.h"

namespace q = zep::quorrel;

namespace {

template <typename Operation>
int32_t at_boundary(Operation&& operation) {
  try {
    if (q::shared_block() == nullptr) return q::kQuorrelNotLoaded;
    return operation();
  } catch (...) {
    return q::kPrintNoService;
  }
}

}  // namespace

QUORREL_API int32_t QuorrelUtyGetPrinterList(int32_t filter, QUORREL_PRINTERINFO* pPrinterInfo, int32_t num,
                                             QUORREL_PRINTERINFO* pDefaultPrinterInfo) {
  return at_boundary([&] { return q::GetPrinterList(filter, pPrinterInfo, num, pDefaultPrinterInfo); });
}

QUORREL_API int32_t QuorrelUtyPrintImage(const char* printer_name, const char (*fpaths)[256], int32_t num,
                                         int32_t copies, int32_t option) {
  return at_boundary([&] { return q::PrintImage(printer_name, fpaths, num, copies, option); });
}

QUORREL_API int32_t QuorrelUtyCheckPrintJob(int32_t print_jobid) {
  return at_boundary([&] { return q::CheckPrintJob(print_jobid); });
}
