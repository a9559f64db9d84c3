// zep-make-quorrel-db: creates an empty fax core database, as the product
// shipped it, for the install step of a suite root.
//
//   zep-make-quorrel-db <file>
//
// Makes <file> (normally <Setting Path>/Quorrel.mdb) with every table of the
// fax core and its seed rows (quorrel_schema). The fax core itself never
// creates the file; scripts/setup-root runs this tool when the file is
// missing. Exit status as database_maker.h says.
#include "database_maker.h"
#include "zep/quorrel_schema.h"

int main(int argc, char** argv) {
  return zep::tools::run_database_maker(argc, argv, "zep-make-quorrel-db",
                                        zep::quorrel_schema::create_database);
}
