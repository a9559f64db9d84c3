// A process that runs one TIFF conversion of Lusker.so, for the test that
// kills it in the middle: lusker_host <Lusker.so> <tiff> <pdf>. Exits 0 when
// the conversion succeeded.
#include <cstdint>

#include "zep/library.h"
#include "zep/lusker.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zep::library::Library lusker = zep::library::Library::open_file(argv[1]);
  auto from_tiff = lusker.function<LuskerFromTiffFn>("LuskerFromTiff");
  if (from_tiff == nullptr) return 2;
  int32_t pages = 0;
  return from_tiff(argv[2], argv[3], &pages) == LUSKER_OK ? 0 : 1;
}
