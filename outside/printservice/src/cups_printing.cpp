// Printing through libcups (cups_printing.h).
#include "zep/cups_printing.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zep::printservice {
namespace {

// Milliseconds, so a server that does not answer holds a caller up for about five seconds per
// connection attempt.
constexpr int kConnectTimeoutMs = 5000;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// An empty pointer means that no connection was made; callers turn it into kCupsUnreachable before
// any request. cupsServer() supplies the name that CUPS_SERVER or the client configuration gives.
Connection connect_server() {
  return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 kConnectTimeoutMs, nullptr));
}

// Owns the array that libcups allocates, hence no copying: two owners would free it twice.
// Pointers from find() and the iterators point into the array and end with this object.
class Destinations {
 public:
  explicit Destinations(http_t* http) { count_ = cupsGetDests2(http, &dests_); }
  ~Destinations() { cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  int count() const { return count_; }
  cups_dest_t* begin() const { return dests_; }
  cups_dest_t* end() const { return dests_ + count_; }
  // The named destination, or the default one for an empty name.
  cups_dest_t* find(const std::string& name) const {
    // libcups takes a null name as a request for the default destination, so an empty name must
    // not be passed on as "".
    return cupsGetDest(name.empty() ? nullptr : name.c_str(), nullptr, count_, dests_);
  }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

Printer printer_of(const cups_dest_t& dest) {
  const char* uri = cupsGetOption("device-uri", dest.num_options, dest.options);
  const char* model = cupsGetOption("printer-make-and-model", dest.num_options, dest.options);
  return Printer{dest.name, uri != nullptr ? uri : "", model != nullptr ? model : ""};
}

// A server's refusal as one of our codes.
int32_t code_of_last_error() {
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return kNoSuchPrinter;
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) return kCupsUnreachable;
  return kRefused;
}

// Opening tests that this process may read the path, but a folder opens read-only as well, so
// fstat must also confirm a regular file.
bool readable_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

int32_t list_printers(PrinterList& out) {
  Connection http = connect_server();
  if (!http) return kCupsUnreachable;
  Destinations dests(http.get());
  // A count of zero is ambiguous: it may be a failure or a server without queues. Only an error
  // status other than "not found" is a failure; otherwise the result is an empty list and 0.
  if (dests.count() == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
    return code_of_last_error();
  for (const cups_dest_t& dest : dests) {
    if (dest.instance != nullptr) continue;  // one entry per queue
    out.printers.push_back(printer_of(dest));
    if (dest.is_default) out.default_printer = out.printers.back();
  }
  return static_cast<int32_t>(out.printers.size());
}

int32_t print_files(const std::string& printer, const std::vector<std::string>& paths, int32_t copies) {
  if (paths.empty()) return kRefused;
  // Paths are tested before connecting, so a bad one gives kBadPath even when no server answers,
  // and one bad path stops the whole job.
  for (const std::string& path : paths)
    if (!readable_file(path)) return kBadPath;
  Connection http = connect_server();
  if (!http) return kCupsUnreachable;
  Destinations dests(http.get());
  const cups_dest_t* dest = dests.find(printer);
  if (dest == nullptr) return kNoSuchPrinter;

  std::vector<const char*> files;
  // These pointers borrow from `paths`, which stays unchanged until the job is sent.
  for (const std::string& path : paths) files.push_back(path.c_str());
  cups_option_t* options = nullptr;
  int option_count = 0;
  // A count of 1 or less adds no option to the job.
  if (copies > 1) option_count = cupsAddOption("copies", std::to_string(copies).c_str(), option_count, &options);
  const int job = cupsPrintFiles2(http.get(), dest->name, static_cast<int>(files.size()), files.data(),
                                  "Fax image", option_count, options);
  cupsFreeOptions(option_count, options);
  // Job ids are positive; libcups returns 0 on failure and keeps the reason as its last error.
  return job > 0 ? job : code_of_last_error();
}

int32_t set_default_printer(const std::string& printer) {
  Connection http = connect_server();
  if (!http) return kCupsUnreachable;
  Destinations dests(http.get());
  cups_dest_t* chosen = nullptr;
  if (!printer.empty()) {
    chosen = cupsGetDest(printer.c_str(), nullptr, dests.count(), dests.begin());
    if (chosen == nullptr || chosen->instance != nullptr) return kNoSuchPrinter;
  }
  // Clearing every flag first leaves at most one default. `chosen` points into this same array, so
  // the flag set next is part of what cupsSetDests2 saves; with an empty name no flag is set.
  for (cups_dest_t& dest : dests) dest.is_default = 0;
  if (chosen != nullptr) chosen->is_default = 1;
  return cupsSetDests2(http.get(), dests.count(), dests.begin()) == 0 ? 0 : kRefused;
}

int32_t job_state(int32_t job_id) {
  if (job_id <= 0) return kNoSuchPrinter;
  Connection http = connect_server();
  if (!http) return kCupsUnreachable;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  // cupsDoRequest frees the request itself, so only the response needs an owner.
  std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(http.get(), request, "/"), ippDelete);
  if (!response) return code_of_last_error();
  // A response can arrive and still carry an error status: an unknown job comes back as "not
  // found" and becomes kNoSuchPrinter.
  if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return code_of_last_error();
  ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  return state != nullptr ? ippGetInteger(state, 0) : kNoSuchPrinter;
}

}  // namespace zep::printservice
