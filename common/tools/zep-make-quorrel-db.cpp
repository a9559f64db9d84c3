// zep-make-quorrel-db: creates an empty fax core database, as the product
// shipped it, for the install step of a suite root.
//
//   zep-make-quorrel-db <file>
//
// Makes <file> (normally <Setting Path>/Quorrel.mdb) with every table of the
// fax core and its seed rows (quorrel_schema). An existing file is never
// touched: it may hold a running system's accounts and jobs. The fax core
// itself never creates the file; scripts/setup-root runs this tool when the
// file is missing.
//
// Exit status: 0 created, 2 the file already exists (nothing done),
// 1 any other failure (usage, a missing folder, no permission), with the
// reason on stderr.
#include <cstdio>
#include <exception>

#include "zep/quorrel_schema.h"

namespace {

constexpr int kCreated = 0;
constexpr int kFailed = 1;
constexpr int kAlreadyExists = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s <database file>\n", argc > 0 ? argv[0] : "zep-make-quorrel-db");
    return kFailed;
  }
  try {
    zep::quorrel_schema::create_database(argv[1]).close();
  } catch (const zep::db::Error& e) {
    std::fprintf(stderr, "zep-make-quorrel-db: %s: %s (%d)\n", argv[1], e.description().c_str(),
                 static_cast<int>(e.number()));
    return e.number() == zep::db::jet::kDatabaseExists ? kAlreadyExists : kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zep-make-quorrel-db: %s: %s\n", argv[1], e.what());
    return kFailed;
  }
  std::printf("zep-make-quorrel-db: created %s\n", argv[1]);
  return kCreated;
}
