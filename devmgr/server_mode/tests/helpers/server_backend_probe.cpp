// Test helper: asks the Debian server-mode backend to make an account and
// prints the result code, so that a test can see what a caller without root
// gets (started as another user by the test).
//
//   server_backend_probe ACCOUNT
#include <cstdio>

#include "zep/server_mode/debian_server_backend.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  zep::server_mode::DebianServerBackend backend;
  std::printf("%d\n", backend.add_share_account(argv[1], "PW1"));
  return 0;
}
