// The imaging host over the built ImagingControl.so, with TIFFs the test
// makes: G4 in both byte orders, LZW grey, RGB, JPEG, three pages, no
// resolution tags. Counts, sizes, resolutions and depths after Load; resize
// to the exact size asked; trim clipped to the image; BMP files parsed back
// (header, palette, pixels per metre, pixels); the rendered cover taken and
// saved again bit for bit; two threads with hosts of their own; no host
// without the library or with one that lacks functions.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "cover_render.h"
#include "imaging_host.h"
#include "startup.h"

namespace {

namespace q = zep::quorrel;

// One page to write: pixels from `ink(x, y)` (true = black for one bit; the
// grey level or colour from x and y otherwise).
struct TiffPage {
  // The defaults make a one-bit G4 page, so each test names just the fields in which its page
  // differs.
  uint32_t width = 160;
  uint32_t height = 120;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_CCITTFAX4;
  float xdpi = 204;
  float ydpi = 98;
  // When false, write_tiff leaves out the three resolution tags, and xdpi and ydpi have no effect
  // on the file.
  bool resolution = true;
};

// The pattern every page carries: the left quarter black.
bool black_at(uint32_t x, uint32_t width) { return x < width / 4; }

// Writes the pages in order as directories of one TIFF; libtiff takes the byte order from the
// mode, b for big-endian and l for little-endian. The ASSERT macros only return from this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void write_tiff(const std::filesystem::path& path, const std::vector<TiffPage>& pages, bool big_endian = false) {
  TIFF* tiff = TIFFOpen(path.c_str(), big_endian ? "wb" : "wl");
  ASSERT_NE(tiff, nullptr);
  for (const TiffPage& p : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // JPEG strips must hold whole blocks of subsampled rows, hence 16 rows, which cuts the 64-row
    // JPEG page into 4 strips. The other codecs get the page as one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.compression == COMPRESSION_JPEG ? 16u : p.height);
    // JPEG colour is stored as YCbCr, but the colour mode lets the rows below be handed over as
    // RGB. That tag belongs to the JPEG codec, so it can only be set after the compression.
    if (p.compression == COMPRESSION_JPEG && p.samples == 3) {
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.resolution) {
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, p.xdpi);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, p.ydpi);
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (pages.size() > 1) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // The scanline size follows from the tags, colour mode included, so it is asked for only once
    // they are all set. A 160 pixel row takes 20 bytes at one bit and 480 as RGB.
    std::vector<uint8_t> row(TIFFScanlineSize(tiff));
    for (uint32_t y = 0; y < p.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < p.width; ++x) {
        const bool black = black_at(x, p.width);
        if (p.bits == 1) {
          // A set bit means black in min-is-white and white in min-is-black, so the bits are
          // flipped to keep the same picture under either. Bits fill from the high end: x = 10
          // sets 0x20 in byte 1.
          const bool set = p.photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
          if (set) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (p.samples == 1) {
          row[x] = black ? 0 : 255;
        } else {
          for (int s = 0; s < 3; ++s) row[3 * x + s] = black ? 0 : 255;
        }
      }
      ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
    }
    // Closes the current page and begins an empty directory, which is why every tag is set again
    // for each page.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// Reads little-endian whatever the host's order. The top byte is widened first so that a value of
// 0x80 or more is not shifted into the sign bit of an int. The bytes C2 1E 00 00 give 7874.
uint32_t u32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }
uint16_t u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// A BMP file from SaveMemory, read back.
struct Bmp {
  // Copies the bytes, so the accessors do not depend on the block afterwards. Their offsets count
  // from the start of the file: 14 bytes of file header, then the 40-byte info header. They check
  // no bounds and need a complete header.
  explicit Bmp(const q::ImagingBlock& block) : file(block.bytes().begin(), block.bytes().end()) {}
  int32_t width() const { return static_cast<int32_t>(u32(&file[18])); }
  int32_t height() const { return static_cast<int32_t>(u32(&file[22])); }
  int bits() const { return u16(&file[28]); }
  uint32_t offset() const { return u32(&file[10]); }
  int32_t xppm() const { return static_cast<int32_t>(u32(&file[38])); }
  int32_t yppm() const { return static_cast<int32_t>(u32(&file[42])); }
  // BMP rows are padded to 4 bytes: 33 pixels take 8 bytes at 1 bit, 36 at 8 bits and 100 at 24
  // bits.
  int stride() const { return ((width() * bits() + 31) / 32) * 4; }
  // The grey level of a pixel, top-down coordinates.
  int level(int x, int y) const {
    // Rows are stored bottom-up, so y = 0 is the last row in the file. This relies on a positive
    // height.
    const uint8_t* row = &file[offset() + static_cast<std::size_t>(height() - 1 - y) * stride()];
    if (bits() == 1) {
      const int index = (row[x / 8] >> (7 - x % 8)) & 1;
      // The palette begins at byte 54 with 4 bytes an entry. Reading its first channel is enough
      // because the palettes here are grey.
      return file[54 + 4 * index];
    }
    if (bits() == 8) return file[54 + 4 * row[x]];
    // Pixels are stored blue, green, red; the green byte stands for the level.
    return row[3 * x + 1];
  }
  std::vector<uint8_t> file;
};

class ImagingHostTest : public zep::testing::QuorrelCoreTest {
 protected:
  // The settings have to be in place before the core starts from them, and a fatal failure in
  // either step ends the set-up.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_settings("Software\\Zep\\ImagingHostTest",
                                           zep::testing::quorrel_ini("Software\\Zep\\ImagingHostTest", "")));
    ASSERT_NO_FATAL_FAILURE(start_core());
  }
  // Gives a new host on each call, or null when the library cannot be used. Being static, it can
  // be called from a lambda that does not capture the test.
  static std::unique_ptr<q::ImagingHost> host() { return q::ImagingHost::create(ZEP_TEST_BIN_DIR); }
  std::string file(const std::string& name) const { return (root_ / name).string(); }
};

TEST_F(ImagingHostTest, LoadsEveryKindOfPageWithItsSizeResolutionAndDepth) {
  struct Case {
    const char* name;
    std::vector<TiffPage> pages;
    bool big_endian;
    int bits, xdpi, ydpi;
  };
  TiffPage g4;
  TiffPage minisblack_g4{.photometric = PHOTOMETRIC_MINISBLACK};
  TiffPage lzw_grey{.bits = 8, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_LZW,
                    .xdpi = 200, .ydpi = 200};
  TiffPage rgb{.bits = 8, .samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_ADOBE_DEFLATE,
               .xdpi = 300, .ydpi = 300};
  TiffPage jpeg{.width = 96, .height = 64, .bits = 8, .samples = 3, .photometric = PHOTOMETRIC_RGB,
                .compression = COMPRESSION_JPEG, .xdpi = 150, .ydpi = 150};
  // The file carries no resolution, so the case expects the host's fallback of 200 x 200, not the
  // 204 x 98 in the fields.
  TiffPage packbits{.compression = COMPRESSION_PACKBITS, .resolution = false};
  TiffPage g3{.compression = COMPRESSION_CCITTFAX3, .xdpi = 204, .ydpi = 196};
  const Case cases[] = {
      {"g4 little-endian", {g4}, false, 1, 204, 98},
      {"g4 big-endian", {g4}, true, 1, 204, 98},
      {"g4 minis-black", {minisblack_g4}, false, 1, 204, 98},
      {"g3", {g3}, false, 1, 204, 196},
      {"lzw grey", {lzw_grey}, false, 8, 200, 200},
      {"deflate rgb", {rgb}, false, 24, 300, 300},
      {"jpeg rgb", {jpeg}, false, 24, 150, 150},
      {"packbits without resolution", {packbits}, false, 1, 200, 200},
  };
  auto imaging = host();
  ASSERT_NE(imaging, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string(c.name) + ".tif");
    ASSERT_NO_FATAL_FAILURE(write_tiff(path, c.pages, c.big_endian));
    ASSERT_EQ(imaging->read_file_info(path, 0), 0);
    EXPECT_EQ(imaging->info_page_count(), 1);
    // A depth of -1 keeps the file's own, so RGB with 3 samples of 8 bits reports 24. Pages count
    // from 1.
    ASSERT_EQ(imaging->load(path, -1, 1, 1), 0);
    EXPECT_EQ(imaging->image_width(), static_cast<float>(c.pages[0].width));
    EXPECT_EQ(imaging->image_height(), static_cast<float>(c.pages[0].height));
    EXPECT_EQ(imaging->bits_per_pixel(), c.bits);
    EXPECT_EQ(imaging->x_resolution(), c.xdpi);
    EXPECT_EQ(imaging->y_resolution(), c.ydpi);
    // Black on the left quarter, white elsewhere, at every depth saved.
    for (int bits : {1, 8, 24}) {
      q::ImagingBlock block;
      ASSERT_EQ(imaging->save_memory(block, 6, static_cast<int16_t>(bits), 0), 0);
      const Bmp bmp(block);
      EXPECT_EQ(bmp.bits(), bits);
      // The limits leave room because JPEG is lossy and need not return exactly 0 and 255. On the
      // 96 pixel page black ends at x = 23, so x = 2 and x = 93 lie well clear of the edge.
      EXPECT_LT(bmp.level(2, 5), 60) << bits;
      EXPECT_GT(bmp.level(static_cast<int>(c.pages[0].width) - 3, 5), 200) << bits;
    }
  }
}

TEST_F(ImagingHostTest, PagesOfAFileAndFilesThatAreNoImage) {
  auto imaging = host();
  ASSERT_NE(imaging, nullptr);
  const std::string three = file("three.tif");
  // Each page has a width of its own, so the width after a load tells which page was read.
  ASSERT_NO_FATAL_FAILURE(write_tiff(three, {TiffPage{.width = 100}, TiffPage{.width = 200}, TiffPage{.width = 300}}));
  imaging->read_file_info(three, 0);
  EXPECT_EQ(imaging->info_page_count(), 3);
  for (int page = 1; page <= 3; ++page) {
    ASSERT_EQ(imaging->load(three, -1, static_cast<int16_t>(page), 1), 0);
    EXPECT_EQ(imaging->image_width(), 100.0f * page);
  }
  EXPECT_NE(imaging->load(three, -1, 4, 1), 0);
  EXPECT_NE(imaging->load(three, -1, 0, 1), 0);

  // A BMP the control saved counts one page; text and a missing file none.
  q::ImagingBlock block;
  // This save follows two refused loads, so a failed load must still leave an image that can be
  // saved.
  ASSERT_EQ(imaging->save_memory(block, 6, 8, 0), 0);
  const std::string bmp = file("page.bmp");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is read back.
  std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
  imaging->read_file_info(bmp, 0);
  EXPECT_EQ(imaging->info_page_count(), 1);
  ASSERT_EQ(imaging->load(bmp, -1, 1, 1), 0);
  EXPECT_EQ(imaging->bits_per_pixel(), 8);
  const std::string text = file("note.txt");
  std::ofstream(text) << "not an image\n";
  for (const std::string& path : {text, file("missing.tif")}) {
    imaging->read_file_info(path, 0);
    // The file read before gave a count of 1, so a failed read must reset the count rather than
    // keep the old one.
    EXPECT_EQ(imaging->info_page_count(), 0) << path;
    EXPECT_NE(imaging->load(path, -1, 1, 1), 0) << path;
  }
  // Depth conversion on load, and formats other than the BMP refused.
  ASSERT_EQ(imaging->load(three, 24, 1, 1), 0);
  EXPECT_EQ(imaging->bits_per_pixel(), 24);
  ASSERT_EQ(imaging->load(three, 8, 1, 1), 0);
  EXPECT_EQ(imaging->bits_per_pixel(), 8);
  EXPECT_NE(imaging->save_memory(block, 21, 8, 0), 0);
  // The block held the BMP saved earlier; a refused save must empty it, so that stale bytes cannot
  // pass for a result.
  EXPECT_EQ(block.data(), nullptr);
}

TEST_F(ImagingHostTest, ResizeGivesTheExactSizeAndTrimNeverPads) {
  auto imaging = host();
  ASSERT_NE(imaging, nullptr);
  const std::string page = file("a4.tif");
  ASSERT_NO_FATAL_FAILURE(write_tiff(page, {TiffPage{.width = 1653, .height = 2338, .xdpi = 200, .ydpi = 200}}));
  for (int16_t smooth : {0, 1}) {
    SCOPED_TRACE(smooth);
    ASSERT_EQ(imaging->load(page, -1, 1, 1), 0);
    ASSERT_EQ(imaging->resize_image(1728, 2443, smooth), 0);
    EXPECT_EQ(imaging->image_width(), 1728.0f);
    EXPECT_EQ(imaging->image_height(), 2443.0f);
    // Smoothing must not raise the depth: a one-bit page stays one-bit with either setting.
    EXPECT_EQ(imaging->bits_per_pixel(), 1);
    ASSERT_EQ(imaging->trim_image(0, 0, 1728, 2287), 0);
    EXPECT_EQ(imaging->image_width(), 1728.0f);
    EXPECT_EQ(imaging->image_height(), 2287.0f);
    // A rectangle past the image is cut to it, never padded.
    ASSERT_EQ(imaging->trim_image(100, 0, 5000, 5000), 0);
    // The origin is 100 pixels in, so 1728 - 100 = 1628 columns remain of the 5000 asked for, and
    // all 2287 rows.
    EXPECT_EQ(imaging->image_width(), 1628.0f);
    EXPECT_EQ(imaging->image_height(), 2287.0f);
    q::ImagingBlock block;
    ASSERT_EQ(imaging->save_memory(block, 6, 1, 0), 0);
    const Bmp bmp(block);
    EXPECT_EQ(bmp.width(), 1628);
    // 200 dpi divided by 0.0254 is 7874 pixels per metre: resizing and trimming change the pixel
    // count but not the resolution.
    EXPECT_EQ(bmp.xppm(), 7874);
    EXPECT_LT(bmp.level(0, 100), 60);      // still black up to x 432 - 100
    EXPECT_GT(bmp.level(400, 100), 200);
  }
  // Grey keeps its depth through a resize.
  ASSERT_EQ(imaging->load(page, 8, 1, 1), 0);
  ASSERT_EQ(imaging->resize_image(800, 1000, 1), 0);
  EXPECT_EQ(imaging->bits_per_pixel(), 8);
  EXPECT_EQ(imaging->image_width(), 800.0f);
  // The origin lies wholly outside the 800 x 1000 image, so nothing is left to cut and the call
  // fails instead of giving an empty image.
  EXPECT_NE(imaging->trim_image(5000, 5000, 10, 10), 0);
}

TEST_F(ImagingHostTest, SavedBmpFilesCarryHeaderPaletteAndResolution) {
  auto imaging = host();
  ASSERT_NE(imaging, nullptr);
  // A width of 33 is one past a multiple of 32, so rows need padding at every depth saved below.
  ASSERT_EQ(imaging->new_image(33, 7, 1), 0);
  EXPECT_EQ(imaging->x_resolution(), 200);
  struct Case {
    int bits;
    uint32_t offset;
    int stride;
  };
  // The pixel offset is the two headers plus the palette: 2 entries of 4 bytes give 62, 256
  // entries give 1078, and 24-bit has none, giving 54. With 7 rows the files are 118, 1330 and 754
  // bytes.
  for (const Case& c : {Case{1, 14 + 40 + 8, 8}, Case{8, 14 + 40 + 1024, 36}, Case{24, 14 + 40, 100}}) {
    SCOPED_TRACE(c.bits);
    q::ImagingBlock block;
    ASSERT_EQ(imaging->save_memory(block, 6, static_cast<int16_t>(c.bits), 0), 0);
    const Bmp bmp(block);
    EXPECT_EQ(bmp.file[0], 'B');
    EXPECT_EQ(bmp.file[1], 'M');
    EXPECT_EQ(u32(&bmp.file[2]), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(bmp.offset(), c.offset);
    EXPECT_EQ(block.size(), static_cast<int32_t>(c.offset + 7 * c.stride));
    EXPECT_EQ(u32(&bmp.file[14]), 40u);
    EXPECT_EQ(bmp.width(), 33);
    EXPECT_EQ(bmp.height(), 7);  // bottom-up
    EXPECT_EQ(bmp.xppm(), 7874);
    EXPECT_EQ(bmp.yppm(), 7874);
    // The pixel view points into the block's own buffer and is no separate copy.
    EXPECT_EQ(block.pixels().data(), block.data() + c.offset);
    // The bottom right pixel sits in the first stored row; at one bit it is the high bit of the
    // fifth byte, so a wrong stride or row order would show here.
    EXPECT_EQ(bmp.level(32, 6), 255);  // a new image is white
    if (c.bits == 1) {
      const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
      EXPECT_EQ(std::memcmp(&bmp.file[54], palette, 8), 0);
    }
    // The 8-bit palette is a grey ramp in which entry n has level n.
    if (c.bits == 8) { EXPECT_EQ(bmp.file[54 + 4 * 200 + 1], 200); }
  }
}

TEST_F(ImagingHostTest, TheRenderedCoverComesBackBitForBit) {
  QUORREL_COVERENTRY cover{};
  std::strcpy(cover.text, "Cover page\r\nto be taken over by the imaging control\r\n\xE9\x80\x81\xE4\xBB\x98\xE7\x8A\xB6");
  std::strcpy(cover.font_face, "MS Gothic");
  cover.font_size = 140;
  const QUORREL_COVERVALUES values{};
  for (int res : {0, 4, 256}) {
    SCOPED_TRACE(res);
    QUORREL_COVERBITMAP page{};
    ASSERT_EQ(q::RenderCover(&page, &cover, &values, res, 0), 0);
    auto imaging = host();
    ASSERT_NE(imaging, nullptr);
    // The image is made at the cover's size before the bitmap is taken into it.
    ASSERT_EQ(imaging->new_image(static_cast<float>(page.width), static_cast<float>(page.height), 1), 0);
    EXPECT_EQ(imaging->query_dc_handle(page.dc), page.dc);
    ASSERT_EQ(imaging->take_bitmap(page), 0);
    q::ImagingBlock block;
    ASSERT_EQ(imaging->save_memory(block, 6, 1, 0), 0);
    // One-bit rows padded to 4 bytes, so a width of 1728 gives 216 bytes a row. The comparison
    // covers the padding too.
    const std::size_t bytes = static_cast<std::size_t>((page.width + 31) / 32 * 4) * page.height;
    ASSERT_EQ(block.pixels().size(), bytes);
    EXPECT_EQ(std::memcmp(block.pixels().data(), page.bitmap, bytes), 0);
    // The file's header matches the cover's own, resolution included.
    EXPECT_EQ(std::memcmp(block.data() + 14 + 4, page.header + 4, 8), 0);
    // The 14 skips the file header, which the cover's header does not have. Offset 24 holds the
    // two pixels-per-metre fields, as offset 4 above holds width and height.
    EXPECT_EQ(std::memcmp(block.data() + 14 + 24, page.header + 24, 8), 0);
    // Released last, because the comparisons above still read the page's bitmap and header.
    q::FreeCover(&page);
  }
}

TEST_F(ImagingHostTest, TwoThreadsWithHostsOfTheirOwn) {
  const std::string page = file("shared.tif");
  ASSERT_NO_FATAL_FAILURE(write_tiff(page, {TiffPage{.width = 1728, .height = 1100}}));
  // Each call makes its own host, so the threads share only the input file. Failures just return,
  // and one in the first round leaves the output empty for the checks after the joins.
  auto run = [&page](std::vector<uint8_t>& out) {
    auto imaging = host();
    if (!imaging) return;
    for (int i = 0; i < 10; ++i) {
      if (imaging->load(page, -1, 1, 1) != 0 || imaging->resize_image(1200, 900, 1) != 0) return;
      q::ImagingBlock block;
      if (imaging->save_memory(block, 6, 1, 0) != 0) return;
      out.assign(block.bytes().begin(), block.bytes().end());
    }
  };
  std::vector<uint8_t> alone, first, second;
  run(alone);
  // Without this check, three runs that all failed would compare equal and pass.
  ASSERT_FALSE(alone.empty());
  std::thread a([&] { run(first); });
  std::thread b([&] { run(second); });
  // Both threads must have ended before their vectors are read; each writes only to its own.
  a.join();
  b.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

TEST_F(ImagingHostTest, NoHostWithoutTheWholeLibrary) {
  // No file in the folder; a file without most functions; the Directory
  // Path of the shared block, which holds no ImagingControl.so here.
  EXPECT_EQ(q::ImagingHost::create(root_ / "bin"), nullptr);
  EXPECT_EQ(q::ImagingHost::create(ZEP_TEST_LIB_DIR), nullptr);
  EXPECT_EQ(q::ImagingHost::create(), nullptr);
  // Shows that the right folder does give a host under the same set-up, so the nulls above come
  // from the folders.
  EXPECT_NE(host(), nullptr);
}

}  // namespace
