// Reading fax-document pages: one TIFF page into a Leptonica image.
//
// The image is 1 bit (1 = black, as Leptonica keeps it), 8 bits grey, or 32
// bits holding RGB. Pages are read with libtiff row by row, so that every
// compression the library decodes, both photometrics and the resolution tags
// are handled the same way. libtiff's messages go to handlers of our own,
// never to stderr; Leptonica's are switched off when a program holding this
// code starts.
//
// Files are untrusted, and a few bytes of header can ask a decoder for
// gigabytes: a page larger than kMaxPageSide on a side or holding more than
// kMaxPagePixels pixels, with other than 1 to 4 samples of 1, 2, 4, 8 or 16
// bits, or whose decoded strip or tile passes kMaxDecodedUnitBytes is not
// read, all checked before anything is allocated for it; libtiff's own
// allocations are bounded likewise. libtiff's decoders report broken data
// through the error handler and may still answer success, so a page counts as
// read only when nothing was reported while it was read.
//
// Pages are reached by walking the directories once: reading the page after
// the current one reads on from there, and for_each_page visits them all in
// one pass (a seek to page n walks n directories from the first).
#pragma once

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace zep::faxtiff {

inline constexpr int kDefaultDpi = 200;  // a page that stores no resolution
inline constexpr uint32_t kMaxPageSide = 1000000;
inline constexpr uint64_t kMaxPagePixels = uint64_t{1} << 27;
inline constexpr uint64_t kMaxDecodedUnitBytes = uint64_t{1} << 28;

// True when a page of these sides is within the reader's bounds (a side of
// 0 is the caller's to refuse).
inline bool page_within_bounds(uint32_t width, uint32_t height) {
  return width <= kMaxPageSide && height <= kMaxPageSide && uint64_t{width} * height <= kMaxPagePixels;
}

struct PixFree {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<PIX, PixFree>;

struct TiffClose {
  void operator()(TIFF* tiff) const;
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// Opens a TIFF ("r") with quiet message handlers that count its errors and
// with libtiff's allocations bounded; nullptr when the file is missing or no
// TIFF.
TiffHandle open_tiff(const char* path);

// The errors libtiff reported on a file of open_tiff since it was opened or
// since the last call, and the count set back to 0.
int take_errors(TIFF* tiff);

// Its number of pages (the directories that read).
int page_count(TIFF* tiff);

// Calls `each` with every page number (from 1) in order, that page's
// directory current, in one walk from the first; stops when `each` answers
// false. False then, and when a directory of the chain does not read (an
// offset past the end, a loop, a broken entry list), also after pages were
// visited.
bool for_each_page(TIFF* tiff, const std::function<bool(int page)>& each);

struct LoadedPage {
  PixHandle pix;
  double xdpi = kDefaultDpi;
  double ydpi = kDefaultDpi;
};

// Page `page` (from 1); false when it is missing or does not decode.
bool read_page(TIFF* tiff, int page, LoadedPage& out);

}  // namespace zep::faxtiff
