// The image library's check and merge of a long fax document against libtiff
// used directly: a 20,000-page G4 TIFF of small pages, so that reaching the
// pages, not decoding them, is the work. The check (ImgTiffCheck) against one
// walk of the directories that decodes every page's rows; the merge
// (ImgTiffMerge onto a missing target) against one walk that copies every
// page's strip as it stands. Both sides run in the same process, taking
// turns, and the median turn of each counts. A walk that seeks each page from
// the first directory grows with the square of the pages.
// Prints the raw times and "BENCH pixmont_tiff_check ratio=<check/libtiff>
// target=3" and "BENCH pixmont_tiff_merge ratio=<merge/libtiff> target=3".
#include <dlfcn.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fax_page_tags.h"

namespace {

namespace b = zep::bench;

constexpr int kPages = 20000;
constexpr uint32_t kWidth = 1728;
constexpr uint32_t kHeight = 8;
constexpr int kMostTurns = 5;

void write_document(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) b::fail("cannot write " + path);
  std::vector<uint8_t> row(kWidth / 8);
  for (int page = 0; page < kPages; ++page) {
    zep::testing::set_fax_page_tags(tiff, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::fill(row.begin(), row.end(), 0);
      row[static_cast<std::size_t>(page) % row.size()] = 0xF0;
      if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) b::fail("cannot write a row");
    }
    if (TIFFWriteDirectory(tiff) != 1) b::fail("cannot write a page");
  }
  TIFFClose(tiff);
}

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_quiet(const std::string& path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* tiff = TIFFOpenExt(path.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) b::fail("cannot open " + path);
  return tiff;
}

// Every page's rows, in one walk.
int libtiff_check(const std::string& path) {
  TIFF* tiff = open_quiet(path, "r");
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  int pages = 0;
  do {
    for (uint32_t y = 0; y < kHeight; ++y)
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) b::fail("libtiff: a row does not decode");
    ++pages;
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return pages;
}

// Every page's strip copied as it stands, in one walk.
void libtiff_copy(const std::string& from_path, const std::string& to_path) {
  TIFF* from = open_quiet(from_path, "r");
  TIFF* to = open_quiet(to_path, "w");
  std::vector<uint8_t> strip;
  do {
    zep::testing::set_fax_page_tags(to, kWidth, kHeight);
    strip.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(from, 0)));
    if (TIFFReadRawStrip(from, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 ||
        TIFFWriteRawStrip(to, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 ||
        TIFFWriteDirectory(to) != 1)
      b::fail("libtiff: a page does not copy");
  } while (TIFFReadDirectory(from) == 1);
  TIFFClose(to);
  TIFFClose(from);
}

}  // namespace

int main() {
  b::program_name = "pixmont_tiff_walk_bench";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zep-pixmont-walk-bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string document = (folder / "document.tif").string();
  const std::string merged = (folder / "merged.tif").string();
  const std::string copied = (folder / "copied.tif").string();
  write_document(document);

  void* library = ::dlopen(b::library_path("Pixmont.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) b::fail(std::string("cannot load Pixmont.so: ") + ::dlerror());
  int32_t (*check)(const char*) = nullptr;
  int32_t (*merge)(const char*, const char*, int32_t*, int32_t*) = nullptr;
  b::bind(library, "ImgTiffCheck", &check);
  b::bind(library, "ImgTiffMerge", &merge);

  b::Turns checks({"ImgTiffCheck", "libtiff"}, kMostTurns, 0.5);
  while (checks.next()) {
    checks.time(0, [&] {
      if (check(document.c_str()) != 1) b::fail("ImgTiffCheck refuses the document");
    });
    checks.time(1, [&] {
      if (libtiff_check(document) != kPages) b::fail("libtiff counts other pages");
    });
  }
  b::Turns merges({"ImgTiffMerge", "libtiff"}, kMostTurns, 0.5);
  while (merges.next()) {
    std::filesystem::remove(merged);
    merges.time(0, [&] {
      int32_t zero1 = 0, zero2 = 0;
      if (merge(document.c_str(), merged.c_str(), &zero1, &zero2) != 0) b::fail("ImgTiffMerge fails");
    });
    merges.time(1, [&] { libtiff_copy(document, copied); });
  }
  std::filesystem::remove_all(folder);
  std::printf("%d pages of %u x %u\n", kPages, kWidth, kHeight);
  checks.print();
  merges.print();
  b::result("pixmont_tiff_check", checks.median(0) / checks.median(1), 3);
  b::result("pixmont_tiff_merge", merges.median(0) / merges.median(1), 3);
  return 0;
}
