// ImagingControl.so (zep/imaging_control.h) over libtiff and Leptonica.
//
// The current image is a Leptonica PIX: 1 bit (1 = black, as Leptonica
// keeps it), 8 bits grey, or 32 bits holding RGB (reported as 24). TIFF pages
// are read, turned, padded, scaled and written by the fax-page TIFF code that
// the page writer and the image library share (zepfaxtiff).
//
// Resolution is kept in pixels per metre as well as dots per inch, so that a
// page taken from a bitmap header is saved again with the header's own values.
#include "zep/imaging_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "zep/faxtiff/page_ops.h"
#include "zep/faxtiff/page_reader.h"
#include "zep/faxtiff/page_writer.h"

// Keeps one decoded page in memory and offers it to C callers as operations on a handle. Load,
// NewImage and TakeBitmap fill the handle; resizing, trimming, rotating and padding build a new
// PIX from the old one and swap it in through replace_image only when that worked, so a failure
// leaves the page as it was. The saves convert through a handle of their own and leave the
// control's depth alone. Resolution lives in the control, not in the PIX, so code that changes the
// image must keep both in step. Operations that need a page answer IMAGING_NO_IMAGE until there is
// one.
struct ImagingControl {
  // Owned by the control. Null means no image, and the getters and operations test this field, not
  // bits.
  PIX* image = nullptr;
  int16_t bits = 0;  // 1, 8 or 24
  // Horizontal pixels per metre, a whole number as in a BMP header; it counts only while image is
  // set.
  int32_t xppm = 0;
  int32_t yppm = 0;
  // Belongs to the last ImagingControlReadFileInfo and not to image: loading a page does not
  // change it.
  int16_t info_pages = 0;
};

namespace {

constexpr double kMetresPerInchX10000 = 254.0;  // ppm * 254 / 10000 = dpi

using zep::faxtiff::LoadedPage;
using zep::faxtiff::PixHandle;
using zep::faxtiff::TiffHandle;

// 200 dpi gives 200 * 10000 / 254 = 7874.02, kept as 7874; dpi_of_ppm makes 199.9996 of that and
// rounds it to 200 again. Truncating there would give 199.
int32_t ppm_of_dpi(double dpi) { return static_cast<int32_t>(std::lround(dpi * 10000.0 / kMetresPerInchX10000)); }
int16_t dpi_of_ppm(int32_t ppm) { return static_cast<int16_t>(std::lround(ppm * kMetresPerInchX10000 / 10000.0)); }

// Takes ownership of pix and drops the old image. Callers build the new PIX first, since the old
// one is often its source, and set the resolution themselves where it changes.
void replace_image(ImagingControl* control, PixHandle pix, int16_t bits) {
  if (control->image != nullptr) pixDestroy(&control->image);
  control->image = pix.release();
  control->bits = bits;
}

// Leptonica keeps RGB in 32-bit words, which the interface calls 24 bits.
int16_t depth_of(const PIX* pix) {
  const l_int32 d = pixGetDepth(const_cast<PIX*>(pix));
  return d == 32 ? 24 : static_cast<int16_t>(d);
}

// The image at another depth (1, 8 or 24); a copy when the depth is kept.
PixHandle convert_depth(PIX* pix, int16_t bits) {
  const int16_t have = depth_of(pix);
  // pixClone adds a reference to the same PIX and copies no pixels, so the result must not be
  // drawn on.
  if (bits == have) return PixHandle(pixClone(pix));
  switch (bits) {
    // Grey below 128 becomes black: 127 is ink, 128 is paper.
    case 1: return PixHandle(pixConvertTo1(pix, 128));
    case 8: return PixHandle(pixConvertTo8(pix, 0));
    case 24: return PixHandle(pixConvertTo32(pix));
    default: return nullptr;
  }
}

// BMP numbers are little-endian. Storing them byte by byte gives that order on any host and needs
// no alignment: 0x1234 becomes 34 12.
void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_u32(const uint8_t* at) {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would run into the sign bit.
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
uint16_t get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// The BMP file of a PIX of depth 1, 8 or 32 (saved as 24).
uint8_t* bmp_of(PIX* pix, int32_t xppm, int32_t yppm, int32_t* size) {
  // Builds headers, palette and rows in one block that the caller releases with free(). Null means
  // that the file would be too large or memory ran out; *size is set only on success.
  const l_int32 width = pixGetWidth(pix);
  const l_int32 height = pixGetHeight(pix);
  const l_int32 depth = pixGetDepth(pix);
  const int bits = depth == 32 ? 24 : depth;
  const uint32_t palette = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  // Rows are padded to whole 32-bit words. A one-bit page of 1728 x 2200 has rows of 54 words, 216
  // bytes; its pixels start at 14 + 40 + 8 = 62 and the file takes 62 + 475200 = 475262 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4ull * palette;
  const uint64_t total = offset + stride * static_cast<uint64_t>(height);
  // The size goes back through an int32_t, so a file above its maximum is refused. The sums are
  // done in 64 bits so that they cannot wrap before this test.
  if (total > 0x7FFFFFFF) return nullptr;
  // The zeroed block supplies the fields not written below, among them compression (0, plain rows)
  // and colour count (0, the full palette), and the padding after 8-bit and 24-bit rows.
  auto* file = static_cast<uint8_t*>(std::calloc(1, total));
  if (file == nullptr) return nullptr;

  file[0] = 'B';
  file[1] = 'M';
  put_u32(file + 2, static_cast<uint32_t>(total));
  put_u32(file + 10, static_cast<uint32_t>(offset));
  uint8_t* info = file + kFileHeaderSize;
  put_u32(info + 0, kInfoHeaderSize);
  put_u32(info + 4, static_cast<uint32_t>(width));
  // A positive height declares the rows bottom-up, which is how the loop below places them.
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
    // An entry is four bytes: blue, green, red and a reserved one that stays 0.
    colours[4 * i] = colours[4 * i + 1] = colours[4 * i + 2] = grey;
  }

  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    // Turns the image over: the top row, y = 0, lands in the last row of the file.
    uint8_t* to = file + offset + stride * static_cast<uint64_t>(height - 1 - y);
    if (bits == 1) {
      // Leptonica's words hold the leftmost pixel in the top bit and 1 for
      // black; the file's bytes do the same with 1 for white.
      for (l_int32 w = 0; w < wpl; ++w) {
        // Both layouts round a one-bit row up to 32 bits, so wpl words fill the file's row
        // exactly. Taking the bytes from the top of the word keeps the leftmost pixel first on any
        // host.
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

// The permission bits of an existing file, which its replacement keeps.
std::optional<mode_t> mode_of(const char* path) {
  // Empty when the file does not exist yet or cannot be examined; there is then no mode to hand
  // on.
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

constexpr int kJpegBest = 2;
constexpr int kJpegWorst = 255;

// The libjpeg quality of a compression factor (16: 75).
int jpeg_quality(int16_t factor) {
  // Factors outside the range are pulled in first. Factor 2 gives 103 and 3 gives 101, both held
  // at 100; 53 gives 1 and 255 gives -403, held at 1, so all factors from 53 up compress alike.
  const int q = std::clamp(static_cast<int>(factor), kJpegBest, kJpegWorst);
  return std::clamp(107 - 2 * q, 1, 100);
}

// One JPEG file of the image, 8 bits grey or 24 colour, under a temporary
// name renamed into place.
int16_t save_jpeg(ImagingControl* control, const char* path, int16_t bits, int16_t quality) {
  // IMAGING_KEEP_DEPTH is refused here as well: the caller must choose grey or colour.
  if (bits != 8 && bits != 24) return IMAGING_UNSUPPORTED;
  PixHandle pix = convert_depth(control->image, bits);
  if (!pix) return IMAGING_NO_MEMORY;
  // The encoder takes the resolution from the PIX, while the control's own values are the ones
  // kept up to date. At an unchanged depth pix is the current image itself, so the fields are set
  // on it too; the getters read xppm and yppm and do not depend on them.
  pixSetXRes(pix.get(), dpi_of_ppm(control->xppm));
  pixSetYRes(pix.get(), dpi_of_ppm(control->yppm));
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&data, &size, pix.get(), jpeg_quality(quality), 0) != 0 || data == nullptr)
    return IMAGING_NO_MEMORY;
  // The encoder's buffer comes from Leptonica's allocator and goes back through lept_free on each
  // return below.
  std::unique_ptr<l_uint8, decltype(&lept_free)> owned(data, &lept_free);
  zep::faxtiff::TempName name(path, mode_of(path));
  if (!name.ok()) return IMAGING_WRITE_FAILED;
  const int fd = name.release_fd();
  bool written = true;
  // write may take only part of the data, so the loop goes on from done. An interrupted call is
  // repeated; 0 bytes or another error ends the loop as a failure.
  for (size_t done = 0; written && done < size;) {
    const ssize_t n = ::write(fd, owned.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write, and its own error counts too, as
  // some file systems report a lost write only there. commit() is reached only with a complete,
  // flushed file.
  written = ::close(fd) == 0 && written;
  return written && name.commit() ? IMAGING_OK : IMAGING_WRITE_FAILED;
}

// Rejects NaN, infinities and sizes outside 1 to 100000, so the callers' casts to l_int32 stay in
// range and a truncated size is never 0.
bool valid_size(float width, float height) {
  return std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 && width <= 100000 &&
         height <= 100000;
}

}  // namespace

extern "C" {

ImagingControl* ImagingControlCreate(void) {
  // An exception must not leave through the C interface, so a failed allocation becomes null.
  try {
    return std::make_unique<ImagingControl>().release();
  } catch (...) {
    return nullptr;
  }
}

void ImagingControlDestroy(ImagingControl* control) {
  // Null is accepted. The struct has no destructor to release its PIX, so that happens here before
  // owned frees the struct.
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
  // Fractions are dropped here, so 100.7 makes 100 columns, while resizing and padding round it to
  // 101.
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
  PixHandle scaled = zep::faxtiff::scale_to(control->image, static_cast<l_int32>(std::lround(width)),
                              static_cast<l_int32>(std::lround(height)), smooth != 0);
  if (!scaled) return IMAGING_NO_MEMORY;
  // The resolution is left alone, so a page with half the pixels also prints at half the size.
  replace_image(control, std::move(scaled), control->bits);
  return IMAGING_OK;
}

int16_t ImagingControlLoad(ImagingControl* control, const char* path, int16_t bits, int16_t page, int16_t count) {
  if (control == nullptr || path == nullptr || page < 1 || count != 1) return IMAGING_BAD_ARGUMENT;
  if (bits != IMAGING_KEEP_DEPTH && bits != 1 && bits != 8 && bits != 24) return IMAGING_BAD_ARGUMENT;
  LoadedPage loaded;
  // Once a file opens as a TIFF, a page that cannot be read is an error and Leptonica is not
  // tried. The other branch takes single images, so there page 1 is the only one.
  if (TiffHandle tiff = zep::faxtiff::open_tiff(path)) {
    if (!zep::faxtiff::read_page(tiff.get(), page, loaded)) return IMAGING_UNREADABLE;
  } else {
    if (page != 1) return IMAGING_UNREADABLE;
    loaded.pix.reset(pixRead(path));
    if (!loaded.pix) return IMAGING_UNREADABLE;
    // The rest of the code reads pixel values as grey or RGB, so a palette is resolved into the
    // depth its colours need. Without one, depths such as 2, 4 or 16 become RGB. Each conversion
    // finishes before reset() releases its source.
    if (pixGetColormap(loaded.pix.get()) != nullptr)
      loaded.pix.reset(pixRemoveColormap(loaded.pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    else if (pixGetDepth(loaded.pix.get()) != 1 && pixGetDepth(loaded.pix.get()) != 8)
      loaded.pix.reset(pixConvertTo32(loaded.pix.get()));
    if (!loaded.pix) return IMAGING_UNREADABLE;
    // Both values must be present; otherwise loaded keeps the resolution it started with.
    if (pixGetXRes(loaded.pix.get()) > 0 && pixGetYRes(loaded.pix.get()) > 0) {
      loaded.xdpi = pixGetXRes(loaded.pix.get());
      loaded.ydpi = pixGetYRes(loaded.pix.get());
    }
  }
  PixHandle pix = bits == IMAGING_KEEP_DEPTH ? std::move(loaded.pix) : convert_depth(loaded.pix.get(), bits);
  if (!pix) return IMAGING_NO_MEMORY;
  // Read from the result because IMAGING_KEEP_DEPTH names no depth. The current image has not been
  // touched before this point, so a failed load keeps it.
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
  // Only uncompressed one-bit bitmaps pass. The header may be longer than 40 bytes, but not
  // shorter, as the fields up to the resolution are read.
  if (get_u32(info) < kInfoHeaderSize || get_u16(info + 14) != 1 || get_u32(info + 16) != 0) return IMAGING_UNSUPPORTED;
  // INT32_MIN is refused because its negation below would overflow.
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return IMAGING_BAD_ARGUMENT;
  const bool bottom_up = raw_height > 0;
  const int32_t height = bottom_up ? raw_height : -raw_height;
  PixHandle pix(pixCreate(width, height, 1));
  if (!pix) return IMAGING_NO_MEMORY;

  // Which palette entry is white decides whether set bits are ink.
  const uint8_t* palette = info + get_u32(info);
  // Adds up the three colour bytes and skips the reserved fourth. Black then white gives 0 and
  // 765, so set bits are paper and the words are inverted, since Leptonica wants 1 for black. With
  // equal sums the bits are taken as they are.
  const int entry0 = palette[0] + palette[1] + palette[2];
  const int entry1 = palette[4] + palette[5] + palette[6];
  const bool set_is_white = entry1 > entry0;

  const auto* from = static_cast<const uint8_t*>(pixels);
  const l_int32 wpl = pixGetWpl(pix.get());
  l_uint32* data = pixGetData(pix.get());
  for (int32_t y = 0; y < height; ++y) {
    // A one-bit DIB row and a Leptonica row both fill whole 32-bit words, so wpl * 4 is the DIB's
    // row length too. A negative header height means the rows already run from the top.
    const uint8_t* row = from + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * wpl * 4;
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    for (l_int32 w = 0; w < wpl; ++w) {
      const l_uint32 word = l_uint32{row[4 * w]} << 24 | l_uint32{row[4 * w + 1]} << 16 |
                            l_uint32{row[4 * w + 2]} << 8 | l_uint32{row[4 * w + 3]};
      line[w] = set_is_white ? ~word : word;
    }
  }
  // The bits beyond the width came from the DIB's padding and may have been inverted into black. A
  // 1700-pixel row takes 54 words, 1728 bits, so 28 such bits are cleared.
  pixSetPadBits(pix.get(), 0);
  replace_image(control, std::move(pix), 1);
  control->xppm = static_cast<int32_t>(get_u32(info + 24));
  control->yppm = static_cast<int32_t>(get_u32(info + 28));
  // If either value is missing or negative both are replaced, so the two never mix a stored figure
  // with the default.
  if (control->xppm <= 0 || control->yppm <= 0) control->xppm = control->yppm = ppm_of_dpi(IMAGING_DEFAULT_DPI);
  return IMAGING_OK;
}

int16_t ImagingControlTrimImage(ImagingControl* control, float left, float top, float width, float height) {
  if (control == nullptr || !std::isfinite(left) || !std::isfinite(top) || !valid_size(width, height))
    return IMAGING_BAD_ARGUMENT;
  if (control->image == nullptr) return IMAGING_NO_IMAGE;
  BOX* box = boxCreate(static_cast<l_int32>(left), static_cast<l_int32>(top), static_cast<l_int32>(width),
                       static_cast<l_int32>(height));
  // Leptonica cuts the part left of or above the image off the size: left -10 with width 100 keeps
  // 90 columns. Null means that nothing remained.
  if (box == nullptr) return IMAGING_BAD_ARGUMENT;
  PixHandle cut(pixClipRectangle(control->image, box, nullptr));
  boxDestroy(&box);
  if (!cut) return IMAGING_BAD_ARGUMENT;  // the rectangle lies outside the image
  replace_image(control, std::move(cut), control->bits);
  return IMAGING_OK;
}

int16_t ImagingControlReadFileInfo(ImagingControl* control, const char* path, int16_t /*flags*/) {
  if (control == nullptr || path == nullptr) return IMAGING_BAD_ARGUMENT;
  // Cleared first, so a failed examination does not leave the previous file's count.
  control->info_pages = 0;
  if (TiffHandle tiff = zep::faxtiff::open_tiff(path)) {
    // The count goes out as an int16_t, so a longer file reports 32767.
    control->info_pages = static_cast<int16_t>(std::min(zep::faxtiff::page_count(tiff.get()), int{INT16_MAX}));
    return IMAGING_OK;
  }
  l_int32 format = 0;
  if (findFileFormat(path, &format) == 0 && format != IFF_UNKNOWN) {
    l_int32 w = 0, h = 0;
    // A recognised format is not enough: the header must be readable too before the file counts as
    // one page.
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
  // Both output values were cleared before the checks, so a caller sees null and 0 after any
  // refusal past the argument test.
  if (file == nullptr) return IMAGING_NO_MEMORY;
  *block = file;
  return IMAGING_OK;
}

void ImagingControlFreeMemory(void* block) { std::free(block); }

int16_t ImagingControlRotate(ImagingControl* control, int32_t angle) {
  try {
    if (control == nullptr) return IMAGING_BAD_ARGUMENT;
    if (angle % 9000 != 0) return IMAGING_UNSUPPORTED;
    if (control->image == nullptr) return IMAGING_NO_IMAGE;
    // The sign turns the interface's clockwise angle around: -9000 gives 1, 9000 gives -1, 45000
    // gives -5 % 4 = -1. Full turns give 0 and return without touching the image.
    const int quarters = -(angle / 9000) % 4;  // counter-clockwise quarters
    if (quarters == 0) return IMAGING_OK;
    PixHandle turned = zep::faxtiff::turn_quarters(control->image, quarters);
    if (!turned) return IMAGING_NO_MEMORY;
    replace_image(control, std::move(turned), control->bits);
    // An odd count can be negative, -1 or -3, whose remainder is -1; comparing with 1 instead of 0
    // would miss it.
    if (quarters % 2 != 0) std::swap(control->xppm, control->yppm);
    return IMAGING_OK;
  } catch (...) {
    return IMAGING_NO_MEMORY;
  }
}

int16_t ImagingControlPadImage(ImagingControl* control, float width, float height) {
  try {
    if (control == nullptr || !valid_size(width, height)) return IMAGING_BAD_ARGUMENT;
    if (control->image == nullptr) return IMAGING_NO_IMAGE;
    // The resolution is not changed, so added pixels make the page larger at the same scale.
    PixHandle padded = zep::faxtiff::pad_white(control->image, static_cast<l_int32>(std::lround(width)),
                                               static_cast<l_int32>(std::lround(height)));
    if (!padded) return IMAGING_NO_MEMORY;
    replace_image(control, std::move(padded), control->bits);
    return IMAGING_OK;
  } catch (...) {
    return IMAGING_NO_MEMORY;
  }
}

int16_t ImagingControlSave(ImagingControl* control, const char* path, int16_t format, int16_t bits,
                           int16_t quality, int16_t modify) {
  try {
    // The checks run from arguments to format to image, so a wrong format is reported even when
    // there is no image.
    if (control == nullptr || path == nullptr || *path == '\0') return IMAGING_BAD_ARGUMENT;
    if (modify != IMAGING_SAVE_REPLACE && modify != IMAGING_SAVE_APPEND) return IMAGING_BAD_ARGUMENT;
    if (format == IMAGING_FORMAT_JPEG) {
      if (modify != IMAGING_SAVE_REPLACE) return IMAGING_UNSUPPORTED;
      if (control->image == nullptr) return IMAGING_NO_IMAGE;
      return save_jpeg(control, path, bits, quality);
    }
    if (format != IMAGING_FORMAT_TIFF_FAX) return IMAGING_UNSUPPORTED;
    if (bits != IMAGING_KEEP_DEPTH && bits != 1 && bits != 8 && bits != 24) return IMAGING_UNSUPPORTED;
    if (control->image == nullptr) return IMAGING_NO_IMAGE;
    PixHandle pix = bits == IMAGING_KEEP_DEPTH ? PixHandle(pixClone(control->image)) : convert_depth(control->image, bits);
    if (!pix) return IMAGING_NO_MEMORY;
    std::optional<zep::faxtiff::Page> page = zep::faxtiff::page_of_pix(pix.get(), IMAGING_DEFAULT_DPI, IMAGING_DEFAULT_DPI);
    if (!page) return IMAGING_UNSUPPORTED;
    // Puts the control's exact values in place of the default passed above, so no rounding through
    // dpi takes place.
    page->x_pels_per_metre = control->xppm;
    page->y_pels_per_metre = control->yppm;

    // Appending copies the file's pages as they stand into the new file.
    TiffHandle existing;
    struct stat st {};
    // Only a file known to be missing starts a new one. Any other stat error goes on to the open,
    // whose failure stops the save, so an existing file that cannot be examined is not replaced by
    // a single page.
    if (modify == IMAGING_SAVE_APPEND && (::stat(path, &st) == 0 || errno != ENOENT)) {
      existing = zep::faxtiff::open_tiff(path);
      if (!existing) return IMAGING_UNREADABLE;
    }
    auto file = zep::faxtiff::open_tiff_file(path, {}, mode_of(path));
    if (!file) return IMAGING_WRITE_FAILED;
    // The old pages must be copied before the new one is written, which puts it last. Until
    // finish() succeeds the result does not count as saved.
    if (existing && !file->copy_pages(existing.get())) return IMAGING_WRITE_FAILED;
    if (!file->write(*page) || !file->finish()) return IMAGING_WRITE_FAILED;
    return IMAGING_OK;
  } catch (...) {
    return IMAGING_NO_MEMORY;
  }
}

// The control is only checked for null.
int16_t ImagingControlDeletePage(ImagingControl* control, const char* path, int16_t page) {
  try {
    if (control == nullptr || path == nullptr || *path == '\0' || page < 1) return IMAGING_BAD_ARGUMENT;
    TiffHandle existing = zep::faxtiff::open_tiff(path);
    if (!existing) return IMAGING_UNREADABLE;
    const int count = zep::faxtiff::page_count(existing.get());
    if (page > count) return IMAGING_UNREADABLE;
    // This follows the range test, so with a one-page file page 1 answers IMAGING_BAD_ARGUMENT and
    // page 2 IMAGING_UNREADABLE.
    if (count == 1) return IMAGING_BAD_ARGUMENT;
    auto file = zep::faxtiff::open_tiff_file(path, {}, mode_of(path));
    if (!file) return IMAGING_WRITE_FAILED;
    // The second argument is the page left out: removing 3 of 5 writes 1, 2, 4 and 5.
    if (!file->copy_pages(existing.get(), page) || !file->finish()) return IMAGING_WRITE_FAILED;
    return IMAGING_OK;
  } catch (...) {
    return IMAGING_NO_MEMORY;
  }
}

}  // extern "C"
