// zep-make-norbelnet-db: creates the address database of a new installation,
// for the install step of a suite root.
//
//   zep-make-norbelnet-db [--with-sample-sheet] <file>
//
// Makes <file> (normally <Setting Path>/NorbelNet.mdb) with the seven tables
// and their seed rows (norbelnet_schema): the folder roots and index folders,
// the honorifics and the date formats. With --with-sample-sheet the file also
// holds the cover-sheet folder and the sample sheet a new installation ships
// (create_installation_database); the caller has put the sheet's file into
// the cover-sheet folder first. No program of the suite creates this file;
// scripts/setup-root runs this tool when it is missing. The file is built
// under a temporary name and renamed into place, so a run that dies leaves no
// half database under the final name. Exit status as database_maker.h says.
#include <cstring>

#include "database_maker.h"
#include "zep/norbelnet_schema.h"

int main(int argc, char** argv) {
  constexpr const char* kTool = "zep-make-norbelnet-db";
  if (argc >= 2 && std::strcmp(argv[1], "--with-sample-sheet") == 0) {
    argv[1] = argv[0];  // the option read, the rest is the plain form
    return zep::tools::run_database_maker(argc - 1, argv + 1, kTool,
                                          zep::norbelnet_schema::create_installation_database);
  }
  return zep::tools::run_database_maker(argc, argv, kTool, zep::norbelnet_schema::create_database);
}
