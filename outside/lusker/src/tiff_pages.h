// The pages of a TIFF as Lusker embeds them. A bilevel page whose CCITT data
// a PDF reader decodes as it stands (below) keeps that data byte for byte;
// any other page is decoded by libtiff and handed on as Flate data.
//
// Passed through unchanged, with the matching CCITT parameters:
//   compression 2 (Modified Huffman)  K 0, each row byte-aligned, any strips
//   compression 3 (T.4, "G3")         K 0 (1-D) or K > 0 (2-D), one strip
//   compression 4 (T.6, "G4")         K -1, one strip
// when the page is one sample of one bit, in strips, filled most significant
// bit first, without T.4's uncompressed mode, and white or black is zero. A
// G3 or G4 page of several strips cannot be joined: each strip codes its
// first row against a white line of its own, which a single PDF stream has
// not.
// Called by the conversions only; one thread per TIFF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zep/pdf_writer.h"

namespace zep::lusker {

struct TiffPage {
  zep::pdf::Image image;  // image.data views `bytes`
  std::string bytes;
  double x_dpi = 0;
  double y_dpi = 0;
  bool passed_through = false;  // the TIFF's own compressed bytes
};

// Calls `take(page)` for each page in order; false when the file cannot be
// read, has no page, a page cannot be read (its decoding reports an error,
// or it is beyond the bounds of tiff_pages.cpp), a directory after a page
// cannot be read, or `take` answers false.
bool for_each_tiff_page(const std::filesystem::path& file, const std::function<bool(TiffPage&)>& take);

}  // namespace zep::lusker
