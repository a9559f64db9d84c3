// Test helper of the job record store: holds a shared resource in a process
// of its own, says "ready" on stdout, and keeps it until its stdin ends (or
// until the test kills it, which leaves a mutex abandoned).
//
//   jobstore_holder mutex <name>   owns the named mutex
//   jobstore_holder open <file>    keeps the database file open (shared)
//   jobstore_holder write <file>   keeps a write transaction open on it
// Exit codes: 0 done, 2 bad arguments, 3 the resource was not had.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "zep/db.h"
#include "zep/kernel_objects.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  zep::Mutex mutex;
  std::optional<zep::db::Database> database;
  std::optional<zep::db::Transaction> transaction;
  try {
    if (mode == "mutex") {
      mutex = zep::Mutex::create(argv[2]);
      if (!mutex.valid() || !mutex.wait(5000).granted()) return 3;
    } else if (mode == "open" || mode == "write") {
      database = zep::db::Database::open(argv[2]);
      if (mode == "write") {
        transaction.emplace(*database);
        database->execute("UPDATE T_OutLog SET Pages = Pages");
      }
    } else {
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  if (mode == "mutex") mutex.release();
  return 0;
}
