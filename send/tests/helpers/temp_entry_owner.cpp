// Test helper: the scheduler's TempEntry event as the scheduler owns it. It
// creates the event (manual reset) named argv[1], prints "ready", waits up to
// argv[2] ms for it and prints "set" or "timeout"; then it ends.
#include <cstdio>
#include <cstdlib>

#include "zep/kernel_objects.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  zep::Event event = zep::Event::create(argv[1], zep::EventReset::kManual, false);
  if (!event.valid()) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  const bool set = event.wait(static_cast<uint32_t>(std::atoi(argv[2]))).granted();
  std::printf("%s\n", set ? "set" : "timeout");
  std::fflush(stdout);
  return 0;
}
