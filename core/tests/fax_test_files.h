// What the send tests share: the imaging control and page writer installed
// where the core finds them, multi-page TIFF documents written with libtiff,
// the pages of a send image as libtiff reads them, a callback that takes
// every report, and the scripted driver's journal split into one key=value
// map per call.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "zep/faxctrl.h"
#include "zep/registry.h"

namespace zep::testing {

// One page of a document: 1, 8 or 24 bits, `width` x `height` at xdpi x
// ydpi (no resolution tags when `resolution` is false).
struct Page {
  uint32_t width = 1728;
  uint32_t height = 600;
  float xdpi = 200;
  float ydpi = 200;
  uint16_t bits = 1;
  bool resolution = true;
};

inline void write_document(const std::filesystem::path& path, const std::vector<Page>& pages) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  for (const Page& p : pages) {
    const uint16_t samples = p.bits == 24 ? 3 : 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits == 1 ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 p.bits == 1 ? PHOTOMETRIC_MINISWHITE : (p.bits == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
    if (p.resolution) {
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, p.xdpi);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, p.ydpi);
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint8_t> row(TIFFScanlineSize(tiff), 0x40);
    for (uint32_t y = 0; y < p.height; ++y) ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// A page of the send image as libtiff reads it.
struct WrittenPage {
  uint32_t width = 0;
  uint32_t height = 0;
  float xres = 0;  // pixels per centimetre
  float yres = 0;
  uint16_t bits = 0;
};

inline std::vector<WrittenPage> read_pages(const std::filesystem::path& path) {
  std::vector<WrittenPage> pages;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return pages;
  do {
    WrittenPage p;
    uint16_t samples = 1;
    uint16_t bits = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &p.yres);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    p.bits = static_cast<uint16_t>(bits * samples);
    pages.push_back(p);
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return pages;
}

// The imaging control and the page writer of the build copied into the
// root's bin folder, which becomes the Directory Path of `subkey`: where the
// core looks for both.
inline void install_image_libraries(const TempRoot& root, const std::string& subkey) {
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "ImagingControl.so",
                             root / "bin" / "ImagingControl.so");
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Teskel.so", root / "bin" / "Teskel.so");
  ASSERT_TRUE(registry::set_text(registry::Root::LocalMachine, subkey, "Directory Path", (root / "bin").string()));
}

// A driver callback that takes every report and does nothing with it.
inline int32_t quiet_callback(FaxCtrl_Status*) { return 0; }

// One call or callback of the scripted driver's journal.
using JournalRow = std::map<std::string, std::string>;

// The journal lines of one export, in order.
inline std::vector<JournalRow> journal_of(const std::filesystem::path& journal, const std::string& event) {
  std::vector<JournalRow> rows;
  std::istringstream in(read_whole_file(journal));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) parts.push_back(part);
    if (parts.size() < 2 || parts[1] != event) continue;
    JournalRow row;
    for (std::size_t i = 2; i < parts.size(); ++i) {
      const std::size_t eq = parts[i].find('=');
      if (eq != std::string::npos) row[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zep::testing
