// A second process for the database lock tests: it opens a database file and
// holds it in the way the first argument says until its standard input ends
// (the test closes the pipe), or reports what an open attempt gave.
//
//   db_lock_holder write <file>            shared open, BEGIN IMMEDIATE, insert
//                                          into t (a write transaction held open)
//   db_lock_holder write-exclusive <file>  the same with BEGIN EXCLUSIVE (also
//                                          readers are kept out)
//   db_lock_holder write-spilled <file>    a write transaction that has already
//                                          written changed pages into the file
//                                          itself (a cache of one page), so that
//                                          only its journal can undo them
//   db_lock_holder open <file>             shared open, idle
//   db_lock_holder open-exclusive <file>   exclusive open, idle
//   db_lock_holder try-open <file>         shared open attempt; prints the Jet
//   db_lock_holder try-open-exclusive <f>  number (0 = opened) and ends
//
// Holding modes print "ready" once the hold is in place. The process ends by
// itself after 60 s so that a failed test never leaves it behind.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "zep/db.h"

namespace db = zep::db;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::alarm(60);
  std::string_view mode = argv[1];
  std::string file = argv[2];
  try {
    if (mode == "try-open" || mode == "try-open-exclusive") {
      db::OpenOptions options;
      if (mode == "try-open-exclusive") options.sharing = db::Sharing::Exclusive;
      try {
        db::Database::open(file, options);
        std::cout << 0 << std::endl;
      } catch (const db::Error& e) {
        std::cout << e.number() << std::endl;
      }
      return 0;
    }
    db::OpenOptions options;
    if (mode == "open-exclusive") options.sharing = db::Sharing::Exclusive;
    db::Database database = db::Database::open(file, options);
    const bool writing = mode == "write" || mode == "write-exclusive" || mode == "write-spilled";
    if (writing) {
      database.execute(mode == "write-exclusive" ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
      database.execute("INSERT INTO t (name) VALUES ('from the holder')");
      if (mode == "write-spilled") {
        database.execute("PRAGMA cache_size = 1");
        database.execute("UPDATE t SET name = 'changed by the holder'");
        for (int i = 0; i < 200; ++i)
          database.execute("INSERT INTO t (name) VALUES (?)", {std::string(500, 'x')});
      }
    } else if (mode != "open" && mode != "open-exclusive") {
      return 2;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (writing) database.execute("COMMIT");
    return 0;
  } catch (const db::Error& e) {
    std::cout << "error " << e.number() << " " << e.description() << std::endl;
    return 1;
  }
}
