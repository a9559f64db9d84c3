// Teskel.so bound by name as the fax core binds it: pages from hand-made
// bitmaps and from the imaging control's saved pages, written to TIFF and PDF
// and read back with libtiff.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/imaging_control.h"
#include "zep/teskel.h"

namespace {

namespace fs = std::filesystem;

// The library is loaded once and its exports are called through pointers looked up by name. Each
// test builds bitmaps in memory, opens a file in the fixture's folder, writes pages and closes it;
// the output can be read only after the close, since the file has no final name before. TIFF
// results are decoded back into plain structures and compared tag by tag and pixel by pixel, while
// the PDF is checked by searching its bytes.
struct Teskel {
  void* handle = dlopen((std::string(ZEP_TEST_BIN_DIR) + "/Teskel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  // Members are initialised in the order they are declared, so the handle must stay above these
  // lookups. Taking the types from the header keeps the calls in step with the declared
  // signatures.
  decltype(&TeskelOpenFile) open = fn<decltype(TeskelOpenFile)>("TeskelOpenFile");
  decltype(&TeskelWritePageMemToFile) write = fn<decltype(TeskelWritePageMemToFile)>("TeskelWritePageMemToFile");
  decltype(&TeskelWritePageFileToFile) write_file =
      fn<decltype(TeskelWritePageFileToFile)>("TeskelWritePageFileToFile");
  decltype(&TeskelCloseFile) close = fn<decltype(TeskelCloseFile)>("TeskelCloseFile");
  decltype(&TeskelSetDLLPath) set_path = fn<decltype(TeskelSetDLLPath)>("TeskelSetDLLPath");
};

// Shared by all tests in the process and never unloaded, so the pointers stay valid throughout.
Teskel& teskel() {
  static Teskel instance;
  return instance;
}

// A DIB as the writer takes it: header, palette, bottom-up rows.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> pixels;
};

// Copies the value in the host's byte order, which matches the little-endian DIB fields on a
// little-endian machine. The caller must have sized the vector to hold all four bytes.
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// `pixel(x, y)` (y from the top) gives the palette index or grey/colour value.
template <class Pixel>
Dib make_dib(int32_t width, int32_t height, int bits, int32_t xppm, int32_t yppm, Pixel pixel,
             bool zero_is_black = true, bool top_down = false) {
  Dib dib;
  // One bit needs 2 palette entries and eight bits need 256, so the header block is 48 or 1064
  // bytes; 24-bit pixels carry their own colour and have no palette.
  const int colours = bits == 24 ? 0 : (1 << bits);
  dib.info.assign(40 + 4 * colours, 0);
  put32(dib.info, 0, 40);
  put32(dib.info, 4, static_cast<uint32_t>(width));
  // A negative height is how a DIB says that its first stored row is the top one.
  put32(dib.info, 8, static_cast<uint32_t>(top_down ? -height : height));
  put16(dib.info, 12, 1);
  put16(dib.info, 14, static_cast<uint16_t>(bits));
  put32(dib.info, 24, static_cast<uint32_t>(xppm));
  put32(dib.info, 28, static_cast<uint32_t>(yppm));
  for (int i = 0; i < colours; ++i) {
    // For one bit, zero_is_black gives entry 0 the value 0 and entry 1 the value 255, and its
    // opposite swaps them. For eight bits each entry is its own index, so index and grey value
    // agree.
    uint8_t grey = static_cast<uint8_t>(bits == 1 ? ((i == 0) == zero_is_black ? 0 : 255) : i);
    dib.info[40 + 4 * i] = dib.info[41 + 4 * i] = dib.info[42 + 4 * i] = grey;
  }
  // DIB rows are padded to whole 4-byte words: 1728 one-bit pixels take 216 bytes, and 200 take 28
  // although 25 would hold them.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  dib.pixels.assign(stride * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Bottom-up storage puts picture row 0 last: with a height of 40, y = 0 lands in stored row
    // 39.
    uint8_t* row = dib.pixels.data() + stride * (top_down ? y : height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = pixel(x, y);
      if (bits == 1) {
        // The leftmost pixel of a byte is its highest bit. The buffer starts at zero, so only set
        // pixels need writing.
        if (v) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (bits == 8) {
        row[x] = static_cast<uint8_t>(v);
      } else {
        // The value reads 0xRRGGBB, and taking its low byte first gives the blue, green, red order
        // of a 24-bit DIB.
        row[3 * x] = v & 0xFF, row[3 * x + 1] = (v >> 8) & 0xFF, row[3 * x + 2] = (v >> 16) & 0xFF;
      }
    }
  }
  return dib;
}

// One decoded page. Fields start at zero, so a tag that the file lacks reads as 0 where libtiff
// supplies no default.
struct TiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, unit = 0;
  uint32_t g3options = 0;
  float xres = 0, yres = 0;
  std::vector<std::vector<uint8_t>> rows;
};

// Reads every page in file order. A file that cannot be opened gives an empty list, so callers
// assert the page count before they index into it.
std::vector<TiffPage> read_tiff(const fs::path& path) {
  std::vector<TiffPage> pages;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return pages;
  // Opening already selects the first directory, so a page is read before the move to the next.
  do {
    TiffPage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &page.g3options);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.unit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xres);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yres);
    for (uint32_t y = 0; y < page.height; ++y) {
      // The scanline size is that of the decoded row, whatever the compression, so the rows can be
      // compared as plain pixels.
      std::vector<uint8_t> row(TIFFScanlineSize(tiff));
      TIFFReadScanline(tiff, row.data(), y, 0);
      page.rows.push_back(std::move(row));
    }
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return pages;
}

// Reads a set bit as black, which holds only for min-is-white pages.
bool black_bit(const std::vector<uint8_t>& row, int x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

class PageWriterTest : public ::testing::Test {
 protected:
  // A library that did not load or lacks the export stops the test here, before anything is called
  // through a null pointer.
  void SetUp() override { ASSERT_NE(teskel().open, nullptr) << dlerror(); }
  fs::path file(const std::string& name) const { return root_ / name; }
  // Files left in the folder under a hidden (temporary) name.
  std::size_t hidden_files() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(root_.path()))
      count += entry.path().filename().string().starts_with(".");
    return count;
  }
  // The info block holds the header and palette together, so two pointers carry the whole bitmap.
  int32_t write(int32_t handle, const Dib& dib) { return teskel().write(handle, dib.info.data(), dib.pixels.data()); }

  zep::testing::TempRoot root_;
};

// One-bit pages: the compression follows cap_mono, black stays black whatever
// the palette's order or the row order, and the resolution is the header's
// pels per metre in centimetres.
TEST_F(PageWriterTest, OneBitPagesFollowCapMono) {
  // The last case asks for no capability at all and still expects Group 4.
  struct Case {
    int32_t mode, cap_mono;
    uint16_t compression;
    uint32_t g3options;
  } cases[] = {{0x21, 0x100, COMPRESSION_CCITTFAX3, 0},
               {0x22, 0x200, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
               {0x22, 0x300, COMPRESSION_CCITTFAX4, 0},
               {0x22, 0, COMPRESSION_CCITTFAX4, 0}};
  // Left quarter and top row black.
  auto black = [](int32_t x, int32_t y) { return x < 432 || y == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap_mono);
    // All cases use the same name, so from the second one on the close has to replace an existing
    // file.
    const fs::path path = file("mono.tif");
    const int32_t handle = teskel().open(path.c_str(), c.mode, c.cap_mono, 0x4B, 0x4B);
    ASSERT_GT(handle, 0);
    // Two palette orders times two row orders give the four pages counted below, and all four must
    // decode to the same picture.
    for (bool zero_is_black : {true, false}) {
      for (bool top_down : {false, true}) {
        // The index is chosen to suit the palette: a black pixel is index 0 when entry 0 is black
        // and index 1 otherwise. A writer that ignored the palette would invert half of the pages.
        Dib dib = make_dib(1728, 40, 1, 8000, 7700,
                           [&](int32_t x, int32_t y) { return black(x, y) == zero_is_black ? 0u : 1u; },
                           zero_is_black, top_down);
        EXPECT_EQ(write(handle, dib), TESKEL_OK);
      }
    }
    ASSERT_EQ(teskel().close(handle), TESKEL_OK);
    const auto pages = read_tiff(path);
    ASSERT_EQ(pages.size(), 4u);
    for (const TiffPage& page : pages) {
      EXPECT_EQ(page.width, 1728u);
      EXPECT_EQ(page.height, 40u);
      EXPECT_EQ(page.bits, 1);
      EXPECT_EQ(page.compression, c.compression);
      EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
      if (c.compression == COMPRESSION_CCITTFAX3) {
        // Only the two-dimensional bit is compared; the other Group 3 option bits may be set or
        // not.
        EXPECT_EQ(page.g3options & GROUP3OPT_2DENCODING, c.g3options);
      }
      EXPECT_EQ(page.unit, RESUNIT_CENTIMETER);
      // 8000 pels per metre are 80 per centimetre, and 7700 are 77.
      EXPECT_FLOAT_EQ(page.xres, 80.0f);
      EXPECT_FLOAT_EQ(page.yres, 77.0f);
      // Black at column 1000 can only come from the black top row. Were a page upside down, this
      // pixel would be white and the one checked in row 39 black.
      EXPECT_TRUE(black_bit(page.rows[0], 1000));
      // 1728 / 4 = 432, so column 431 is the last black one and 432 the first white one.
      EXPECT_TRUE(black_bit(page.rows[5], 431));
      EXPECT_FALSE(black_bit(page.rows[5], 432));
      EXPECT_FALSE(black_bit(page.rows[39], 1727));
    }
  }
}

// Grey and colour pages: JPEG at the capability's quality when it is 1 to
// 100, LZW (exact pixels) otherwise.
TEST_F(PageWriterTest, GreyAndColourPagesFollowTheirCapability) {
  // Each case gives the capability of the other depth a value that would lead to the other
  // compression, so mixing up the two arguments fails the test.
  struct Case {
    int bits;
    int32_t cap_gray, cap_color;
    uint16_t compression;
  } cases[] = {{8, 75, 0, COMPRESSION_JPEG},  {8, 0x400, 75, COMPRESSION_LZW},
               {24, 0, 100, COMPRESSION_JPEG}, {24, 75, 0x400, COMPRESSION_LZW},
               {24, 75, 0, COMPRESSION_LZW}};
  // Neighbouring pixels differ in both directions, so shifted or flipped rows show up: (17, 0)
  // gives 119 and (17, 23) gives 188.
  auto value = [](int32_t x, int32_t y) -> uint32_t { return static_cast<uint32_t>((x * 7 + y * 3) & 0xFF); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, caps " << c.cap_gray << "/" << c.cap_color);
    const fs::path path = file("deep.tif");
    const int32_t handle = teskel().open(path.c_str(), 0x22, 0x300, c.cap_gray, c.cap_color);
    ASSERT_GT(handle, 0);
    Dib dib = make_dib(64, 24, c.bits, 7874, 7874, [&](int32_t x, int32_t y) {
      const uint32_t v = value(x, y);
      return c.bits == 8 ? v : (v << 16) | ((255 - v) << 8) | 0x40;  // red v, green 255-v, blue 0x40
    });
    ASSERT_EQ(write(handle, dib), TESKEL_OK);
    ASSERT_EQ(teskel().close(handle), TESKEL_OK);
    const auto pages = read_tiff(path);
    ASSERT_EQ(pages.size(), 1u);
    const TiffPage& page = pages[0];
    EXPECT_EQ(page.compression, c.compression);
    EXPECT_EQ(page.bits, 8);
    // Colour is three samples of 8 bits each, which is why the bit depth above is 8 for both
    // kinds.
    EXPECT_EQ(page.samples, c.bits == 24 ? 3 : 1);
    EXPECT_NEAR(page.xres, 78.74f, 0.001f);
    // JPEG does not keep exact values, so pixels are compared only for LZW.
    if (c.compression != COMPRESSION_LZW) continue;
    // The first and last rows with the first, an inner and the last column catch flipped rows and
    // errors at the row ends.
    for (int32_t y : {0, 23})
      for (int32_t x : {0, 17, 63}) {
        const uint8_t v = static_cast<uint8_t>(value(x, y));
        if (c.bits == 8) {
          EXPECT_EQ(page.rows[y][x], v);
        } else {
          // The bitmap stored blue first while the TIFF row has red first, so this checks the
          // swap: v = 119 reads back as 119, 136, 64.
          EXPECT_EQ(page.rows[y][3 * x], v);
          EXPECT_EQ(page.rows[y][3 * x + 1], 255 - v);
          EXPECT_EQ(page.rows[y][3 * x + 2], 0x40);
        }
      }
  }
}

// The file appears under its name only at close; until then, and after a
// failed close, nothing but a hidden temporary file exists, and a close
// leaves none behind.
TEST_F(PageWriterTest, FileTakesItsNameOnlyAtClose) {
  for (int32_t mode : {0x22, TESKEL_MODE_PDF}) {
    SCOPED_TRACE(mode);
    const fs::path path = file(mode == TESKEL_MODE_PDF ? "cover.pdf" : "send0000000001.tif");
    const int32_t handle = teskel().open(path.c_str(), mode, 0x300, 0, 0);
    ASSERT_GT(handle, 0);
    // The zero resolutions are deliberate: the writer has to supply its own, which the TIFF branch
    // checks below.
    const Dib dib = make_dib(200, 100, 1, 0, 0, [](int32_t x, int32_t) { return x % 2u; });
    EXPECT_EQ(write(handle, dib), TESKEL_OK);
    EXPECT_EQ(write(handle, dib), TESKEL_OK);
    EXPECT_FALSE(fs::exists(path));
    // Exactly one: both pages go into the same temporary file.
    EXPECT_EQ(hidden_files(), 1u);
    EXPECT_EQ(teskel().close(handle), TESKEL_OK);
    ASSERT_TRUE(fs::exists(path));
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this expects 0644; a temporary file left with owner-only permissions
    // would fail.
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions()), 0666 & ~mask) << "as a plain create makes it";
    EXPECT_EQ(hidden_files(), 0u);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (mode == TESKEL_MODE_PDF) {
      EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
      std::size_t pages = 0;
      // The search text is also the start of "/Type /Pages", the page tree node, so a match counts
      // only when the 12 characters there are not that longer name. This needs the page
      // dictionaries to stand uncompressed in the file.
      for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
           at = bytes.find("/Type /Page", at + 1))
        pages += bytes.compare(at, 12, "/Type /Pages") != 0;
      EXPECT_EQ(pages, 2u);
    } else {
      const auto pages = read_tiff(path);
      ASSERT_EQ(pages.size(), 2u);
      // 200 / 2.54 = 78.74 per centimetre.
      EXPECT_NEAR(pages[0].xres, 78.74f, 0.001f) << "no resolution counts as 200 dpi";
    }
    fs::remove(path);
  }
}

// Failures answer 0 (open) or -1 and leave no file.
TEST_F(PageWriterTest, FailuresLeaveNoFile) {
  const fs::path path = file("x.tif");
  EXPECT_EQ(teskel().open(path.c_str(), 0x30, 0, 0, 0), 0) << "unknown mode";
  EXPECT_EQ(teskel().open(nullptr, 0x22, 0, 0, 0), 0);
  // The folder does not exist, so the temporary file cannot be made beside the final name.
  EXPECT_EQ(teskel().open(file("missing/x.tif").c_str(), 0x22, 0, 0, 0), 0);
  // The handle is looked up before the bitmap is read, so the null pointers play no part in this
  // failure.
  EXPECT_EQ(teskel().write(987654, nullptr, nullptr), TESKEL_FAILED);
  EXPECT_EQ(teskel().close(987654), TESKEL_FAILED);
  EXPECT_EQ(teskel().set_path(ZEP_TEST_BIN_DIR), TESKEL_OK);

  // One handle takes all the refused writes below, so the close at the end has a real file that
  // never got a page.
  const int32_t handle = teskel().open(path.c_str(), 0x22, 0, 0, 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(teskel().write_file(handle, path.c_str()), TESKEL_FAILED);
  Dib dib = make_dib(16, 4, 1, 8000, 7700, [](int32_t, int32_t) { return 0u; });
  EXPECT_EQ(teskel().write(handle, dib.info.data(), nullptr), TESKEL_FAILED);
  // Offset 14 of the header is the bit depth, the field make_dib filled with 1.
  put16(dib.info, 14, 4);  // 4 bits per pixel
  EXPECT_EQ(write(handle, dib), TESKEL_FAILED);
  // The depth is put back first, so that the compression field at offset 16 is the only thing
  // wrong.
  put16(dib.info, 14, 1);
  put32(dib.info, 16, 1);  // run-length compressed
  EXPECT_EQ(write(handle, dib), TESKEL_FAILED);
  // This close fails but still uses up the handle and removes the temporary file, as the checks
  // after it show.
  EXPECT_EQ(teskel().close(handle), TESKEL_FAILED) << "a file without pages";
  EXPECT_EQ(teskel().close(handle), TESKEL_FAILED) << "a closed handle is forgotten";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(hidden_files(), 0u);
}

// Pages saved by the imaging control (the form the send image build hands
// over: the BMP block's header and the pixels at its offset) go in unchanged.
TEST_F(PageWriterTest, TakesTheImagingControlsSavedPages) {
  // Loaded by name and kept local like the writer, so the two libraries meet only through the
  // memory block passed between them.
  void* imaging = dlopen((std::string(ZEP_TEST_BIN_DIR) + "/ImagingControl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(imaging, nullptr) << dlerror();
  auto create = reinterpret_cast<decltype(&ImagingControlCreate)>(dlsym(imaging, "ImagingControlCreate"));
  auto destroy = reinterpret_cast<decltype(&ImagingControlDestroy)>(dlsym(imaging, "ImagingControlDestroy"));
  auto new_image = reinterpret_cast<decltype(&ImagingControlNewImage)>(dlsym(imaging, "ImagingControlNewImage"));
  auto save = reinterpret_cast<decltype(&ImagingControlSaveMemory)>(dlsym(imaging, "ImagingControlSaveMemory"));
  auto release = reinterpret_cast<decltype(&ImagingControlFreeMemory)>(dlsym(imaging, "ImagingControlFreeMemory"));
  ImagingControl* control = create();
  ASSERT_NE(control, nullptr);

  const fs::path path = file("send.tif");
  const int32_t handle = teskel().open(path.c_str(), 0x22, 0x300, 0x4B, 0x4B);
  ASSERT_GT(handle, 0);
  // All three depths go through one handle, so a single TIFF must hold pages of different kinds.
  for (int16_t bits : {1, 8, 24}) {
    ASSERT_EQ(new_image(control, 1728, 50, bits), IMAGING_OK);
    void* block = nullptr;
    int32_t size = 0;
    ASSERT_EQ(save(control, &block, IMAGING_FORMAT_BMP, bits, 0, &size), IMAGING_OK);
    const auto* bytes = static_cast<const uint8_t*>(block);
    uint32_t offset = 0;
    // A BMP file starts with a 14-byte file header whose bytes 10 to 13 hold the offset of the
    // pixels. The bitmap header follows at byte 14, which is what the writer takes as its info
    // pointer.
    std::memcpy(&offset, bytes + 10, 4);
    EXPECT_EQ(teskel().write(handle, bytes + 14, bytes + offset), TESKEL_OK) << bits;
    // Freed before the close, so the writer must be done with the block when the write returns.
    release(block);
  }
  ASSERT_EQ(teskel().close(handle), TESKEL_OK);
  // The control's code lives in the library, so it is destroyed before the library is unloaded.
  destroy(control);
  dlclose(imaging);

  const auto pages = read_tiff(path);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_FALSE(black_bit(pages[0].rows[10], 100)) << "a new image is white";
  // 0x4B is 75, inside the 1 to 100 range that selects JPEG.
  EXPECT_EQ(pages[1].compression, COMPRESSION_JPEG);
  EXPECT_EQ(pages[2].samples, 3);
  for (const TiffPage& page : pages) EXPECT_EQ(page.width, 1728u);
}

}  // namespace
