// The cover rendering exports of Quorrel.so: page sizes for every pair of
// resolution and paper-width codes, the codes refused with their log lines,
// NULL arguments, the header bytes, code 1 and paper 8 rendering like 0, an
// empty text leaving the page white, no ink outside the margins, the text
// drawn with its placeholders filled, the font heights GetFontCharset
// makes, and FreeRenderedCover leaving nothing behind.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "zep/quorrel.h"

namespace {

using RenderFn = decltype(&QuorrelRenderCover);
using FreeFn = decltype(&FreeRenderedCover);
using FontFn = decltype(&GetFontCharset);

constexpr const char* kSubkey = "Software\\Zep\\CoverRenderTest";

// The xres and yres values are pixels per metre, so 8000 x 3850 is 8 x 3.85 pixels per millimetre.
// The two axes often differ, which is why width and height are worked out separately below.
struct Code {
  int32_t code, xres, yres;
};
// The resolution table, as the send scheduler's codes stand.
const Code kResolutions[] = {
    {0, 8000, 3850},        {1, 8000, 3850},        {2, 8000, 7700},        {4, 8000, 15400},
    {8, 12000, 3850},       {16, 12000, 7700},      {32, 12000, 11550},     {64, 16000, 15400},
    {128, 3937, 3937},      {256, 7874, 7874},      {512, 11811, 11811},    {1024, 14173, 14173},
    {2048, 15748, 15748},   {4096, 23622, 23622},   {8192, 7874, 3937},     {16384, 7874, 15748},
    {32768, 11811, 3937},   {65536, 11811, 7874},   {131072, 47244, 47244}, {262144, 11811, 23622},
    {524288, 15748, 31496}, {1048576, 23622, 47244},
};

// The entry points are looked up once for the whole suite and kept in static members, so the tests
// share one loaded library and its growing log.
class CoverRenderTest : public zep::testing::QuorrelLibraryTest<CoverRenderTest> {
 protected:
  static void SetUpTestSuite() {
    // If the library does not open, this returns at once and the lookups below are not tried.
    ASSERT_NO_FATAL_FAILURE(open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "Debug=0xffffff\n")));
    render_ = entry<RenderFn>("QuorrelRenderCover");
    free_ = entry<FreeFn>("FreeRenderedCover");
    font_ = entry<FontFn>("GetFontCharset");
  }

  static QUORREL_COVERENTRY cover_with(const std::string& text) {
    QUORREL_COVERENTRY cover{};
    // The entry starts zeroed and at most size - 1 bytes are copied, so a text that is too long is
    // cut and still ends in a null.
    std::strncpy(cover.text, text.c_str(), sizeof cover.text - 1);
    std::strcpy(cover.font_face, "DejaVu Sans");
    cover.font_size = 120;
    std::strcpy(cover.date_format, "$YYYY$/$MM$/$DD$");
    std::strcpy(cover.time_format, "$HH$:$mm$");
    return cover;
  }

  // Every pixel of the rendered page, top-down, true for ink.
  static bool ink_at(const QUORREL_COVERBITMAP& page, int x, int y) {
    // Rows are one bit per pixel, padded to four bytes. A width of 1728 gives (1728 + 31) / 32 =
    // 54 words, or 216 bytes.
    const int stride = ((page.width + 31) / 32) * 4;
    // The bitmap is stored bottom row first, so y is turned over: on a page 1170 high, y = 0 reads
    // stored row 1169.
    const uint8_t* row = page.bitmap + static_cast<std::size_t>(page.height - 1 - y) * stride;
    // The leftmost pixel is the highest bit of its byte, and a clear bit is ink because palette
    // entry 0 is black. For x = 10 this tests mask 0x20 in byte 1.
    return (row[x / 8] & (0x80 >> (x % 8))) == 0;
  }

  static inline RenderFn render_ = nullptr;
  static inline FreeFn free_ = nullptr;
  static inline FontFn font_ = nullptr;
};

TEST_F(CoverRenderTest, EveryCodePairGivesItsPageSizeAndHeader) {
  const QUORREL_COVERENTRY cover = cover_with("");
  const QUORREL_COVERVALUES values{};
  struct Paper {
    int32_t code, fax_w, fax_h, mm_w, mm_h;
  };
  // The fax sizes are pixel counts at 8000 per metre on both axes, the mm sizes are the sheet
  // itself. Codes 0 and 8 carry the same numbers on purpose.
  const Paper papers[] = {{0, 1728, 2432, 210, 297}, {8, 1728, 2432, 210, 297}, {16, 2048, 2912, 257, 364},
                          {32, 2432, 3456, 297, 420}};
  for (const Code& r : kResolutions) {
    for (const Paper& p : papers) {
      SCOPED_TRACE("res " + std::to_string(r.code) + " paper " + std::to_string(p.code));
      // Codes below 128 scale the fax pixel counts, the others start from millimetres. Both
      // divisions drop the fraction: code 0 on paper 0 has 2432 * 3850 / 8000 = 1170 rows, code
      // 128 has 297 * 3937 / 1000 = 1169. The largest product, 3456 * 15400, still fits in 32
      // bits.
      const bool mm = r.code < 128;
      const int32_t width = mm ? p.fax_w * r.xres / 8000 : p.mm_w * r.xres / 1000;
      const int32_t height = mm ? p.fax_h * r.yres / 8000 : p.mm_h * r.yres / 1000;
      QUORREL_COVERBITMAP page{};
      // A failed render ends the test here, because the header is read through its pointer below.
      ASSERT_EQ(render_(&page, &cover, &values, r.code, p.code), 0);
      EXPECT_EQ(page.width, width);
      EXPECT_EQ(page.height, height);
      EXPECT_EQ(page.xres, r.xres);
      EXPECT_EQ(page.yres, r.yres);
      ASSERT_NE(page.header, nullptr);
      // Offset 4 skips the header's own size field. The third value takes in the plane and bit
      // counts, which are not compared here but in the header bytes test.
      int32_t header_fields[3];
      std::memcpy(header_fields, page.header + 4, sizeof header_fields);
      EXPECT_EQ(header_fields[0], width);
      EXPECT_EQ(header_fields[1], height);
      int32_t ppm[2];
      // The resolutions sit at offset 24, behind size, width, height, planes and bits, compression
      // and image size.
      std::memcpy(ppm, page.header + 24, sizeof ppm);
      EXPECT_EQ(ppm[0], r.xres);
      EXPECT_EQ(ppm[1], r.yres);
      // Each page is freed within its own pass, so the 88 pages are never held together. The
      // largest, code 131072 on paper 32, takes about 35 MB.
      EXPECT_EQ(free_(&page), 0);
      EXPECT_EQ(page.bitmap, nullptr);
      EXPECT_EQ(page.dc, nullptr);
      EXPECT_EQ(page.header, nullptr);
    }
  }
  // The sizes the send path relies on.
  QUORREL_COVERBITMAP a4{};
  // These numbers are written out rather than computed, so a mistake shared by the library and the
  // formula above would still show. For code 64 on paper 32 they are 2432 * 16000 / 8000 = 4864
  // and 3456 * 15400 / 8000 = 6652.
  ASSERT_EQ(render_(&a4, &cover, &values, 0, 0), 0);
  EXPECT_EQ(a4.width, 1728);
  EXPECT_EQ(a4.height, 1170);
  free_(&a4);
  QUORREL_COVERBITMAP a3{};
  ASSERT_EQ(render_(&a3, &cover, &values, 64, 32), 0);
  EXPECT_EQ(a3.width, 4864);
  EXPECT_EQ(a3.height, 6652);
  free_(&a3);
}

TEST_F(CoverRenderTest, RefusedCodesAndNullArgumentsAllocateNothing) {
  const QUORREL_COVERENTRY cover = cover_with("text");
  const QUORREL_COVERVALUES values{};
  struct Case {
    int32_t res, paper;
    const char* line;
  };
  // 3 combines two valid codes, 2097152 is the next power of two after the last one in the table,
  // and paper 24 is 8 and 16 together. The paper cases use a valid resolution, so that the paper
  // width is what gets reported.
  const Case cases[] = {
      {3, 0, "QuorrelRenderCover パラメータエラー(解像度)"},
      {2097152, 0, "QuorrelRenderCover パラメータエラー(解像度)"},
      {-1, 0, "QuorrelRenderCover パラメータエラー(解像度)"},
      {0, 24, "QuorrelRenderCover パラメータエラー(用紙幅)"},
      {256, 4, "QuorrelRenderCover パラメータエラー(用紙幅)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.res) + "/" + std::to_string(c.paper));
    // Several cases expect the same line, so the search starts where the log ended before this
    // call. Otherwise the line of an earlier case would satisfy a later one.
    const std::size_t before = log().size();
    QUORREL_COVERBITMAP page{};
    EXPECT_EQ(render_(&page, &cover, &values, c.res, c.paper), -8);
    EXPECT_EQ(page.bitmap, nullptr);
    EXPECT_EQ(page.header, nullptr);
    EXPECT_NE(log().find(c.line, before), std::string::npos);
  }
  QUORREL_COVERBITMAP page{};
  // The codes are valid here, so only the null pointer can cause the refusal.
  EXPECT_EQ(render_(nullptr, &cover, &values, 0, 0), -8);
  EXPECT_EQ(render_(&page, nullptr, &values, 0, 0), -8);
  EXPECT_EQ(render_(&page, &cover, nullptr, 0, 0), -8);
  EXPECT_EQ(free_(nullptr), -8);
}

TEST_F(CoverRenderTest, HeaderBytesAndAWhitePageForNoText) {
  const QUORREL_COVERENTRY cover = cover_with("");
  const QUORREL_COVERVALUES values{};
  QUORREL_COVERBITMAP page{};
  ASSERT_EQ(render_(&page, &cover, &values, 0, 0), 0);
  // The 40 header bytes are followed by two palette entries of four bytes, all little-endian:
  // 0xC0, 0x06 is 0x06C0 = 1728. The list fills 48 bytes, the last four are zero and are compared
  // as well.
  const uint8_t expected[52] = {
      40, 0, 0, 0,  0xC0, 0x06, 0, 0,  0x92, 0x04, 0, 0,  1, 0,  1, 0,  // 1728 x 1170, 1 plane, 1 bit
      0, 0, 0, 0,   0, 0, 0, 0,                                       // no compression, size 0
      0x40, 0x1F, 0, 0,  0x0A, 0x0F, 0, 0,                            // 8000 x 3850 per metre
      0, 0, 0, 0,   0, 0, 0, 0,                                       // colour counts 0
      0, 0, 0, 0,   0xFF, 0xFF, 0xFF, 0};                             // black, white
  EXPECT_EQ(std::memcmp(page.header, expected, sizeof expected), 0);
  // 1728 pixels fill exactly 216 bytes, so the rows have no padding and every byte checked holds
  // pixels.
  const std::size_t bytes = 216u * 1170u;
  EXPECT_TRUE(std::all_of(page.bitmap, page.bitmap + bytes, [](uint8_t b) { return b == 0xFF; }));
  free_(&page);
}

TEST_F(CoverRenderTest, TextStaysInsideTheMarginsAndEqualCodesRenderAlike) {
  std::string text = "$TO_NAME$\r\n";
  // About 5100 characters, so that the lines wrap many times and press against the margins;
  // cover_with cuts whatever the field cannot hold.
  for (int i = 0; i < 80; ++i) text += "Margins hold every glyph of a long cover text, line after line. ";
  const QUORREL_COVERENTRY cover = cover_with(text);
  QUORREL_COVERVALUES values{};
  std::strcpy(values.to.name, "Addressee");
  QUORREL_COVERBITMAP page{};
  ASSERT_EQ(render_(&page, &cover, &values, 0, 0), 0);
  // 30 mm margins at 8 x 3.85: columns 240 to 1487, rows 115 to 1054.
  bool inside = false, outside = false;
  // Each inked pixel sets one of the two flags, the conditional expression choosing which variable
  // is assigned. The far limits mirror the near ones: 1728 - 240 - 1 = 1487 and 1170 - 115 - 1 =
  // 1054.
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if (!ink_at(page, x, y)) continue;
      (x >= 240 && x <= 1487 && y >= 115 && y <= 1054 ? inside : outside) = true;
    }
  // Without this check a blank page would pass the margin test.
  EXPECT_TRUE(inside);
  EXPECT_FALSE(outside);

  // Code 1 is code 0, paper 8 is paper 0, pixel for pixel.
  const std::size_t bytes = 216u * 1170u;
  for (const auto& [res, paper] : {std::pair{1, 0}, std::pair{0, 8}}) {
    QUORREL_COVERBITMAP same{};
    ASSERT_EQ(render_(&same, &cover, &values, res, paper), 0);
    EXPECT_EQ(std::memcmp(same.bitmap, page.bitmap, bytes), 0);
    free_(&same);
  }
  // The placeholder was filled: a text without it draws differently.
  QUORREL_COVERVALUES nobody{};
  // Only the addressee's name differs from the first render, so a difference in the pixels must
  // come from the filled placeholder.
  QUORREL_COVERBITMAP unnamed{};
  ASSERT_EQ(render_(&unnamed, &cover, &nobody, 0, 0), 0);
  EXPECT_NE(std::memcmp(unnamed.bitmap, page.bitmap, bytes), 0);
  free_(&unnamed);
  free_(&page);
}

TEST_F(CoverRenderTest, FontHeightFollowsTheVerticalResolution) {
  struct Case {
    int32_t size, yres, pixels;
  };
  // The heights fit a size in tenths of a point: 120 is 12 / 72 inch, and times 0.0254 * 3850 that
  // is 16.3, hence 16 pixels. Size 0 gives the 27 pixels that a size of 100 would give at 7700.
  for (const Case& c : {Case{120, 3850, 16}, Case{120, 15400, 65}, Case{0, 7700, 27}}) {
    PangoFontDescription* font = font_("MS Gothic", nullptr, c.size, 8000, c.yres);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));
    // Pango counts absolute sizes in units of 1 / PANGO_SCALE pixel, so the expected pixels are
    // scaled up before comparing.
    EXPECT_EQ(pango_font_description_get_size(font), c.pixels * PANGO_SCALE);
    EXPECT_STREQ(pango_font_description_get_family(font), "IPAGothic,Noto Sans CJK JP,DejaVu Sans");
    // The description belongs to the caller, who has to free it with Pango's own function.
    pango_font_description_free(font);
  }
  EXPECT_NE(log().find("GetFontCharset EnumFontFamiliesEx()キャラクターセット"), std::string::npos);
}

}  // namespace
