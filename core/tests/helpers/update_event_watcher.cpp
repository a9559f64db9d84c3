// A process standing in for the sharing library, which owns the fax log's
// update event: it creates the event, prints "ready", and waits up to 20 s
// for someone to set it.
//
//   update_event_watcher <event name>
//
// Prints "set" when the event came (exit 0), "timeout" otherwise (exit 1).
#include <iostream>
#include <string>

#include "zep/kernel_objects.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: update_event_watcher <event name>\n";
    return 2;
  }
  zep::Event event = zep::Event::create(argv[1], zep::EventReset::kManual);
  if (!event.valid()) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  constexpr uint32_t kWaitMs = 20000;
  const bool came = event.wait(kWaitMs).granted();
  std::cout << (came ? "set" : "timeout") << std::endl;
  return came ? 0 : 1;
}
