// ImagingControl.so (zep/imaging_control.h) over libtiff and Leptonica.
//
// The current image is a Leptonica PIX: 1 bit (1 = black, as Leptonica
// keeps it), 8 bits grey, or 32 bits holding RGB (reported as 24). TIFF pages
// are read with libtiff ourselves, row by row, so that every compression the
// library decodes, both photometrics and the resolution tags are handled the
// same way; libtiff's messages go to handlers of this control's own, never
// to stderr, and Leptonica's are switched off when the library loads.
//
// Resolution is kept in pixels per metre as well as dots per inch, so that a
// page taken from a bitmap header is saved again with the header's own values.
#include "zep/imaging_control.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

struct ImagingControl {
  PIX* image = nullptr;
  int16_t bits = 0;  // 1, 8 or 24
  int32_t xppm = 0;
  int32_t yppm = 0;
  int16_t info_pages = 0;
};

namespace {

constexpr double kMetresPerInchX10000 = 254.0;  // ppm * 254 / 10000 = dpi

struct PixFree {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<PIX, PixFree>;

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

__attribute__((constructor)) void quiet_leptonica() { setMsgSeverity(L_SEVERITY_NONE); }

int quiet_tiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TiffHandle open_tiff(const char* path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_tiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_tiff, nullptr);
  TiffHandle tiff(TIFFOpenExt(path, "r", options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

int32_t ppm_of_dpi(double dpi) { return static_cast<int32_t>(std::lround(dpi * 10000.0 / kMetresPerInchX10000)); }
int16_t dpi_of_ppm(int32_t ppm) { return static_cast<int16_t>(std::lround(ppm * kMetresPerInchX10000 / 10000.0)); }

void replace_image(ImagingControl* control, PixHandle pix, int16_t bits) {
  if (control->image != nullptr) pixDestroy(&control->image);
  control->image = pix.release();
  control->bits = bits;
}

int16_t depth_of(const PIX* pix) {
  const l_int32 d = pixGetDepth(const_cast<PIX*>(pix));
  return d == 32 ? 24 : static_cast<int16_t>(d);
}

// The image at another depth (1, 8 or 24); a copy when the depth is kept.
PixHandle convert_depth(PIX* pix, int16_t bits) {
  const int16_t have = depth_of(pix);
  if (bits == have) return PixHandle(pixClone(pix));
  switch (bits) {
    case 1: return PixHandle(pixConvertTo1(pix, 128));
    case 8: return PixHandle(pixConvertTo8(pix, 0));
    case 24: return PixHandle(pixConvertTo32(pix));
    default: return nullptr;
  }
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

struct LoadedPage {
  PixHandle pix;
  double xdpi = IMAGING_DEFAULT_DPI;
  double ydpi = IMAGING_DEFAULT_DPI;
};

bool read_tiff_page(TIFF* tiff, int page, LoadedPage& out) {
  if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(page - 1))) return false;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE, compression = 1;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) return false;
  if (width == 0 || height == 0 || width > 1000000 || height > 1000000) return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;

  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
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

// A PIX of exactly width x height: the scaled image, cut or completed with
// white where rounding left it a pixel off.
PixHandle exact_size(PixHandle pix, l_int32 width, l_int32 height) {
  if (!pix) return nullptr;
  if (pixGetWidth(pix.get()) == width && pixGetHeight(pix.get()) == height) return pix;
  PixHandle exact(pixCreate(width, height, pixGetDepth(pix.get())));
  if (!exact) return nullptr;
  if (pixGetDepth(pix.get()) != 1) pixSetAll(exact.get());
  pixRasterop(exact.get(), 0, 0, std::min(width, pixGetWidth(pix.get())), std::min(height, pixGetHeight(pix.get())),
              PIX_SRC, pix.get(), 0, 0);
  return exact;
}

PixHandle scale_to(PIX* pix, l_int32 width, l_int32 height, bool smooth) {
  const float sx = static_cast<float>(width) / pixGetWidth(pix);
  const float sy = static_cast<float>(height) / pixGetHeight(pix);
  if (!smooth) return exact_size(PixHandle(pixScaleBySampling(pix, sx, sy)), width, height);
  if (pixGetDepth(pix) == 1) {
    // A bilevel page is smoothed through grey and thresholded back.
    PixHandle grey(pixConvert1To8(nullptr, pix, 255, 0));
    if (!grey) return nullptr;
    PixHandle scaled = exact_size(PixHandle(pixScaleGeneral(grey.get(), sx, sy, 0.0f, 0)), width, height);
    if (!scaled) return nullptr;
    return PixHandle(pixThresholdToBinary(scaled.get(), 128));
  }
  return exact_size(PixHandle(pixScaleGeneral(pix, sx, sy, 0.0f, 0)), width, height);
}

void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_u32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
uint16_t get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// The BMP file of a PIX of depth 1, 8 or 32 (saved as 24).
uint8_t* bmp_of(PIX* pix, int32_t xppm, int32_t yppm, int32_t* size) {
  const l_int32 width = pixGetWidth(pix);
  const l_int32 height = pixGetHeight(pix);
  const l_int32 depth = pixGetDepth(pix);
  const int bits = depth == 32 ? 24 : depth;
  const uint32_t palette = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4ull * palette;
  const uint64_t total = offset + stride * static_cast<uint64_t>(height);
  if (total > 0x7FFFFFFF) return nullptr;
  auto* file = static_cast<uint8_t*>(std::calloc(1, total));
  if (file == nullptr) return nullptr;

  file[0] = 'B';
  file[1] = 'M';
  put_u32(file + 2, static_cast<uint32_t>(total));
  put_u32(file + 10, static_cast<uint32_t>(offset));
  uint8_t* info = file + kFileHeaderSize;
  put_u32(info + 0, kInfoHeaderSize);
  put_u32(info + 4, static_cast<uint32_t>(width));
  put_u32(info + 8, static_cast<uint32_t>(height));
  put_u16(info + 12, 1);
  put_u16(info + 14, static_cast<uint32_t>(bits));
  put_u32(info + 20, static_cast<uint32_t>(stride * height));
  put_u32(info + 24, static_cast<uint32_t>(xppm));
  put_u32(info + 28, static_cast<uint32_t>(yppm));
  uint8_t* colours = info + kInfoHeaderSize;
  for (uint32_t i = 0; i < palette; ++i) {
    // One bit: entry 0 black, 1 white; eight bits: grey i.
    const uint8_t grey = bits == 1 ? static_cast<uint8_t>(i * 255) : static_cast<uint8_t>(i);
    colours[4 * i] = colours[4 * i + 1] = colours[4 * i + 2] = grey;
  }

  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    uint8_t* to = file + offset + stride * static_cast<uint64_t>(height - 1 - y);
    if (bits == 1) {
      // Leptonica's words hold the leftmost pixel in the top bit and 1 for
      // black; the file's bytes do the same with 1 for white.
      for (l_int32 w = 0; w < wpl; ++w) {
        const l_uint32 word = ~line[w];
        to[4 * w] = static_cast<uint8_t>(word >> 24);
        to[4 * w + 1] = static_cast<uint8_t>(word >> 16);
        to[4 * w + 2] = static_cast<uint8_t>(word >> 8);
        to[4 * w + 3] = static_cast<uint8_t>(word);
      }
    } else if (bits == 8) {
      for (l_int32 x = 0; x < width; ++x) to[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    } else {
      for (l_int32 x = 0; x < width; ++x) {
        l_int32 r = 0, g = 0, b = 0;
        extractRGBValues(line[x], &r, &g, &b);
        to[3 * x] = static_cast<uint8_t>(b);
        to[3 * x + 1] = static_cast<uint8_t>(g);
        to[3 * x + 2] = static_cast<uint8_t>(r);
      }
    }
  }
  *size = static_cast<int32_t>(total);
  return file;
}

bool valid_size(float width, float height) {
  return std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 && width <= 100000 &&
         height <= 100000;
}

}  // namespace

extern "C" {

ImagingControl* ImagingControlCreate(void) {
  try {
    return std::make_unique<ImagingControl>().release();
  } catch (...) {
    return nullptr;
  }
}

void ImagingControlDestroy(ImagingControl* control) {
  std::unique_ptr<ImagingControl> owned(control);
  if (owned && owned->image != nullptr) pixDestroy(&owned->image);
}

int16_t ImagingControlGetBitsPerPixel(const ImagingControl* control) {
  return control != nullptr && control->image != nullptr ? control->bits : 0;
}
int16_t ImagingControlGetXResolution(const ImagingControl* control) {
  return control != nullptr && control->image != nullptr ? dpi_of_ppm(control->xppm) : 0;
}
int16_t ImagingControlGetYResolution(const ImagingControl* control) {
  return control != nullptr && control->image != nullptr ? dpi_of_ppm(control->yppm) : 0;
}
float ImagingControlGetImageWidth(const ImagingControl* control) {
  return control != nullptr && control->image != nullptr ? static_cast<float>(pixGetWidth(control->image)) : 0.0f;
}
float ImagingControlGetImageHeight(const ImagingControl* control) {
  return control != nullptr && control->image != nullptr ? static_cast<float>(pixGetHeight(control->image)) : 0.0f;
}
int16_t ImagingControlGetInfoPageCount(const ImagingControl* control) {
  return control != nullptr ? control->info_pages : 0;
}

int16_t ImagingControlNewImage(ImagingControl* control, float width, float height, int16_t bits) {
  if (control == nullptr || !valid_size(width, height) || (bits != 1 && bits != 8 && bits != 24))
    return IMAGING_BAD_ARGUMENT;
  PixHandle pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), bits == 24 ? 32 : bits));
  if (!pix) return IMAGING_NO_MEMORY;
  if (bits != 1) pixSetAll(pix.get());  // 0 is white only at one bit
  replace_image(control, std::move(pix), bits);
  control->xppm = control->yppm = ppm_of_dpi(IMAGING_DEFAULT_DPI);
  return IMAGING_OK;
}

int16_t ImagingControlResizeImage(ImagingControl* control, float width, float height, int16_t smooth) {
  if (control == nullptr || !valid_size(width, height)) return IMAGING_BAD_ARGUMENT;
  if (control->image == nullptr) return IMAGING_NO_IMAGE;
  PixHandle scaled = scale_to(control->image, static_cast<l_int32>(std::lround(width)),
                              static_cast<l_int32>(std::lround(height)), smooth != 0);
  if (!scaled) return IMAGING_NO_MEMORY;
  replace_image(control, std::move(scaled), control->bits);
  return IMAGING_OK;
}

int16_t ImagingControlLoad(ImagingControl* control, const char* path, int16_t bits, int16_t page, int16_t count) {
  if (control == nullptr || path == nullptr || page < 1 || count != 1) return IMAGING_BAD_ARGUMENT;
  if (bits != IMAGING_KEEP_DEPTH && bits != 1 && bits != 8 && bits != 24) return IMAGING_BAD_ARGUMENT;
  LoadedPage loaded;
  if (TiffHandle tiff = open_tiff(path)) {
    if (!read_tiff_page(tiff.get(), page, loaded)) return IMAGING_UNREADABLE;
  } else {
    if (page != 1) return IMAGING_UNREADABLE;
    loaded.pix.reset(pixRead(path));
    if (!loaded.pix) return IMAGING_UNREADABLE;
    if (pixGetColormap(loaded.pix.get()) != nullptr)
      loaded.pix.reset(pixRemoveColormap(loaded.pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    else if (pixGetDepth(loaded.pix.get()) != 1 && pixGetDepth(loaded.pix.get()) != 8)
      loaded.pix.reset(pixConvertTo32(loaded.pix.get()));
    if (!loaded.pix) return IMAGING_UNREADABLE;
    if (pixGetXRes(loaded.pix.get()) > 0 && pixGetYRes(loaded.pix.get()) > 0) {
      loaded.xdpi = pixGetXRes(loaded.pix.get());
      loaded.ydpi = pixGetYRes(loaded.pix.get());
    }
  }
  PixHandle pix = bits == IMAGING_KEEP_DEPTH ? std::move(loaded.pix) : convert_depth(loaded.pix.get(), bits);
  if (!pix) return IMAGING_NO_MEMORY;
  const int16_t depth = depth_of(pix.get());
  replace_image(control, std::move(pix), depth);
  control->xppm = ppm_of_dpi(loaded.xdpi);
  control->yppm = ppm_of_dpi(loaded.ydpi);
  return IMAGING_OK;
}

int16_t ImagingControlTakeBitmap(ImagingControl* control, const void* header, const void* pixels) {
  if (control == nullptr || header == nullptr || pixels == nullptr) return IMAGING_BAD_ARGUMENT;
  const auto* info = static_cast<const uint8_t*>(header);
  const auto width = static_cast<int32_t>(get_u32(info + 4));
  const auto raw_height = static_cast<int32_t>(get_u32(info + 8));
  if (get_u32(info) < kInfoHeaderSize || get_u16(info + 14) != 1 || get_u32(info + 16) != 0) return IMAGING_UNSUPPORTED;
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return IMAGING_BAD_ARGUMENT;
  const bool bottom_up = raw_height > 0;
  const int32_t height = bottom_up ? raw_height : -raw_height;
  PixHandle pix(pixCreate(width, height, 1));
  if (!pix) return IMAGING_NO_MEMORY;

  // Which palette entry is white decides whether set bits are ink.
  const uint8_t* palette = info + get_u32(info);
  const int entry0 = palette[0] + palette[1] + palette[2];
  const int entry1 = palette[4] + palette[5] + palette[6];
  const bool set_is_white = entry1 > entry0;

  const auto* from = static_cast<const uint8_t*>(pixels);
  const l_int32 wpl = pixGetWpl(pix.get());
  l_uint32* data = pixGetData(pix.get());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = from + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * wpl * 4;
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    for (l_int32 w = 0; w < wpl; ++w) {
      const l_uint32 word = l_uint32{row[4 * w]} << 24 | l_uint32{row[4 * w + 1]} << 16 |
                            l_uint32{row[4 * w + 2]} << 8 | l_uint32{row[4 * w + 3]};
      line[w] = set_is_white ? ~word : word;
    }
  }
  pixSetPadBits(pix.get(), 0);
  replace_image(control, std::move(pix), 1);
  control->xppm = static_cast<int32_t>(get_u32(info + 24));
  control->yppm = static_cast<int32_t>(get_u32(info + 28));
  if (control->xppm <= 0 || control->yppm <= 0) control->xppm = control->yppm = ppm_of_dpi(IMAGING_DEFAULT_DPI);
  return IMAGING_OK;
}

int16_t ImagingControlTrimImage(ImagingControl* control, float left, float top, float width, float height) {
  if (control == nullptr || !std::isfinite(left) || !std::isfinite(top) || !valid_size(width, height))
    return IMAGING_BAD_ARGUMENT;
  if (control->image == nullptr) return IMAGING_NO_IMAGE;
  BOX* box = boxCreate(static_cast<l_int32>(left), static_cast<l_int32>(top), static_cast<l_int32>(width),
                       static_cast<l_int32>(height));
  if (box == nullptr) return IMAGING_BAD_ARGUMENT;
  PixHandle cut(pixClipRectangle(control->image, box, nullptr));
  boxDestroy(&box);
  if (!cut) return IMAGING_BAD_ARGUMENT;  // the rectangle lies outside the image
  replace_image(control, std::move(cut), control->bits);
  return IMAGING_OK;
}

int16_t ImagingControlReadFileInfo(ImagingControl* control, const char* path, int16_t /*flags*/) {
  if (control == nullptr || path == nullptr) return IMAGING_BAD_ARGUMENT;
  control->info_pages = 0;
  if (TiffHandle tiff = open_tiff(path)) {
    control->info_pages = static_cast<int16_t>(std::min<tdir_t>(TIFFNumberOfDirectories(tiff.get()), INT16_MAX));
    return IMAGING_OK;
  }
  l_int32 format = 0;
  if (findFileFormat(path, &format) == 0 && format != IFF_UNKNOWN) {
    l_int32 w = 0, h = 0;
    if (pixReadHeader(path, nullptr, &w, &h, nullptr, nullptr, nullptr) == 0) {
      control->info_pages = 1;
      return IMAGING_OK;
    }
  }
  return IMAGING_UNREADABLE;
}

void* ImagingControlQueryDCHandle(ImagingControl* /*control*/, void* dc) { return dc; }

int16_t ImagingControlSaveMemory(ImagingControl* control, void** block, int16_t format, int16_t bits,
                                 int16_t /*flags*/, int32_t* size) {
  if (control == nullptr || block == nullptr || size == nullptr) return IMAGING_BAD_ARGUMENT;
  *block = nullptr;
  *size = 0;
  if (format != IMAGING_FORMAT_BMP) return IMAGING_UNSUPPORTED;
  if (bits != 1 && bits != 8 && bits != 24) return IMAGING_UNSUPPORTED;
  if (control->image == nullptr) return IMAGING_NO_IMAGE;
  PixHandle pix = convert_depth(control->image, bits);
  if (!pix) return IMAGING_NO_MEMORY;
  uint8_t* file = bmp_of(pix.get(), control->xppm, control->yppm, size);
  if (file == nullptr) return IMAGING_NO_MEMORY;
  *block = file;
  return IMAGING_OK;
}

void ImagingControlFreeMemory(void* block) { std::free(block); }

}  // extern "C"
