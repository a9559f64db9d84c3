// ImagingControl.so bound by name as the send program binds it: a quarter
// turn counter-clockwise, a white pad with the page at the top-left corner,
// and TIFF pages saved to replace a file or be appended to it, each read back
// with libtiff.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "tiff_pages.h"
#include "zep/imaging_control.h"

namespace {

namespace fs = std::filesystem;

// Loads the library once and looks up each entry point by name. Members are initialised in
// declaration order, so `handle` has to stay first: every `fn` call below it reads `handle`.
struct Library {
  // RTLD_NOW resolves undefined symbols during the load, so an incomplete library gives a null
  // handle here instead of failing at some later call. RTLD_LOCAL keeps its symbols out of the
  // lookup of libraries loaded afterwards.
  void* handle = dlopen((std::string(ZEP_TEST_BIN_DIR) + "/ImagingControl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F* fn(const char* name) {
    // With a null handle, dlsym on glibc would search the global scope, as null equals
    // RTLD_DEFAULT there. The check makes a failed load give null pointers instead.
    return handle != nullptr ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }
  // decltype takes the signature from the header without using the function itself, so the test
  // binary needs no link dependency on the library. The name string must match the export exactly;
  // a misspelt one gives null at run time, not a compile error.
  decltype(&ImagingControlCreate) create = fn<decltype(ImagingControlCreate)>("ImagingControlCreate");
  decltype(&ImagingControlDestroy) destroy = fn<decltype(ImagingControlDestroy)>("ImagingControlDestroy");
  decltype(&ImagingControlLoad) load = fn<decltype(ImagingControlLoad)>("ImagingControlLoad");
  decltype(&ImagingControlNewImage) new_image = fn<decltype(ImagingControlNewImage)>("ImagingControlNewImage");
  decltype(&ImagingControlRotate) rotate = fn<decltype(ImagingControlRotate)>("ImagingControlRotate");
  decltype(&ImagingControlPadImage) pad = fn<decltype(ImagingControlPadImage)>("ImagingControlPadImage");
  decltype(&ImagingControlSave) save = fn<decltype(ImagingControlSave)>("ImagingControlSave");
  decltype(&ImagingControlGetXResolution) xdpi = fn<decltype(ImagingControlGetXResolution)>("ImagingControlGetXResolution");
  decltype(&ImagingControlGetYResolution) ydpi = fn<decltype(ImagingControlGetYResolution)>("ImagingControlGetYResolution");
  decltype(&ImagingControlGetImageWidth) width = fn<decltype(ImagingControlGetImageWidth)>("ImagingControlGetImageWidth");
  decltype(&ImagingControlGetImageHeight) height =
      fn<decltype(ImagingControlGetImageHeight)>("ImagingControlGetImageHeight");
  decltype(&ImagingControlDeletePage) delete_page =
      fn<decltype(ImagingControlDeletePage)>("ImagingControlDeletePage");
};

// The function-local static is built on the first call, so every test shares one loaded library
// and one set of pointers.
Library& lib() {
  static Library instance;
  return instance;
}

// Ties one imaging handle to a scope: created on declaration, destroyed on scope exit, also when
// an ASSERT returns early. The conversion operator lets it be passed straight to the library's
// functions.
struct Control {
  ImagingControl* control = lib().create();
  ~Control() { lib().destroy(control); }
  operator ImagingControl*() const { return control; }
};

// A page of `bits` (1 or 8) whose pixel (x, y) is black when `ink` says so.
template <class Ink>
void write_page(const fs::path& file, uint32_t width, uint32_t height, int bits, float xdpi, float ydpi, Ink ink) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  // ASSERT_NE needs a function returning void, and on failure it leaves only this helper; the
  // calling test carries on.
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  // The two depths have opposite polarity: in a 1-bit page a set bit is black, in an 8-bit page
  // the value 0 is black. The row fill and the ink step below depend on this choice.
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xdpi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ydpi);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  for (uint32_t y = 0; y < height; ++y) {
    // The row starts all white: 0 for 1-bit, 255 for 8-bit. One-bit rows are rounded up to whole
    // bytes, so a width of 10 takes (10 + 7) / 8 = 2 bytes.
    std::vector<uint8_t> row(bits == 1 ? (width + 7) / 8 : width, bits == 1 ? 0 : 255);
    for (uint32_t x = 0; x < width; ++x)
      if (ink(x, y)) {
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in
        // row[1].
        if (bits == 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        else row[x] = 0;
      }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  // Closing writes the TIFF directory, so the file is readable only after this.
  TIFFClose(tiff);
}

std::vector<zep::testing::TiffPage> read_pages(const fs::path& file) {
  return zep::testing::read_tiff_pages(file, true);
}
std::string bytes_of(const fs::path& file) { return zep::testing::file_bytes(file); }

class PageEditTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test calls through one of
  // these pointers when it is null. When the load failed, `fn` made no dlsym call, so dlerror
  // still holds dlopen's message.
  void SetUp() override {
    ASSERT_NE(lib().handle, nullptr) << dlerror();
    ASSERT_NE(lib().rotate, nullptr);
    ASSERT_NE(lib().pad, nullptr);
    ASSERT_NE(lib().save, nullptr);
  }
  fs::path file(const std::string& name) const { return root_ / "settings" / name; }
  // Saves as TIFF with the arguments most tests share. Tests that need another format or factor
  // call `lib().save` directly. The temporary path lives until the call returns, so its c_str()
  // stays valid throughout.
  int16_t save(ImagingControl* control, const std::string& name, int16_t modify, int16_t bits = IMAGING_KEEP_DEPTH) {
    return lib().save(control, file(name).c_str(), IMAGING_FORMAT_TIFF_FAX, bits, -9, modify);
  }

  // GoogleTest builds a new fixture object for each test, so each one gets its own TempRoot.
  zep::testing::TempRoot root_;
};

// A landscape page with ink in its top-left corner: turned a quarter
// counter-clockwise, the corner is bottom-left, the sides and the two
// resolutions are exchanged.
TEST_F(PageEditTest, AQuarterTurnCounterClockwiseExchangesSidesAndResolutions) {
  // Sides and resolutions both differ, so a turn that forgot to exchange either pair would show up
  // below.
  write_page(file("wide.tif"), 40, 16, 1, 200, 100, [](uint32_t x, uint32_t y) { return x < 4 && y < 2; });
  Control control;
  ASSERT_EQ(lib().load(control, file("wide.tif").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);
  ASSERT_EQ(lib().rotate(control, IMAGING_TURN_LEFT), IMAGING_OK);
  EXPECT_EQ(lib().width(control), 16.0f);
  EXPECT_EQ(lib().height(control), 40.0f);
  EXPECT_EQ(lib().xdpi(control), 100);
  EXPECT_EQ(lib().ydpi(control), 200);
  ASSERT_EQ(save(control, "turned.tif", IMAGING_SAVE_REPLACE), IMAGING_OK);
  const auto pages = read_pages(file("turned.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const zep::testing::TiffPage& page = pages[0];
  EXPECT_NEAR(page.xdpi, 100, 0.5);
  EXPECT_NEAR(page.ydpi, 200, 0.5);
  // On a page 40 wide, a left turn moves pixel (x, y) to (y, 39 - x). Ink at x < 4, y < 2
  // therefore lands at x < 2, y 36 to 39. A clockwise turn would put it at x 14 to 15, y 0 to 3.
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      EXPECT_EQ(page.ink[y][x], x < 2 && y >= 36) << x << "," << y;

  // A half turn keeps the resolutions; other angles are refused.
  ASSERT_EQ(lib().rotate(control, 18000), IMAGING_OK);
  EXPECT_EQ(lib().xdpi(control), 100);
  // On the scale where 18000 is a half turn, 4500 is an eighth of a turn, which does not map the
  // pixel grid onto itself.
  EXPECT_EQ(lib().rotate(control, 4500), IMAGING_UNSUPPORTED);
  Control empty;
  EXPECT_EQ(lib().rotate(empty, IMAGING_TURN_LEFT), IMAGING_NO_IMAGE);
}

TEST_F(PageEditTest, APadIsWhiteWithThePageAtTheTopLeftCorner) {
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    // The page is solid black, so every white pixel in the result must come from the pad. At 1 bit
    // the width of 10 ends inside a byte: pixels 10 to 15 share it with page pixels 8 and 9 and
    // must still come out white.
    write_page(file("small.tif"), 10, 6, bits, 200, 100, [](uint32_t, uint32_t) { return true; });
    Control control;
    ASSERT_EQ(lib().load(control, file("small.tif").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);
    // The arguments are the final size, not margins: the 10 by 6 page gains 14 columns on the
    // right and 3 rows below.
    ASSERT_EQ(lib().pad(control, 24, 9), IMAGING_OK);
    // Both rounds of the loop write the same file name, so the single page expected below also
    // depends on replacing.
    ASSERT_EQ(save(control, "padded.tif", IMAGING_SAVE_REPLACE), IMAGING_OK);
    const auto pages = read_pages(file("padded.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 24u);
    EXPECT_EQ(pages[0].height, 9u);
    EXPECT_EQ(pages[0].bits, bits);
    EXPECT_NEAR(pages[0].xdpi, 200, 0.5);
    EXPECT_NEAR(pages[0].ydpi, 100, 0.5);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 24; ++x) EXPECT_EQ(pages[0].ink[y][x], x < 10 && y < 6) << x << "," << y;
  }
}

TEST_F(PageEditTest, SavesReplaceOrAppendOneBitAsG4AndOthersAsLzw) {
  write_page(file("mono.tif"), 64, 8, 1, 200, 200, [](uint32_t x, uint32_t) { return x % 3 == 0; });
  write_page(file("grey.tif"), 20, 4, 8, 200, 200, [](uint32_t x, uint32_t) { return x < 5; });
  Control mono, grey;
  ASSERT_EQ(lib().load(mono, file("mono.tif").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);
  ASSERT_EQ(lib().load(grey, file("grey.tif").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);

  // Append makes a missing file, then adds pages after the ones there.
  ASSERT_EQ(save(mono, "out.tif", IMAGING_SAVE_APPEND), IMAGING_OK);
  ASSERT_EQ(save(grey, "out.tif", IMAGING_SAVE_APPEND), IMAGING_OK);
  // The depth argument overrides the image's own: the 1-bit image goes out as an 8-bit page, which
  // the checks on pages[2] recognise by its depth and its width of 64.
  ASSERT_EQ(save(mono, "out.tif", IMAGING_SAVE_APPEND, 8), IMAGING_OK);
  auto pages = read_pages(file("out.tif"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].bits, 1);
  EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(pages[1].bits, 8);
  EXPECT_EQ(pages[1].compression, COMPRESSION_LZW);
  EXPECT_EQ(pages[2].bits, 8);
  EXPECT_EQ(pages[2].width, 64u);
  // Both compressions are lossless, so the ink must match the source pixel for pixel.
  EXPECT_EQ(pages[0].ink, read_pages(file("mono.tif"))[0].ink);
  EXPECT_EQ(pages[1].ink, read_pages(file("grey.tif"))[0].ink);

  // Replace makes it one page again.
  ASSERT_EQ(save(grey, "out.tif", IMAGING_SAVE_REPLACE), IMAGING_OK);
  pages = read_pages(file("out.tif"));
  ASSERT_EQ(pages.size(), 1u);
  // Width 20 identifies the grey page; the page that was first before had width 64.
  EXPECT_EQ(pages[0].width, 20u);

  // Refusals leave the file as it was.
  std::ofstream(file("text.tif")) << "no TIFF\n";
  EXPECT_EQ(save(mono, "text.tif", IMAGING_SAVE_APPEND), IMAGING_UNREADABLE);
  EXPECT_EQ(bytes_of(file("text.tif")), "no TIFF\n");
  // Compared after the last refusal below. Several of those calls name this file, some in replace
  // mode, so arguments must be checked before the file is truncated.
  const std::string before = bytes_of(file("out.tif"));
  EXPECT_EQ(lib().save(mono, file("out.tif").c_str(), IMAGING_FORMAT_BMP, IMAGING_KEEP_DEPTH, -9, 0),
            IMAGING_UNSUPPORTED);
  EXPECT_EQ(save(mono, "out.tif", 2), IMAGING_BAD_ARGUMENT);
  EXPECT_EQ(save(mono, "out.tif", IMAGING_SAVE_REPLACE, 4), IMAGING_UNSUPPORTED);
  EXPECT_EQ(lib().save(mono, file("nofolder/out.tif").c_str(), IMAGING_FORMAT_TIFF_FAX, -1, -9, 0),
            IMAGING_WRITE_FAILED);
  Control empty;
  EXPECT_EQ(save(empty, "out.tif", IMAGING_SAVE_APPEND), IMAGING_NO_IMAGE);
  EXPECT_EQ(bytes_of(file("out.tif")), before);
}

// A one-page JPEG: 8-bit grey or 24-bit colour, the factor read as libjpeg's
// quality (16 is 75, so a photo-like page stays smaller than at factor 2),
// the page's size and resolution kept; nothing else is taken.
TEST_F(PageEditTest, SavesAOnePageJpegAtTheQualityOfItsFactor) {
  // The pattern alternates sharply: along the top row x = 0, 1, 2 give 0, 7 and 3 modulo 11, so
  // black, white, black. Such detail makes the JPEG size react clearly to quality.
  write_page(file("page.tif"), 300, 200, 8, 200, 100, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 11 < 5; });
  Control control;
  ASSERT_EQ(lib().load(control, file("page.tif").c_str(), 24, 1, 1), IMAGING_OK);
  ASSERT_EQ(lib().save(control, file("t16.jpg").c_str(), IMAGING_FORMAT_JPEG, 8, 16, IMAGING_SAVE_REPLACE), IMAGING_OK);
  ASSERT_EQ(lib().save(control, file("t2.jpg").c_str(), IMAGING_FORMAT_JPEG, 8, 2, IMAGING_SAVE_REPLACE), IMAGING_OK);
  ASSERT_EQ(lib().save(control, file("c.jpg").c_str(), IMAGING_FORMAT_JPEG, 24, 16, IMAGING_SAVE_REPLACE), IMAGING_OK);
  // Only the order of the sizes is checked, as exact byte counts depend on the encoder. The lower
  // factor gives the larger file.
  EXPECT_LT(fs::file_size(file("t16.jpg")), fs::file_size(file("t2.jpg")));
  const std::string jpeg = bytes_of(file("t16.jpg"));
  ASSERT_GE(jpeg.size(), 3u);
  // A JPEG begins with the start-of-image marker FF D8, and the next marker begins with FF.
  EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
  Control back;
  ASSERT_EQ(lib().load(back, file("t16.jpg").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);
  EXPECT_EQ(lib().width(back), 300.0f);
  EXPECT_EQ(lib().height(back), 200.0f);
  // The vertical resolution is 100 while the horizontal is 200, so exchanged axes would be
  // noticed.
  EXPECT_EQ(lib().ydpi(back), 100);
  // A JPEG has one page and no one-bit form.
  EXPECT_EQ(lib().save(control, file("t16.jpg").c_str(), IMAGING_FORMAT_JPEG, 8, 16, IMAGING_SAVE_APPEND),
            IMAGING_UNSUPPORTED);
  EXPECT_EQ(lib().save(control, file("t16.jpg").c_str(), IMAGING_FORMAT_JPEG, 1, 16, IMAGING_SAVE_REPLACE),
            IMAGING_UNSUPPORTED);
  // Both refused saves name the existing file, so equal bytes show that neither touched it.
  EXPECT_EQ(bytes_of(file("t16.jpg")), jpeg);
}

// Deleting a page keeps the others in order, as they were; refusals (the
// only page, a page past the end, no TIFF) leave the file whole.
TEST_F(PageEditTest, DeletesOnePageOfAFileAndLeavesItWholeWhenRefused) {
  for (int n = 0; n < 3; ++n) {
    // Page n has its only black column at x = n, so the ink tells which page is which after a
    // deletion.
    write_page(file("one.tif"), 32, 8, 1, 200, 200, [n](uint32_t x, uint32_t) { return x == static_cast<uint32_t>(n); });
    Control control;
    ASSERT_EQ(lib().load(control, file("one.tif").c_str(), IMAGING_KEEP_DEPTH, 1, 1), IMAGING_OK);
    ASSERT_EQ(save(control, "doc.tif", IMAGING_SAVE_APPEND), IMAGING_OK);
  }
  const auto before = read_pages(file("doc.tif"));
  // No image is loaded into this control: deleting works on the named file alone.
  Control control;
  // Pages count from 1, so deleting page 2 leaves before[0] and before[2].
  ASSERT_EQ(lib().delete_page(control, file("doc.tif").c_str(), 2), IMAGING_OK);
  auto pages = read_pages(file("doc.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].ink, before[0].ink);
  EXPECT_EQ(pages[1].ink, before[2].ink);

  const std::string two = bytes_of(file("doc.tif"));
  // Two pages remain, so page 3 is past the end and reported as unreadable, while page 0 can never
  // exist and is a bad argument.
  EXPECT_EQ(lib().delete_page(control, file("doc.tif").c_str(), 3), IMAGING_UNREADABLE);
  EXPECT_EQ(lib().delete_page(control, file("doc.tif").c_str(), 0), IMAGING_BAD_ARGUMENT);
  ASSERT_EQ(lib().delete_page(control, file("doc.tif").c_str(), 1), IMAGING_OK);
  const std::string one = bytes_of(file("doc.tif"));
  // Page 1 does exist here, but it is the only one left, so this is refused as a bad argument and
  // not as unreadable.
  EXPECT_EQ(lib().delete_page(control, file("doc.tif").c_str(), 1), IMAGING_BAD_ARGUMENT);
  EXPECT_EQ(bytes_of(file("doc.tif")), one);
  EXPECT_EQ(read_pages(file("doc.tif"))[0].ink, before[2].ink);
  std::ofstream(file("text.tif")) << "no TIFF\n";
  EXPECT_EQ(lib().delete_page(control, file("text.tif").c_str(), 1), IMAGING_UNREADABLE);
  // No temporary file is left beside them.
  for (const auto& entry : fs::directory_iterator(root_ / "settings"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

}  // namespace
