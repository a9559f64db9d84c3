// A process of the fax core for the device-engine tests: it starts the core
// from the Quorrel.ini of a work folder and runs engine calls on command, so
// that a test can own the engine in one process and reach it from others.
//
//   engine_peer <work folder>
//
// Prints "ready <pid>", then one line per command:
//   start                 -> "start <DeviceControl(0, start) result>"
//   stop <control hex>    -> "stop <DeviceControl(0, control) result>"
//   getcap <type> <port>  -> "getcap <result> <product name or ->"
//   callend <type> <port> -> "callend <result>"
//   event <op> <bits>     -> "event <result> <event word>"
//   state                 -> "state <dev_threadctrl> <live owner pid>"
// At the end of its input it unloads the core (which stops an engine it runs).
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "device_engine.h"
#include "engine_state.h"
#include "core_peer.h"
#include "startup.h"

namespace q = zep::quorrel;

namespace {
}  // namespace

int main(int argc, char** argv) {
  if (const int failed = zep::testing::start_core_peer(argc, argv); failed != 0) return failed;
  QUORREL_SHAREMEM* block = q::shared_block();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    if (command == "start") {
      std::cout << "start " << q::DeviceControl(0, q::kControlStart) << std::endl;
    } else if (command == "stop") {
      uint32_t control = 0;
      args >> std::hex >> control;
      std::cout << "stop " << q::DeviceControl(0, control) << std::endl;
    } else if (command == "getcap") {
      int32_t type = 0;
      std::string port;
      args >> type >> port;
      FaxCtrl_DevCap cap{};
      const int32_t result = q::DeviceCallGetDevCap(type, port.c_str(), nullptr, nullptr, &cap);
      std::cout << "getcap " << result << " " << (cap.product_name[0] ? cap.product_name : "-") << std::endl;
    } else if (command == "callend") {
      int32_t type = 0;
      std::string port;
      args >> type >> port;
      std::cout << "callend " << q::DeviceCallEnd(type, port.c_str()) << std::endl;
    } else if (command == "event") {
      int32_t op = 0, bits = 0;
      args >> op >> std::hex >> bits;
      const int32_t result = q::DeviceEventControl(op, bits);
      std::cout << "event " << result << " " << q::event_word(*block).load() << std::endl;
    } else if (command == "state") {
      std::cout << "state " << q::thread_ctrl_word(*block).load() << " " << q::live_engine_owner(*block) << std::endl;
    } else {
      std::cout << "unknown" << std::endl;
    }
  }
  q::process_detach();
  return 0;
}
