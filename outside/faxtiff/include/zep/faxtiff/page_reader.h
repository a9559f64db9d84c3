// Reading fax-document pages: one TIFF page into a Leptonica image.
//
// The image is 1 bit (1 = black, as Leptonica keeps it), 8 bits grey, or 32
// bits holding RGB. Pages are read with libtiff row by row, so that every
// compression the library decodes, both photometrics and the resolution tags
// are handled the same way. libtiff's messages go to handlers of our own,
// never to stderr; Leptonica's are switched off when a program holding this
// code starts.
//
// Files are untrusted: a page larger than kMaxPageSide on a side, or holding
// more than kMaxPagePixels pixels, is not read (its decoder would allocate
// that much).
#pragma once

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cstdint>
#include <memory>

namespace zep::faxtiff {

inline constexpr int kDefaultDpi = 200;  // a page that stores no resolution
inline constexpr uint32_t kMaxPageSide = 1000000;
inline constexpr uint64_t kMaxPagePixels = uint64_t{1} << 27;

struct PixFree {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<PIX, PixFree>;

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// Opens a TIFF ("r") with quiet message handlers; nullptr when the file is
// missing or no TIFF.
TiffHandle open_tiff(const char* path);

// Its number of pages (directories).
int page_count(TIFF* tiff);

struct LoadedPage {
  PixHandle pix;
  double xdpi = kDefaultDpi;
  double ydpi = kDefaultDpi;
};

// Page `page` (from 1); false when it is missing or does not decode.
bool read_page(TIFF* tiff, int page, LoadedPage& out);

}  // namespace zep::faxtiff
