// A process of its own that queues one send job through the fax-log entry
// add, as the sharing library does, so a test can meet the engine's send
// scheduler from another process:
//
//   entry_sender <work folder> <fax log> <image> <image pages> <destination>
//
// Starts the fax core from the Quorrel.ini of the work folder, adds an entry
// with the send request bit (which wakes the scheduler by name and waits for
// it to take the job) and prints "add <result>", then unloads and exits 0.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "log_entry.h"
#include "startup.h"
#include "zep/text.h"

namespace {

namespace q = zep::quorrel;

void anchor() {}

constexpr int32_t kSendRequest = 0x04;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || ::chdir(argv[1]) != 0) return 2;
  q::process_attach(reinterpret_cast<const void*>(&anchor));
  if (q::shared_block() == nullptr) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  QUORREL_LOGENTRYPARAM param{};
  param.attribute = kSendRequest;
  zep::text::copy_to_field(param.image_tiff, argv[3]);
  param.image_pages = std::atoi(argv[4]);
  zep::text::copy_to_field(param.opposite_addr, argv[5]);
  std::cout << "add " << q::LogAddEntry(std::atoi(argv[2]), 0, &param) << std::endl;
  q::process_detach();
  return 0;
}
