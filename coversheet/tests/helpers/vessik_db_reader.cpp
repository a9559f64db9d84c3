// Test helper: another program reading a database file, in the middle of a
// read transaction, as a program that lists rows at length would be. Its
// read lock lets others begin a write but not commit one.
//   vessik_db_reader <database file> <milliseconds>
// Prints "reading" once it holds the read lock, then lets it go after the
// time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zep/db.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  zep::db::Database database = zep::db::Database::open(argv[1], {.access = zep::db::Access::ReadOnly});
  zep::db::Transaction reading(database);
  zep::db::Recordset rows = database.open_recordset("SELECT COUNT(*) FROM datVessik");
  if (rows.eof()) return 3;
  std::printf("reading\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}
