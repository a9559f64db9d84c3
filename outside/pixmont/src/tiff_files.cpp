// TIFF check, page count, merge and resolution conversion (see tiff_files.h).
#include "tiff_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>

#include "zep/faxtiff/page_ops.h"
#include "zep/faxtiff/page_reader.h"
#include "zep/faxtiff/page_writer.h"
#include "zep/pixmont.h"

namespace zep::pixmont {
namespace {

using faxtiff::LoadedPage;
using faxtiff::PixHandle;
using faxtiff::TiffHandle;

// The permission bits of an existing target, which its replacement keeps;
// nullopt when there is none (or it cannot be examined).
std::optional<mode_t> mode_of(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

bool missing(const char* path) {
  struct stat st {};
  return ::stat(path, &st) != 0 && errno == ENOENT;
}

// Pixels of a side of `pixels` at `from` dots per inch when it is made `to`
// dots per inch, its length in inches kept; 0 when that passes the reader's
// bound on a side (the scaler would allocate it).
l_int32 resampled(l_int32 pixels, double from, int to) {
  const double side = std::round(pixels * to / from);
  if (!(side <= faxtiff::kMaxPageSide)) return 0;
  return std::max<l_int32>(1, static_cast<l_int32>(side));
}

// True when none of the `pages` pages of `tiff` is larger than the page
// reader takes: a merged file with such a page could not be read whole. One
// walk from the first directory.
bool pages_readable_size(TIFF* tiff, int pages) {
  for (int page = 0; page < pages; ++page) {
    uint32_t width = 0, height = 0;
    const int reached = page == 0 ? TIFFSetDirectory(tiff, 0) : TIFFReadDirectory(tiff);
    if (reached != 1 || !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || !faxtiff::page_within_bounds(width, height))
      return false;
  }
  return true;
}

}  // namespace

bool conversion_of_code(int32_t code, Conversion& conversion) {
  switch (code) {
    case 102: conversion = {200, 100, false}; return true;
    case 402: conversion = {200, 100, true}; return true;
    case 100: conversion = {200, 200, false}; return true;
    case 400: conversion = {200, 200, true}; return true;
    case 300: conversion = {200, 400, false}; return true;
    case 600: conversion = {200, 400, true}; return true;
    case 200:
    case 500: conversion = {400, 400, false}; return true;
    case 700: conversion = {600, 600, false}; return true;
    default: return false;
  }
}

bool tiff_usable(const char* path) {
  // Usable only when every directory reads and every page decodes.
  TiffHandle tiff = faxtiff::open_tiff(path);
  if (!tiff) return false;
  return faxtiff::for_each_page(tiff.get(), [&](int page) {
    LoadedPage loaded;
    return faxtiff::read_page(tiff.get(), page, loaded);
  });
}

int32_t tiff_page_count(const char* path, int32_t& pages) {
  pages = 0;
  TiffHandle tiff = faxtiff::open_tiff(path);
  if (!tiff) return PIXMONT_UNREADABLE;
  pages = faxtiff::page_count(tiff.get());
  return PIXMONT_OK;
}

int32_t merge_tiff(const char* source, const char* target) {
  TiffHandle from = faxtiff::open_tiff(source);
  if (!from) return PIXMONT_UNREADABLE;
  const int pages = faxtiff::page_count(from.get());
  if (pages < 1 || !pages_readable_size(from.get(), pages)) return PIXMONT_UNREADABLE;
  // A target that exists must be a TIFF: it is never replaced by the source
  // alone, which would lose its pages.
  TiffHandle onto;
  if (!missing(target)) {
    onto = faxtiff::open_tiff(target);
    if (!onto) return PIXMONT_UNREADABLE;
  }
  auto file = faxtiff::open_tiff_file(target, {}, mode_of(target));
  if (!file) return PIXMONT_WRITE_FAILED;
  if (onto && !file->copy_pages(onto.get())) return PIXMONT_WRITE_FAILED;
  if (!file->copy_pages(from.get())) return PIXMONT_WRITE_FAILED;
  return file->finish() ? PIXMONT_OK : PIXMONT_WRITE_FAILED;
}

int32_t fine_to_std(const char* source, const char* target, int32_t code) {
  Conversion conversion;
  if (!conversion_of_code(code, conversion)) return PIXMONT_BAD_ARGUMENT;
  TiffHandle from = faxtiff::open_tiff(source);
  if (!from) return PIXMONT_UNREADABLE;
  auto file = faxtiff::open_tiff_file(target, {}, mode_of(target));
  if (!file) return PIXMONT_WRITE_FAILED;
  int32_t result = PIXMONT_UNREADABLE;  // a chain that ends broken
  const bool walked = faxtiff::for_each_page(from.get(), [&](int page) {
    LoadedPage loaded;
    result = PIXMONT_UNREADABLE;
    if (!faxtiff::read_page(from.get(), page, loaded)) return false;
    result = PIXMONT_WRITE_FAILED;
    PixHandle bilevel(pixGetDepth(loaded.pix.get()) == 1 ? pixClone(loaded.pix.get())
                                                          : pixConvertTo1(loaded.pix.get(), 128));
    if (!bilevel) return false;
    const l_int32 width = resampled(pixGetWidth(bilevel.get()), loaded.xdpi, conversion.xdpi);
    const l_int32 height = resampled(pixGetHeight(bilevel.get()), loaded.ydpi, conversion.ydpi);
    if (width == 0 || height == 0 || uint64_t(width) * uint64_t(height) > faxtiff::kMaxPagePixels) {
      result = PIXMONT_UNREADABLE;
      return false;
    }
    PixHandle fitted = width == pixGetWidth(bilevel.get()) && height == pixGetHeight(bilevel.get())
                           ? std::move(bilevel)
                           : faxtiff::scale_to(bilevel.get(), width, height, conversion.smooth);
    if (!fitted) return false;
    std::optional<faxtiff::Page> rows = faxtiff::page_of_pix(fitted.get(), conversion.xdpi, conversion.ydpi);
    if (!rows || !file->write(*rows)) return false;
    result = PIXMONT_UNREADABLE;
    return true;
  });
  if (!walked) return result;
  return file->finish() ? PIXMONT_OK : PIXMONT_WRITE_FAILED;
}

}  // namespace zep::pixmont
