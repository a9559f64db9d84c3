// zep-make-norbelnet-db: creates the address database of a new installation,
// for the install step of a suite root.
//
//   zep-make-norbelnet-db <file>
//
// Makes <file> (normally <Setting Path>/NorbelNet.mdb) with the seven tables
// and their seed rows (norbelnet_schema): the folder roots and index folders,
// the honorifics and the date formats. No program of the suite creates this
// file; scripts/setup-root runs this tool when it is missing. The file is
// built under a temporary name and renamed into place, so a run that dies
// leaves no half database under the final name. Exit status as
// database_maker.h says.
#include "database_maker.h"
#include "zep/norbelnet_schema.h"

int main(int argc, char** argv) {
  return zep::tools::run_database_maker(argc, argv, "zep-make-norbelnet-db",
                                        zep::norbelnet_schema::create_database);
}
