// The print exports of Quorrel.so (see zep/quorrel_print.h): thin boundaries
// over print_requests. Anything thrown is answered as a print service that
// cannot be reached.
#include "export_boundary.h"
#include "print_requests.h"
#include "zep/quorrel_print.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelUtyGetPrinterList(int32_t filter, QUORREL_PRINTERINFO* pPrinterInfo, int32_t num,
                                             QUORREL_PRINTERINFO* pDefaultPrinterInfo) {
  return q::at_export_boundary([&] { return q::GetPrinterList(filter, pPrinterInfo, num, pDefaultPrinterInfo); },
                               q::kPrintNoService);
}

QUORREL_API int32_t QuorrelUtyPrintImage(const char* printer_name, const char (*fpaths)[256], int32_t num,
                                         int32_t copies, int32_t option) {
  return q::at_export_boundary([&] { return q::PrintImage(printer_name, fpaths, num, copies, option); },
                               q::kPrintNoService);
}

QUORREL_API int32_t QuorrelUtyCheckPrintJob(int32_t print_jobid) {
  return q::at_export_boundary([&] { return q::CheckPrintJob(print_jobid); }, q::kPrintNoService);
}
