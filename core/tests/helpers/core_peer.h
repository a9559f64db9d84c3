// The start of a helper program that plays another process of the fax core
// for a test: it works in the folder named by argv[1], attaches to the core
// as a program that loaded it would, and tells the test on its standard
// output: "ready <pid>" once attached, "failed" when no shared block could be
// had. The test then talks to it line by line.
#pragma once

#include <unistd.h>

#include <iostream>

#include "startup.h"

namespace zep::testing {

inline void core_peer_anchor() {}

// 0 when the peer is attached and may go on; otherwise the exit code to end
// with (2: no folder given or reachable; 1: no shared block).
inline int start_core_peer(int argc, char** argv) {
  if (argc < 2 || ::chdir(argv[1]) != 0) return 2;
  quorrel::process_attach(reinterpret_cast<const void*>(&core_peer_anchor));
  if (quorrel::shared_block() == nullptr) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << "ready " << ::getpid() << std::endl;
  return 0;
}

}  // namespace zep::testing
