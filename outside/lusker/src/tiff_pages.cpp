// Reading a TIFF's pages for the PDF (see tiff_pages.h).
//
// A page is decoded only within bounds checked before anything is allocated
// for it: the decoded page (as RGBA), one decoded strip or tile, and the
// samples of a pixel (1, 3 or 4), since a few bytes of header can ask for
// gigabytes. libtiff's own allocations are bounded likewise. libtiff's
// decoders report broken data through the error handler and may still answer
// success with the rest of the strip left blank, so a page counts as read
// only when nothing was reported while it was read.
#include "tiff_pages.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <system_error>

namespace zep::lusker {
namespace {

// A page that states no resolution is taken as a fax page of 200 dpi.
constexpr double kDefaultDpi = 200.0;
constexpr double kCentimetresPerInch = 2.54;
// Pages, strips and tiles larger than this are refused rather than decoded
// into memory. The fuzz build sets a smaller bound.
#ifdef ZEP_LUSKER_MAX_DECODED_BYTES
constexpr uint64_t kMaxDecodedBytes = ZEP_LUSKER_MAX_DECODED_BYTES;
#else
constexpr uint64_t kMaxDecodedBytes = 1ull << 30;
#endif
// T.4's bound on rows coded two-dimensionally after a one-dimensional row at
// fine resolution; readers follow each row's tag bit.
constexpr const char* kG3TwoDimensionalK = "4";

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What libtiff reported while one TIFF was read; nothing goes to stderr.
struct Reports {
  int errors = 0;
};

int count_error(TIFF*, void* reports, const char*, const char*, va_list) {
  ++static_cast<Reports*>(reports)->errors;
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void read_resolution(TIFF* tiff, TiffPage& page) {
  float x = 0;
  float y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  const bool have_x = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 && x > 0;
  if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1 || y <= 0) y = x;
  if (!have_x || (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER)) {
    page.x_dpi = page.y_dpi = kDefaultDpi;
    return;
  }
  const double scale = unit == RESUNIT_CENTIMETER ? kCentimetresPerInch : 1.0;
  page.x_dpi = x * scale;
  page.y_dpi = y * scale;
}

// The CCITT parameters of a page whose coded data a PDF reader takes as it
// stands; empty when the page must be decoded.
std::string ccitt_parameters(TIFF* tiff, uint32_t width, uint32_t height) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t fill_order = FILLORDER_MSB2LSB;
  uint16_t compression = 0;
  uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
  if (TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) != 1 ||
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
    return {};
  if (TIFFIsTiled(tiff) || bits != 1 || samples != 1 || fill_order != FILLORDER_MSB2LSB ||
      (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
    return {};
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  std::string k;
  bool byte_aligned = false;
  switch (compression) {
    case COMPRESSION_CCITTRLE:
      // Rows start on byte boundaries, so strips join as they are.
      k = "0";
      byte_aligned = true;
      break;
    case COMPRESSION_CCITTFAX3: {
      uint32_t options = 0;
      TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options);
      if ((options & GROUP3OPT_UNCOMPRESSED) != 0 || strips != 1) return {};
      k = (options & GROUP3OPT_2DENCODING) != 0 ? kG3TwoDimensionalK : "0";
      break;
    }
    case COMPRESSION_CCITTFAX4: {
      uint32_t options = 0;
      TIFFGetField(tiff, TIFFTAG_GROUP4OPTIONS, &options);
      if ((options & GROUP4OPT_UNCOMPRESSED) != 0 || strips != 1) return {};
      k = "-1";
      break;
    }
    default:
      return {};
  }
  if (strips == 0) return {};
  // Rows, not an end-of-block code, end the data: TIFF writers need not write one.
  std::string parameters = "<< /K " + k + " /Columns " + std::to_string(width) + " /Rows " +
                           std::to_string(height) + " /EndOfBlock false";
  if (byte_aligned) parameters += " /EncodedByteAlign true";
  if (photometric == PHOTOMETRIC_MINISBLACK) parameters += " /BlackIs1 true";
  return parameters + " >>";
}

// The page's coded strips, joined. Their sizes come from the file, so they
// are checked against its length before anything is allocated for them.
bool read_raw_strips(TIFF* tiff, uint64_t file_bytes, std::string& bytes) {
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const tmsize_t size = TIFFRawStripSize(tiff, strip);
    if (size <= 0 || static_cast<uint64_t>(size) > file_bytes - std::min<uint64_t>(file_bytes, bytes.size()))
      return false;
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(tiff, strip, bytes.data() + at, size) != size) return false;
  }
  return !bytes.empty();
}

bool deflate_into(std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return false;
  packed.resize(size);
  bytes = std::move(packed);
  return true;
}

// A bilevel page decoded row by row: 1-bit grey as the TIFF's photometric says.
bool decode_bilevel(TIFF* tiff, uint32_t width, uint32_t height, uint16_t photometric, TiffPage& page) {
  const uint64_t row = (static_cast<uint64_t>(width) + 7) / 8;
  if (row * height > kMaxDecodedBytes || static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != row) return false;
  page.bytes.assign(static_cast<std::size_t>(row * height), '\0');
  for (uint32_t y = 0; y < height; ++y)
    if (TIFFReadScanline(tiff, page.bytes.data() + y * row, y, 0) < 0) return false;
  page.image.color_space = "/DeviceGray";
  page.image.bits_per_component = 1;
  // PDF's grey has 0 black; a min-is-white page has 1 black.
  if (photometric == PHOTOMETRIC_MINISWHITE) page.image.decode = "[1 0]";
  return true;
}

// Any other page, through libtiff's RGBA reader: 8-bit RGB.
bool decode_rgb(TIFF* tiff, uint32_t width, uint32_t height, TiffPage& page) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels * 4 > kMaxDecodedBytes) return false;
  std::vector<uint32_t> raster(static_cast<std::size_t>(pixels));
  if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 1) return false;
  page.bytes.resize(static_cast<std::size_t>(pixels * 3));
  for (std::size_t i = 0; i < raster.size(); ++i) {
    page.bytes[3 * i] = static_cast<char>(TIFFGetR(raster[i]));
    page.bytes[3 * i + 1] = static_cast<char>(TIFFGetG(raster[i]));
    page.bytes[3 * i + 2] = static_cast<char>(TIFFGetB(raster[i]));
  }
  page.image.color_space = "/DeviceRGB";
  page.image.bits_per_component = 8;
  return true;
}

// True when the page's pixels and its decoded strips or tiles are within the bounds.
bool decodable(TIFF* tiff, uint16_t samples) {
  if (samples != 1 && samples != 3 && samples != 4) return false;
  const uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  return unit > 0 && unit <= kMaxDecodedBytes;
}

bool read_page(TIFF* tiff, uint64_t file_bytes, TiffPage& page) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      width == 0 || height == 0)
    return false;
  page.image.width = width;
  page.image.height = height;
  read_resolution(tiff, page);
  std::string parameters = ccitt_parameters(tiff, width, height);
  if (!parameters.empty()) {
    if (!read_raw_strips(tiff, file_bytes, page.bytes)) return false;
    page.image.color_space = "/DeviceGray";
    page.image.bits_per_component = 1;
    page.image.filter = "/CCITTFaxDecode";
    page.image.decode_parms = std::move(parameters);
    page.passed_through = true;
  } else {
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (!decodable(tiff, samples)) return false;
    const bool bilevel = bits == 1 && samples == 1 && !TIFFIsTiled(tiff) &&
                         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    const bool decoded = bilevel ? decode_bilevel(tiff, width, height, photometric, page)
                                 : decode_rgb(tiff, width, height, page);
    if (!decoded || !deflate_into(page.bytes)) return false;
    page.image.filter = "/FlateDecode";
  }
  page.image.data = page.bytes;
  return true;
}

}  // namespace

bool for_each_tiff_page(const std::filesystem::path& file, const std::function<bool(TiffPage&)>& take) {
  std::error_code error;
  const uint64_t file_bytes = std::filesystem::file_size(file, error);
  if (error) return false;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return false;
  Reports reports;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), count_error, &reports);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
  TiffHandle tiff(TIFFOpenExt(file.c_str(), "r", options.get()));
  if (!tiff) return false;
  // What libtiff reports about a directory it still takes is no page's error;
  // a directory it cannot take after a page ends the file with an error.
  do {
    reports.errors = 0;
    TiffPage page;
    if (!read_page(tiff.get(), file_bytes, page) || reports.errors != 0 || !take(page)) return false;
    reports.errors = 0;
  } while (TIFFReadDirectory(tiff.get()) == 1);
  return reports.errors == 0;
}

}  // namespace zep::lusker
