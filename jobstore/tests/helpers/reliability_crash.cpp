// Test helper of the store's reliability test: a database user that shares
// the store's machine-wide lock (as the fax core does) and is killed in the
// middle of its write. It takes the lock, opens SndRavelle.mdb, and in one
// transaction that it never commits marks every send job "half-done" and
// fills a ballast table far beyond the page cache, so that uncommitted pages
// reach the database file itself and only the rollback journal can restore
// it. Then it says "ready" and waits for its stdin to end; the test kills it
// first, leaving the lock abandoned and the journal hot.
//
//   reliability_crash <mutex-name> <database-file>
// Exit codes: 0 stdin ended (the test did not kill it), 2 bad arguments,
// 3 the lock or the write was not had.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "zep/db.h"
#include "zep/kernel_objects.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNotHad = 3;

constexpr uint32_t kLockWaitMs = 5000;
constexpr int kBallastRows = 2000;
constexpr std::size_t kBallastBytes = 500;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kExitUsage;
  zep::Mutex lock = zep::Mutex::create(argv[1]);
  if (!lock.valid() || !lock.wait(kLockWaitMs).granted()) return kExitNotHad;
  std::optional<zep::db::Database> database;
  std::optional<zep::db::Transaction> transaction;
  try {
    database = zep::db::Database::open(argv[2]);
    // A page cache of a few pages: the ballast spills into the file.
    database->execute("PRAGMA cache_size = 1");
    transaction.emplace(*database);
    database->execute("UPDATE T_OutLog SET CSName = 'half-done'");
    database->execute("CREATE TABLE Ballast (Data TEXT)");
    const std::string ballast(kBallastBytes, 'b');
    for (int row = 0; row < kBallastRows; ++row)
      database->execute("INSERT INTO Ballast (Data) VALUES (?)", {ballast});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitNotHad;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
