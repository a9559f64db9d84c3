// Test helper: registers sheets in a NorbelNet.mdb the way the programs do,
// each in its own write transaction, so that two of these running at once
// show whether two programs can take the same registration number.
//   common_sheet_registrar <database> <name prefix> <count>
// Prints "ready" once the database is open, waits for a line on stdin (so
// that two registrars start together), registers <prefix>0.kqt ... and
// prints the numbers taken, one a line. A try that finds the file locked by
// the other registrar is tried again.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "zep/cover_sheet_library.h"
#include "zep/db.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zep::db::Database database = zep::db::Database::open(argv[1]);
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);
  const int count = std::stoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(argv[2]) + std::to_string(i) + ".kqt";
    for (;;) {
      try {
        zep::db::Transaction transaction(database);
        const int32_t number = zep::cover_library::InsertSheetRow(database, name, 0, "");
        transaction.commit();
        std::cout << number << std::endl;
        break;
      } catch (const zep::db::Error& error) {
        if (!error.is_locked()) {
          std::cerr << error.what() << std::endl;
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  return 0;
}
