// A process that runs the LPD service and nothing else, for the test that
// kills it in the middle of a job: sorvin_host <Sorvin.so> <port> <folder>.
// Prints "ready" once the service listens, then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zep/library.h"
#include "zep/lpr_records.h"

namespace {
int32_t ignore_file(const LprReceiveRecord*, void*, const LprTagRecord*) { return 0; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zep::library::Library sorvin = zep::library::Library::open_file(argv[1]);
  auto start = sorvin.function<SorvinStartFn>("SorvinStart");
  if (start == nullptr || start(std::atoi(argv[2]), argv[3], ignore_file) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
