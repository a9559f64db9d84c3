// Printing through libcups against the CUPS server that CUPS_SERVER (or the
// client configuration) names: the printers and the user's default, one job
// per print request, and a job's state. The print service and the send
// program's document intake use it.
//
// Results are the service's own codes: kCupsUnreachable when no server
// answers, kNoSuchPrinter for an unknown printer or job (also when no
// default printer exists), kBadPath for a path that is not a readable
// regular file, kRefused when the server refuses the request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zep::printservice {

inline constexpr int32_t kCupsUnreachable = -2;
inline constexpr int32_t kNoSuchPrinter = -3;
inline constexpr int32_t kBadPath = -4;
inline constexpr int32_t kRefused = -5;

struct Printer {
  std::string name;
  std::string port;    // the queue's device URI
  std::string driver;  // make and model
};

struct PrinterList {
  std::vector<Printer> printers;
  Printer default_printer;  // empty name when there is none
};

// The CUPS destinations (instances left out), or a negative code.
int32_t list_printers(PrinterList& out);

// One job of all `paths` on `printer` (empty: the default printer) with the
// number of copies; the job id, or a negative code.
int32_t print_files(const std::string& printer, const std::vector<std::string>& paths, int32_t copies);

// Makes `printer` the user's default destination, as `lpoptions -d` does
// (the user's lpoptions file; root's is the one of the CUPS server root); ""
// drops the user's own choice, so the server's default applies again. 0;
// kNoSuchPrinter for a printer the server does not list; kRefused when the
// choice could not be written.
int32_t set_default_printer(const std::string& printer);

// The IPP job state of a job (3 pending ... 9 completed), or a negative code.
int32_t job_state(int32_t job_id);

}  // namespace zep::printservice
