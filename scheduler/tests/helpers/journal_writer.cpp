// A helper process for the backup test: it keeps writing rows into the
// database file given as its argument, one transaction of several rows at a
// time, until its standard input closes. A transaction that meets the lock
// of a reader is tried again. It prints "writing" once the first transaction
// is in, so the test starts the backup while writes go on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zep/db.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
  bool announced = false;
  try {
    zep::db::Database db = zep::db::Database::open(argv[1]);
    for (;;) {
      try {
        zep::db::Transaction transaction(db);
        for (int row = 0; row < 20; ++row) {
          const std::string body(200, static_cast<char>('a' + row % 26));
          db.execute("INSERT INTO Rows (Body) VALUES (?)", {body});
        }
        transaction.commit();
        if (!announced) {
          std::puts("writing");
          std::fflush(stdout);
          announced = true;
        }
      } catch (const zep::db::Error&) {
        // Locked by the backup's read: the next round tries again.
      }
      // A pause between transactions, as a program entering jobs has.
      ::usleep(2000);
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) == 0) return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
