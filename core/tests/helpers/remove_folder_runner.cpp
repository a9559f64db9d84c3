// Runs RemoveFolder on one path in a process of its own, so that a test that
// runs as root can run it as an ordinary user, for whom folder permissions
// count.
//
//   remove_folder_runner <folder>
//
// Prints the result and exits 0.
#include <iostream>

#include "file_helpers.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::cout << zep::quorrel::RemoveFolder(argv[1]) << std::endl;
  return 0;
}
