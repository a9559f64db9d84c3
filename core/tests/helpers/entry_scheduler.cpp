// A process standing in for the engine's send scheduler, so that a test can
// meet the entry exports' wake-up from another process:
//
//   entry_scheduler <object prefix>
//
// Creates the scheduler's eight events ("<prefix> DevScdl Event Thread
// Start" ... "Send Entry Ended", auto reset, as the engine creates them) and
// prints "ready". Then waits up to 20 s for "Do Send" and prints "do-send"
// (or "timeout" and exits 1). Then reads one line: "end" sets "Send Entry
// Ended" and prints "ended"; anything else (or the end of input) leaves it
// unset. Exits 0 after that.
#include <iostream>
#include <string>
#include <vector>

#include "zep/kernel_objects.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: entry_scheduler <object prefix>\n";
    return 2;
  }
  const std::string prefix = argv[1];
  std::vector<zep::Event> events;
  for (const char* what : {"Thread Start", "Thread Stop", "Do Send", "Do Cancel", "Do Notify", "Process Run",
                           "Process IsRunning", "Send Entry Ended"}) {
    events.push_back(zep::Event::create(prefix + " DevScdl Event " + what, zep::EventReset::kAuto));
    if (!events.back().valid()) {
      std::cout << "failed" << std::endl;
      return 1;
    }
  }
  std::cout << "ready" << std::endl;

  constexpr uint32_t kWaitMs = 20000;
  if (!events[2].wait(kWaitMs).granted()) {
    std::cout << "timeout" << std::endl;
    return 1;
  }
  std::cout << "do-send" << std::endl;

  std::string line;
  if (std::getline(std::cin, line) && line == "end") {
    events[7].set();
    std::cout << "ended" << std::endl;
  }
  return 0;
}
