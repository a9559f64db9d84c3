// A process that runs one send selection as the engine's scheduler thread
// does, so that a test can end it at a kill point in the middle:
//
//   select_once <work folder>
//
// Starts the fax core from the Quorrel.ini of the work folder, binds the
// device types' drivers, starts the driver's port "p1", runs the selection
// once and prints "select <result>"; then ends the port, unloads and exits 0.
#include <unistd.h>

#include <iostream>
#include <string>

#include "device_types.h"
#include "send_selection.h"
#include "startup.h"
#include "zep/text.h"

namespace {

namespace q = zep::quorrel;

void anchor() {}
int32_t quiet_callback(FaxCtrl_Status*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) return 2;
  q::process_attach(reinterpret_cast<const void*>(&anchor));
  QUORREL_SHAREMEM* block = q::shared_block();
  if (block == nullptr) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  q::bind_device_types(*block, std::string(zep::text::read_field(block->ini_path)),
                       zep::text::read_field(block->cfg.DirectoryPath));
  const q::DriverEntries* driver = q::driver_of(0);
  FaxCtrl_DevParam param{};
  if (driver == nullptr || driver->start("p1", &param, quiet_callback) != 0) {
    std::cout << "no driver" << std::endl;
    return 1;
  }
  std::cout << "select " << q::DeviceSelectSend() << std::endl;
  driver->end("p1");
  q::release_drivers(*block, true);
  q::process_detach();
  return 0;
}
