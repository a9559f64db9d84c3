// Test helper: owns a named event as the sharing library or the scheduler
// does. argv[1] is the event's full name. Creates it, prints "ready", waits
// up to 10 s for someone to set it and prints "set" (exit 0) or "timeout"
// (exit 1).
#include <cstdio>

#include "zep/kernel_objects.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  zep::Event event = zep::Event::create(argv[1], zep::EventReset::kAuto);
  if (!event.valid()) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  const bool set = event.wait(10000).granted();
  std::printf(set ? "set\n" : "timeout\n");
  return set ? 0 : 1;
}
