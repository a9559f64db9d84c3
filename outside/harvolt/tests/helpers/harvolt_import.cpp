// Imports one file into the document store in a process of its own, for the
// test that kills an import between its copy and the copy's final name:
//   harvolt_import <harvolt.so> <folder id> <file>
// Prints the import's answer. With HARVOLT_IMPORT_DIE_AT_FSYNC set the
// process kills itself when the library flushes its copy, the last step
// before the copy takes a document's name.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zep/harvolt.h"
#include "zep/library.h"

// Exported from the program, so that it stands in for the C library's fsync
// in the library loaded below.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  if (std::getenv("HARVOLT_IMPORT_DIE_AT_FSYNC") != nullptr) ::kill(::getpid(), SIGKILL);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zep::library::Library harvolt = zep::library::Library::open_file(argv[1]);
  auto import = harvolt.function<Orvapi_ImportDocumentFn>("Orvapi_ImportDocument");
  if (import == nullptr) return 1;
  HarvoltImportRecord record{};
  record.folder_id = std::atoi(argv[2]);
  record.document_name = "killed";
  record.file_path = argv[3];
  std::printf("result %d\n", import(&record));
  return 0;
}
