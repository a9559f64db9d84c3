// A process of the fax core for the device-export tests: it starts the core
// from the Quorrel.ini of a work folder and runs calls on command, so that a
// test can own the device engine in one process and use it from another.
//
//   device_export_peer <work folder>
//
// Prints "ready <pid>", then one line per command:
//   control <id> <hex word>  -> "control <QuorrelDeviceControl's result>"
//   portstart <type> <port>  -> "portstart <the type's FaxCtrlStart result>"
//                               (a port the driver then knows as started, as
//                               the engine's device start leaves it)
//   refresh                  -> "refresh <address-book refresh result>"
// At the end of its input it unloads the core (which stops an engine it runs).
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "device_book_refresh.h"
#include "device_types.h"
#include "engine_control.h"
#include "core_peer.h"
#include "startup.h"

namespace q = zep::quorrel;

namespace {
int32_t ignore_status(FaxCtrl_Status*) { return 0; }
}  // namespace

int main(int argc, char** argv) {
  if (const int failed = zep::testing::start_core_peer(argc, argv); failed != 0) return failed;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    if (command == "control") {
      int32_t id = 0;
      uint32_t word = 0;
      args >> id >> std::hex >> word;
      std::cout << "control " << q::EngineControl(id, word) << std::endl;
    } else if (command == "portstart") {
      int32_t type = 0;
      std::string port;
      args >> type >> port;
      const q::DriverEntries* driver = q::driver_of(type);
      static FaxCtrl_DevParam param{};
      const int32_t result = driver == nullptr ? -100 : driver->start(port.c_str(), &param, &ignore_status);
      std::cout << "portstart " << result << std::endl;
    } else if (command == "refresh") {
      std::cout << "refresh " << q::QuorrelDeviceCallUpdateDevAddrBook() << std::endl;
    } else {
      std::cout << "unknown" << std::endl;
    }
  }
  q::process_detach();
  return 0;
}
