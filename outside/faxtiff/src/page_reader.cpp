// TIFF pages into Leptonica images (see page_reader.h).
#include "zep/faxtiff/page_reader.h"

#include <cstdarg>
#include <utility>
#include <vector>

namespace zep::faxtiff {
namespace {

__attribute__((constructor)) void quiet_leptonica() { setMsgSeverity(L_SEVERITY_NONE); }

// The name of a file's error count among libtiff's client data.
constexpr char kErrorCount[] = "zep error count";

int count_error(TIFF*, void* count, const char*, const char*, va_list) {
  ++*static_cast<int*>(count);
  return 1;
}

int quiet_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool valid_bits(uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Whether what the decoders allocate for the current page stays within the
// bounds: its samples and bits, and one decoded strip or tile (a sample's
// plane each for separate planes, which the RGBA reader holds at once).
bool decodable(TIFF* tiff, uint16_t samples, uint16_t bits, uint16_t planar) {
  if (samples < 1 || samples > 4 || !valid_bits(bits)) return false;
  const uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  const uint64_t held = planar == PLANARCONFIG_SEPARATE ? unit * samples : unit;
  return unit > 0 && held <= kMaxDecodedUnitBytes;
}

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
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) return nullptr;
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

void TiffClose::operator()(TIFF* tiff) const {
  auto* count = static_cast<int*>(TIFFGetClientInfo(tiff, kErrorCount));
  TIFFClose(tiff);
  delete count;
}

TiffHandle open_tiff(const char* path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  auto count = std::make_unique<int>(0);
  TIFFOpenOptionsSetErrorHandlerExtR(options, count_error, count.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedUnitBytes));
  TIFF* tiff = TIFFOpenExt(path, "r", options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return nullptr;
  TIFFSetClientInfo(tiff, count.release(), kErrorCount);
  return TiffHandle(tiff);
}

int take_errors(TIFF* tiff) {
  auto* count = static_cast<int*>(TIFFGetClientInfo(tiff, kErrorCount));
  return count != nullptr ? std::exchange(*count, 0) : 0;
}

int page_count(TIFF* tiff) { return static_cast<int>(TIFFNumberOfDirectories(tiff)); }

bool for_each_page(TIFF* tiff, const std::function<bool(int page)>& each) {
  if (TIFFCurrentDirectory(tiff) != 0 && TIFFSetDirectory(tiff, 0) != 1) return false;
  for (int page = 1;; ++page) {
    if (!each(page)) return false;
    // What libtiff reports about a directory it still takes is no fault of
    // the chain; one it cannot take ends the walk with an error.
    take_errors(tiff);
    if (TIFFReadDirectory(tiff) != 1) return take_errors(tiff) == 0;
  }
}

bool read_page(TIFF* tiff, int page, LoadedPage& out) {
  if (page < 1) return false;
  const auto wanted = static_cast<tdir_t>(page - 1);
  const tdir_t current = TIFFCurrentDirectory(tiff);
  if (current != wanted &&
      (current + 1 == wanted ? TIFFReadDirectory(tiff) != 1 : TIFFSetDirectory(tiff, wanted) != 1))
    return false;
  take_errors(tiff);
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE, compression = 1;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) return false;
  if (width == 0 || height == 0 || !page_within_bounds(width, height)) return false;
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
  const bool plain = grey_kind && samples == 1 && strips && (bits == 1 || bits == 8);
  if (!plain && compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (!decodable(tiff, samples, bits, planar)) return false;
  if (plain) {
    // Leptonica's one bit is black, as minis-white's; its grey is minis-black's.
    const bool invert = bits == 1 ? photometric == PHOTOMETRIC_MINISBLACK : photometric == PHOTOMETRIC_MINISWHITE;
    out.pix = read_plain_rows(tiff, width, height, bits, invert);
  } else {
    out.pix = read_rgba(tiff, width, height);
  }
  if (take_errors(tiff) != 0) out.pix.reset();
  return out.pix != nullptr;
}

}  // namespace zep::faxtiff
