// Test helper: another program writing the address database while the send
// program works on it. It opens the file shared, begins a write transaction
// (BEGIN IMMEDIATE: the file is locked for other writers), runs each
// statement given, prints "holding", commits after <ms> milliseconds and
// prints "committed".
//   tollan_db_writer <database> <ms> <statement>...
// It ends by itself after 60 s so that a failed test never leaves it behind.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "zep/db.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ::alarm(60);
  try {
    zep::db::Database database = zep::db::Database::open(argv[1]);
    zep::db::Transaction transaction(database);
    for (int i = 3; i < argc; ++i) database.execute(argv[i]);
    std::cout << "holding" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    transaction.commit();
    std::cout << "committed" << std::endl;
    return 0;
  } catch (const zep::db::Error& error) {
    std::cout << "error " << error.number() << " " << error.description() << std::endl;
    return 1;
  }
}
