// TIFF pages into Leptonica images (see page_reader.h).
#include "zep/faxtiff/page_reader.h"

#include <cstdarg>
#include <vector>

namespace zep::faxtiff {
namespace {

__attribute__((constructor)) void quiet_leptonica() { setMsgSeverity(L_SEVERITY_NONE); }

int quiet_tiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Rows of a one-sample page (1 or 8 bits) straight into the PIX, then
// Leptonica's word order; minis-black one-bit and minis-white grey pages
// are inverted into Leptonica's sense.
PixHandle read_plain_rows(TIFF* tiff, uint32_t width, uint32_t height, int depth, bool invert) {
  PixHandle pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), depth));
  if (!pix) return nullptr;
  const tmsize_t row_bytes = TIFFScanlineSize(tiff);
  const l_int32 wpl = pixGetWpl(pix.get());
  if (row_bytes <= 0 || row_bytes > static_cast<tmsize_t>(wpl) * 4) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  for (uint32_t row = 0; row < height; ++row)
    if (TIFFReadScanline(tiff, data + static_cast<std::size_t>(row) * wpl, row, 0) < 0) return nullptr;
  pixEndianByteSwap(pix.get());
  if (invert) pixInvert(pix.get(), pix.get());
  pixSetPadBits(pix.get(), 0);
  return pix;
}

// Any other page through libtiff's RGBA reader (YCbCr JPEG, palettes, 16-bit
// samples ...), as 24-bit colour.
PixHandle read_rgba(TIFF* tiff, uint32_t width, uint32_t height) {
  std::vector<uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return nullptr;
  PixHandle pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (uint32_t y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    const uint32_t* from = raster.data() + static_cast<std::size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      l_uint32 value = 0;
      composeRGBPixel(TIFFGetR(from[x]), TIFFGetG(from[x]), TIFFGetB(from[x]), &value);
      line[x] = value;
    }
  }
  return pix;
}

}  // namespace

TiffHandle open_tiff(const char* path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_tiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_tiff, nullptr);
  TiffHandle tiff(TIFFOpenExt(path, "r", options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

int page_count(TIFF* tiff) { return static_cast<int>(TIFFNumberOfDirectories(tiff)); }

bool read_page(TIFF* tiff, int page, LoadedPage& out) {
  if (page < 1 || !TIFFSetDirectory(tiff, static_cast<tdir_t>(page - 1))) return false;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE, compression = 1;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) return false;
  if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) return false;
  if (uint64_t{width} * height > kMaxPagePixels) return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;

  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  out.xdpi = out.ydpi = kDefaultDpi;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yres) && xres > 0 &&
      yres > 0 && unit != RESUNIT_NONE) {
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    out.xdpi = xres * factor;
    out.ydpi = yres * factor;
  }

  const bool grey_kind = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  const bool strips = !TIFFIsTiled(tiff) && planar == PLANARCONFIG_CONTIG;
  if (grey_kind && samples == 1 && strips && (bits == 1 || bits == 8)) {
    // Leptonica's one bit is black, as minis-white's; its grey is minis-black's.
    const bool invert = bits == 1 ? photometric == PHOTOMETRIC_MINISBLACK : photometric == PHOTOMETRIC_MINISWHITE;
    out.pix = read_plain_rows(tiff, width, height, bits, invert);
  } else {
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    out.pix = read_rgba(tiff, width, height);
  }
  return out.pix != nullptr;
}

}  // namespace zep::faxtiff
