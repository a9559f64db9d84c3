// Test helper: holds a database file exclusively, as another program busy
// with it would. argv[1] the file, argv[2] how long in milliseconds. Prints
// "locked" once it holds the file, then lets it go after the time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zep/db.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  zep::db::Database database =
      zep::db::Database::open(argv[1], {.sharing = zep::db::Sharing::Exclusive});
  std::printf("locked\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}
