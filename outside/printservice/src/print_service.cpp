// The print service: creates the message queue "QUORRELPRINT" with 16 slots
// and serves the fax core's print requests through CUPS until it is told to
// stop (SIGTERM or SIGINT).
//
// Its loop: wait for event 2 with the waiting flag raised (or 200 ms, so a
// message posted while the flag was down is found all the same); take every
// message at the read index; open the message's block, check that the block
// is as large as the request says, do the work, write the result, and set
// the slot's reply event when the client asked for one. A print request
// whose client already gave up (abandon flag) prints nothing.
//
// Prints "ready" on standard output once the queue exists, so that whoever
// started it knows when to post.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zep/cups_printing.h"
#include "zep/print_queue.h"
#include "zep/text.h"

namespace {

namespace pq = zep::print_queue;
namespace ps = zep::printservice;

constexpr int32_t kSlotCount = 16;
constexpr uint32_t kWaitMs = 200;

std::atomic<bool> g_stop{false};

void on_stop(int) { g_stop.store(true); }

void copy_printer(QUORREL_PRINTERINFO& to, const ps::Printer& from) {
  std::memset(&to, 0, sizeof to);
  zep::text::copy_to_field(to.printer_name, from.name);
  zep::text::copy_to_field(to.port, from.port);
  zep::text::copy_to_field(to.driver_name, from.driver);
}

int32_t serve_printer_list(const pq::MemoryBlock& block) {
  if (block.size() < sizeof(pq::PrinterListBlock)) return ps::kRefused;
  auto* request = static_cast<pq::PrinterListBlock*>(block.data());
  const std::size_t room = (block.size() - sizeof(pq::PrinterListBlock)) / sizeof(QUORREL_PRINTERINFO);
  const auto capacity = static_cast<std::size_t>(std::clamp<int32_t>(request->capacity, 0, INT32_MAX));
  ps::PrinterList list;
  const int32_t result = ps::list_printers(list);
  if (result < 0) return result;
  const std::size_t written = std::min({list.printers.size(), capacity, room});
  for (std::size_t i = 0; i < written; ++i) copy_printer(request->printers[i], list.printers[i]);
  copy_printer(request->default_printer, list.default_printer);
  return result;
}

int32_t serve_print(const pq::MemoryBlock& block) {
  if (block.size() < sizeof(pq::PrintBlock)) return ps::kRefused;
  auto* request = static_cast<pq::PrintBlock*>(block.data());
  const std::size_t room = (block.size() - sizeof(pq::PrintBlock)) / pq::kPathSize;
  if (request->path_count < 0 || static_cast<std::size_t>(request->path_count) > room) return ps::kRefused;
  std::vector<std::string> paths;
  for (int32_t i = 0; i < request->path_count; ++i)
    paths.emplace_back(zep::text::read_field(std::span<const char>(request->paths[i], pq::kPathSize)));
  const std::string printer(zep::text::read_field(request->printer_name));
  if (__atomic_load_n(&request->abandon, __ATOMIC_ACQUIRE) != 0) return ps::kRefused;
  return ps::print_files(printer, paths, request->copies);
}

void serve(const pq::QueueSlot& slot) {
  std::optional<pq::MemoryBlock> block = pq::MemoryBlock::open(slot.block_id);
  if (!block) return;
  int32_t result = ps::kRefused;
  switch (slot.code) {
    case pq::kGetPrinterList: result = serve_printer_list(*block); break;
    case pq::kPrintImage: result = serve_print(*block); break;
    case pq::kCheckPrintJob: result = ps::job_state(slot.parameter); break;
    default: break;
  }
  block->set_result(result);
}

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::optional<pq::Queue> queue = pq::Queue::open(pq::kQueueName, kSlotCount);
  if (!queue) {
    std::fprintf(stderr, "printservice: the queue cannot be made (0x%X)\n", pq::last_error());
    return 1;
  }
  if (!queue->creator()) {
    std::fprintf(stderr, "printservice: another service serves the queue\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  while (!g_stop.load()) {
    queue->wait_for_post(kWaitMs);
    int32_t index = 0;
    while (std::optional<pq::QueueSlot> slot = queue->take(index)) {
      serve(*slot);
      if (slot->reply_wanted != 0) queue->reply(index);
    }
  }
  return 0;
}
