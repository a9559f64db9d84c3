// The print exports' requests to the print service (print_requests.h).
#include "print_requests.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "zep/text.h"

namespace zep::quorrel {
namespace {

namespace pq = print_queue;

// Passes printer listing, image printing and job checks to the print service through a message
// queue, with a memory block holding both request and answer. Each export sizes its block and
// supplies two callbacks to ask_service, which opens the queue, lets the first fill the block,
// posts the message and lets the second take the answer out. Queue and block live only for that
// one exchange, so what the caller needs must be copied out in the second callback.
constexpr std::string_view kOpenFailed = "MSGQ_Open(QUORRELPRINT)..NG";

// A caller's text read to its zero, never past `limit` bytes.
std::string_view bounded(const char* text, std::size_t limit) {
  if (text == nullptr) return {};
  // Text without a zero inside the limit is cut at the limit, so an array filled to its last byte
  // is still read within bounds.
  return {text, ::strnlen(text, limit)};
}

// The frame every request shares: open, block, post, read, close. `fill`
// writes the request into the block, `read` takes the answer out of it;
// both run while the block is mapped.
template <typename Fill, typename Read>
int32_t ask_service(const CallTrace& trace, int32_t code, uint64_t block_size, int32_t parameter, Fill&& fill,
                    Read&& read) {
  std::optional<pq::Queue> queue = pq::Queue::open(pq::kQueueName, 0);
  if (!queue) {
    const uint32_t error = pq::last_error();
    trace.note(kOpenFailed, static_cast<int32_t>(error), TraceValue::hex(static_cast<int32_t>(error)));
    return kPrintNoService;
  }
  std::optional<pq::MemoryBlock> block = pq::MemoryBlock::allocate(*queue, 0, block_size);
  if (!block) return kPrintNoService;
  // The result is preset before the post, whose own outcome is not looked at: if no answer is
  // written within the wait, this value is what comes back. Setting it after the post could
  // overwrite a real answer.
  block->set_result(kPrintNoService);
  fill(block->data());
  queue->post(code, block->id(), parameter, kPrintReplyWaitMs);
  const int32_t result = block->result();
  // Runs for failed results too, so each callback must test the result before it relies on the
  // block's contents.
  read(block->data(), result);
  return result;
}

void trace_printer(const CallTrace& trace, const std::string& head, const QUORREL_PRINTERINFO& printer, int32_t index) {
  trace.note(head + ".printer_name", index, TraceValue::text(text::read_field(printer.printer_name)));
  trace.note(head + ".port        ", index, TraceValue::text(text::read_field(printer.port)));
  trace.note(head + ".driver_name ", index, TraceValue::text(text::read_field(printer.driver_name)));
}

}  // namespace

int32_t GetPrinterList(int32_t filter, QUORREL_PRINTERINFO* list, int32_t num, QUORREL_PRINTERINFO* default_printer) {
  const CallTrace trace("QuorrelUtyGetPrinterList");
  trace.call("filter =", TraceValue::number(filter));
  trace.detail("pPrinterInfo         =", TraceValue::pointer(list));
  trace.detail("num                  =", TraceValue::number(num));
  trace.detail("pDefaultPrinterInfo  =", TraceValue::pointer(default_printer));

  // A null list or a num of 0 or less counts as room for no printers; the service is still asked,
  // so the default printer can be fetched alone.
  const int32_t capacity = list != nullptr && num > 0 ? num : 0;
  const uint64_t size = sizeof(pq::PrinterListBlock) + sizeof(QUORREL_PRINTERINFO) * static_cast<uint64_t>(capacity);
  int32_t copied = 0;
  const int32_t result = ask_service(
      trace, pq::kGetPrinterList, size, static_cast<int32_t>(size),
      [&](void* data) {
        auto* request = static_cast<pq::PrinterListBlock*>(data);
        request->filter = filter;
        request->capacity = capacity;
      },
      [&](void* data, int32_t answer) {
        // On a negative answer neither the list nor the default printer is written.
        if (answer < 0) return;
        const auto* reply = static_cast<const pq::PrinterListBlock*>(data);
        // The answer may exceed the room: with 5 reported and a capacity of 3, three records are
        // copied while 5 is still returned. With capacity 0 nothing is copied, so a null list is
        // never touched.
        copied = std::min(answer, capacity);
        if (copied > 0) std::memcpy(list, reply->printers, sizeof(QUORREL_PRINTERINFO) * copied);
        if (default_printer != nullptr) *default_printer = reply->default_printer;
      });

  if (trace.on()) {
    trace.ret(result, TraceValue::number(result));
    for (int32_t i = 0; i < copied; ++i) trace_printer(trace, "pPrinterInfo[i]", list[i], i);
    // The same condition under which the callback filled the record; after a failure the caller's
    // memory is not read for the trace.
    if (result >= 0 && default_printer != nullptr)
      trace_printer(trace, "pDefaultPrinterInfo->", *default_printer, 0);
  }
  return result;
}

int32_t PrintImage(const char* printer_name, const char (*paths)[256], int32_t num, int32_t copies, int32_t option) {
  const CallTrace trace("QuorrelUtyPrintImage");
  const std::string_view name = bounded(printer_name, pq::kPathSize - 1);
  // Without a path array the count is 0, which keeps every loop below from indexing a null
  // pointer; the request is still posted, with no paths.
  const int32_t count = paths != nullptr && num > 0 ? num : 0;
  trace.call("printer_name =", TraceValue::text(name));
  if (trace.on())
    for (int32_t i = 0; i < count; ++i)
      trace.note("fpaths[*]                  =", i, TraceValue::text(bounded(paths[i], pq::kPathSize)));
  trace.detail("num                        =", TraceValue::number(num));
  trace.detail("copies                     =", TraceValue::number(copies));
  trace.detail("option                     =", TraceValue::hex(option));

  // The paths follow the fixed part of the block, one slot of kPathSize each: a count of 2 adds
  // two slots.
  const uint64_t size = sizeof(pq::PrintBlock) + pq::kPathSize * static_cast<uint64_t>(count);
  const int32_t result = ask_service(
      trace, pq::kPrintImage, size, static_cast<int32_t>(size),
      [&](void* data) {
        auto* request = static_cast<pq::PrintBlock*>(data);
        text::copy_to_field(request->printer_name, name);
        // Must be 0 before the post, because the answer callback sets it to 1 after a negative
        // result. That later store is atomic since the service may be reading the block at the
        // same moment.
        request->abandon = 0;
        request->copies = copies;
        request->option = option;
        request->path_count = count;
        for (int32_t i = 0; i < count; ++i)
          text::copy_to_field(std::span<char>(request->paths[i], pq::kPathSize), bounded(paths[i], pq::kPathSize));
      },
      [&](void* data, int32_t answer) {
        // A service still at work on the block learns that nobody waits.
        if (answer < 0) __atomic_store_n(&static_cast<pq::PrintBlock*>(data)->abandon, 1, __ATOMIC_RELEASE);
      });
  trace.ret(result, TraceValue::number(result), " ");
  return result;
}

int32_t CheckPrintJob(int32_t print_jobid) {
  // Traced whatever the call-tracing bit says; the log's category test alone decides.
  const CallTrace trace("QuorrelUtyCheckPrintJob");
  trace.note("*** CALL ***  print_jobid =", 0, TraceValue::number(print_jobid));
  // The job id travels as the message parameter, where the other two requests pass the block size.
  // Nothing is written into the block's data, and the result alone is the answer, so both
  // callbacks are empty.
  const int32_t result = ask_service(
      trace, pq::kCheckPrintJob, pq::kJobStateBlockSize, print_jobid, [](void*) {}, [](void*, int32_t) {});
  trace.note("*** RET  ***  ret =", result, TraceValue::number(result));
  return result;
}

}  // namespace zep::quorrel
