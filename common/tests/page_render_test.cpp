// The fax-page renderer: the DIB header byte for byte, font heights, the
// face table, and the layout rules seen in the pixels: a white page for no
// text, no ink outside the box, a last line that does not fit wholly left
// out, line ends (CR LF, CR, LF), word and ideograph wrapping, tab stops,
// and glyph widths that follow the horizontal resolution alone. Then the
// text blocks laid out once and drawn at any scale, the cover-sheet painter's
// lines, shapes, pictures and frames in pixels, and the person record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include <memory>
#include <tuple>

#include "zep/cover_sheet_painter.h"
#include "zep/cover_sheet_person.h"
#include "zep/page_render.h"

namespace {

namespace page = zep::page;

// Ink of a rendered DIB in top-down coordinates.
class Ink {
 public:
  explicit Ink(const page::DibPage& p) : page_(p), stride_(page::dib_stride(p.width)) {}
  bool at(int x, int y) const {
    const uint8_t* row = page_.pixels.get() + static_cast<std::size_t>(page_.height - 1 - y) * stride_;
    return (row[x / 8] & (0x80 >> (x % 8))) == 0;
  }
  bool row_has_ink(int y) const {
    for (int x = 0; x < page_.width; ++x)
      if (at(x, y)) return true;
    return false;
  }
  // Runs of rows with ink: [first, last] per text line.
  std::vector<std::pair<int, int>> bands() const {
    std::vector<std::pair<int, int>> result;
    for (int y = 0; y < page_.height; ++y) {
      if (!row_has_ink(y)) continue;
      if (!result.empty() && result.back().second == y - 1)
        result.back().second = y;
      else
        result.emplace_back(y, y);
    }
    return result;
  }
  // Leftmost and rightmost inked column, or {-1, -1}.
  std::pair<int, int> columns() const {
    int left = -1, right = -1;
    for (int y = 0; y < page_.height; ++y)
      for (int x = 0; x < page_.width; ++x)
        if (at(x, y)) {
          if (left < 0 || x < left) left = x;
          right = std::max(right, x);
        }
    return {left, right};
  }
  bool any_outside(const page::TextBox& box) const {
    for (int y = 0; y < page_.height; ++y)
      for (int x = 0; x < page_.width; ++x)
        if (at(x, y) && (x < box.left || x > box.right || y < box.top || y > box.bottom)) return true;
    return false;
  }

 private:
  const page::DibPage& page_;
  int stride_;
};

struct Page {
  int width = 400;
  int height = 300;
  int xres = 8000;
  int yres = 7700;
  int size = 120;
  std::string face = "DejaVu Sans";
  page::TextBox box{20, 20, 379, 279};
};

page::DibPage render(const Page& p, const std::string& text) {
  page::FontDescription font = page::make_font(p.face, p.size, p.yres);
  std::optional<page::DibPage> rendered = page::render_text_page(
      p.width, p.height, p.xres, p.yres, page::PageText{.text = text, .font = font.get(), .box = p.box});
  EXPECT_TRUE(rendered.has_value());
  return std::move(*rendered);
}

TEST(PageRender, HeaderIsTheBottomUpOneBitDibHeaderWithItsPalette) {
  const auto header = page::dib_header(1728, 1170, 8000, 3850);
  const uint8_t expected[52] = {
      40, 0, 0, 0,  0xC0, 0x06, 0, 0,  0x92, 0x04, 0, 0,  1, 0,  1, 0,   // size, width, height, planes, bits
      0, 0, 0, 0,   0, 0, 0, 0,                                         // no compression, image size 0
      0x40, 0x1F, 0, 0,  0x0A, 0x0F, 0, 0,                              // 8000, 3850 pixels per metre
      0, 0, 0, 0,   0, 0, 0, 0,                                         // colour counts 0
      0, 0, 0, 0,   0xFF, 0xFF, 0xFF, 0};                               // black, white
  EXPECT_EQ(std::memcmp(header.data(), expected, sizeof expected), 0);
  EXPECT_EQ(page::dib_stride(1728), 216);
  EXPECT_EQ(page::dib_stride(1), 4);
  EXPECT_EQ(page::dib_stride(33), 8);
}

TEST(PageRender, FontHeightIsPointsAtTheVerticalResolution) {
  struct Case {
    int size, yres, pixels;
  };
  for (const Case& c : {Case{120, 3850, 16}, Case{120, 15400, 65}, Case{100, 7700, 27}, Case{0, 7700, 27},
                        Case{-40, 7700, 27}, Case{120, 7874, 33}}) {
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.yres));
    EXPECT_EQ(page::font_pixel_height(c.size, c.yres), c.pixels);
  }
}

TEST(PageRender, FaceTableMapsGothicAndMinchoAndFallsBackToDejaVu) {
  struct Case {
    const char* face;
    const char* families;
  };
  const Case cases[] = {
      {"MS Gothic", "IPAGothic,Noto Sans CJK JP,DejaVu Sans"},
      {"MS PGothic", "IPAPGothic,Noto Sans CJK JP,DejaVu Sans"},
      {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ Ｐゴシック
       "IPAPGothic,Noto Sans CJK JP,DejaVu Sans"},
      {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "IPAMincho,Noto Serif CJK JP,DejaVu Serif"},  // ＭＳ 明朝
      {"MS Mincho", "IPAMincho,Noto Serif CJK JP,DejaVu Serif"},
      {"Liberation Serif", "Liberation Serif,DejaVu Sans"},
      {"A,B", "A B,DejaVu Sans"},
      {"", "DejaVu Sans"},
  };
  for (const Case& c : cases) EXPECT_EQ(page::font_families(c.face), c.families) << c.face;
}

TEST(PageRender, EmptyTextLeavesEveryByteWhite) {
  const page::DibPage p = render(Page{.width = 37}, "");
  const std::size_t bytes = static_cast<std::size_t>(page::dib_stride(37)) * 300;
  EXPECT_TRUE(std::all_of(p.pixels.get(), p.pixels.get() + bytes, [](uint8_t b) { return b == 0xFF; }));
}

TEST(PageRender, NothingIsDrawnOutsideTheBox) {
  // Long words, ideographs and more lines than fit, at unequal resolutions.
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "Wwwwwwwwwwwwwwwwwwwwwwwwwwwwww \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC g|j\r\n";
  for (const Page& p : {Page{}, Page{.xres = 16000, .yres = 3850}, Page{.box = {33, 41, 250, 160}}}) {
    const page::DibPage rendered = render(p, text);
    const Ink ink(rendered);
    EXPECT_FALSE(ink.any_outside(p.box));
    EXPECT_FALSE(ink.bands().empty());
  }
}

TEST(PageRender, ALastLineThatDoesNotFitWhollyIsLeftOut) {
  Page p;
  const std::string text = "HHH\nHHH\nHHH\nHHH";
  const auto full = Ink(render(p, text)).bands();
  ASSERT_EQ(full.size(), 4u);
  const int pitch = full[1].first - full[0].first;
  ASSERT_GT(pitch, 0);
  EXPECT_EQ(full[2].first - full[1].first, pitch);
  // Room for exactly three lines, then one row less.
  p.box.bottom = p.box.top + 3 * pitch - 1;
  EXPECT_EQ(Ink(render(p, text)).bands(), std::vector(full.begin(), full.begin() + 3));
  p.box.bottom -= 1;
  EXPECT_EQ(Ink(render(p, text)).bands(), std::vector(full.begin(), full.begin() + 2));
}

TEST(PageRender, LineEndsAndWrapping) {
  const Page p;
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> lines;  // line numbers (from 0) that carry ink
  };
  const Case cases[] = {
      {"CR LF, CR, LF", "A\r\nB\rC\nD", {0, 1, 2, 3}},
      {"blank line kept", "A\r\n\r\nB", {0, 2}},
  };
  const auto pitch_bands = Ink(render(p, "H\nH")).bands();
  const int pitch = pitch_bands[1].first - pitch_bands[0].first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bands = Ink(render(p, c.text)).bands();
    std::vector<int> lines;
    for (const auto& band : bands) {
      const int line = (band.second - p.box.top) / pitch;
      if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
  }
  // Words wrap between words: every line starts at the box's left edge with
  // a whole word.
  const auto words = Ink(render(p, "alpha beta gamma delta epsilon zeta eta theta iota kappa")).bands();
  EXPECT_GE(words.size(), 2u);
  // A run of ideographs without blanks breaks between characters.
  std::string ideographs;
  for (int i = 0; i < 40; ++i) ideographs += "\xE6\xBC\xA2";  // 漢
  const page::DibPage rendered = render(p, ideographs);
  const Ink ink(rendered);
  const auto bands = ink.bands();
  EXPECT_GE(bands.size(), 2u);
  EXPECT_FALSE(ink.any_outside(p.box));
}

TEST(PageRender, TabsStopAtEqualIntervals) {
  const Page p;
  // The right edge of the X, wherever the text before it starts.
  const int plain = Ink(render(p, "X")).columns().second;
  const int one = Ink(render(p, "\tX")).columns().second;
  const int two = Ink(render(p, "\t\tX")).columns().second;
  const int mid = Ink(render(p, "ab\tX")).columns().second;
  EXPECT_GT(one - plain, 20);
  EXPECT_NEAR(two - one, one - plain, 1);
  EXPECT_EQ(mid, one);  // text before the stop does not move it
}

TEST(PageRender, GlyphWidthFollowsTheHorizontalResolution) {
  auto width_at = [](int xres, int yres) {
    Page p{.width = 1600, .height = 1600, .xres = xres, .yres = yres, .box = {0, 0, 1599, 1599}};
    const auto [left, right] = Ink(render(p, "MWMWMWMW")).columns();
    return right - left + 1;
  };
  const int fine = width_at(8000, 3850);
  const int superfine = width_at(8000, 15400);
  const int wide = width_at(16000, 15400);
  EXPECT_NEAR(fine, superfine, superfine * 0.06);
  EXPECT_NEAR(wide, 2 * superfine, superfine * 0.12);
}

}  // namespace

// ---- Text blocks and the cover-sheet painter --------------------------------------------

namespace cover {

namespace cs = zep::coversheet;

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// A white ARGB canvas that the painter draws on, read back one bit deep.
class Canvas {
 public:
  Canvas(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), context_(cairo_create(surface_.get())) {
    cairo_set_source_rgb(context_.get(), 1, 1, 1);
    cairo_paint(context_.get());
  }
  cairo_t* context() { return context_.get(); }
  cs::BilevelPage bits() {
    cairo_surface_flush(surface_.get());
    return cs::threshold_page(cairo_image_surface_get_data(surface_.get()), cairo_image_surface_get_width(surface_.get()),
                              cairo_image_surface_get_height(surface_.get()),
                              cairo_image_surface_get_stride(surface_.get()));
  }
  uint32_t pixel(int x, int y) {
    cairo_surface_flush(surface_.get());
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_.get()) +
                                                        y * cairo_image_surface_get_stride(surface_.get()));
    return row[x];
  }

 private:
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
  std::unique_ptr<cairo_t, ContextFree> context_;
};

int black_rows_at(const cs::BilevelPage& page, int x) {
  int rows = 0;
  for (int y = 0; y < page.height; ++y) rows += page.black(x, y);
  return rows;
}

TEST(CoverSheetPainter, TextBlocksBreakAtTheirOwnScale) {
  const page::TextBlock block("alpha beta gamma delta epsilon zeta eta theta\nsecond\r\nthird\r", "DejaVu Sans", 20, {},
                              page::kLocaleCharset, 150);
  const std::vector<std::string>& lines = block.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 3], "second");
  EXPECT_EQ(lines[lines.size() - 2], "third");
  EXPECT_EQ(lines.back(), "");
  for (std::size_t i = 0; i + 4 < lines.size(); ++i) EXPECT_FALSE(lines[i].empty());
  EXPECT_EQ(block.shown_lines(block.line_pitch() * 2 - 1), 1);
  EXPECT_EQ(block.shown_lines(1000), static_cast<int32_t>(lines.size()));
  EXPECT_TRUE(page::TextBlock("", "DejaVu Sans", 20, {}, page::kLocaleCharset, 150).lines().empty());
  // Drawn at half the size, the ink stays inside half the box.
  Canvas canvas(200, 200);
  cairo_scale(canvas.context(), 0.5, 0.5);
  block.draw(canvas.context(), 0, 0, 150, 200, page::TextAlign::kLeft);
  const cs::BilevelPage bits = canvas.bits();
  int ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      ink += bits.black(x, y);
      if (bits.black(x, y)) {
        EXPECT_TRUE(x < 75 && y < 100) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 50);
}

TEST(CoverSheetPainter, LineWidthsByStyleAndZoom) {
  EXPECT_EQ(cs::drawn_line_width(8, 1, 1), 8);
  EXPECT_EQ(cs::drawn_line_width(8, 1, 0.5), 4);
  EXPECT_EQ(cs::drawn_line_width(3, 1, 0.5), 2);  // 1.5 to even
  EXPECT_EQ(cs::drawn_line_width(1, 1, 0.25), 1);
  EXPECT_EQ(cs::drawn_line_width(8, 6, 1), 8);
  EXPECT_EQ(cs::drawn_line_width(8, 2, 1), 1);
  // A solid horizontal line of 8 page pixels covers 8 rows at 1:1, 4 at 1/2;
  // a dashed one covers one row.
  for (const auto& [width, style, zoom, rows] :
       std::vector<std::tuple<float, int, double, int>>{{8, 1, 1, 8}, {8, 1, 0.5, 4}, {8, 2, 1, 1}}) {
    Canvas canvas(100, 40);
    cs::paint_line(canvas.context(), {10, 20, 190, 20, width, style}, {zoom, 0, 0});
    EXPECT_EQ(black_rows_at(canvas.bits(), 12), rows) << width << " " << style << " " << zoom;
  }
  // The transparent style draws nothing.
  Canvas none(100, 40);
  cs::paint_line(none.context(), {10, 20, 90, 20, 8, 0}, {});
  EXPECT_EQ(black_rows_at(none.bits(), 50), 0);
}

TEST(CoverSheetPainter, RectanglesPicturesAndFrames) {
  Canvas canvas(200, 100);
  // A filled rectangle, scrolled by (10, 5) at 1:1.
  cs::paint_rectangle(canvas.context(), {25, 30, 20, 40, 0, 1, 1, 0}, {1, 10, 5});
  cs::BilevelPage bits = canvas.bits();
  EXPECT_TRUE(bits.black(20, 20));
  EXPECT_TRUE(bits.black(59, 39));
  EXPECT_FALSE(bits.black(60, 20));
  EXPECT_FALSE(bits.black(19, 20));
  // A picture stretched by nearest pixel: its left half black, right half white.
  cs::CoverPicture picture{2, 1, {0xFF000000u, 0xFFFFFFFFu}};
  cs::paint_image(canvas.context(), {60, 100, 80, 20, "x"}, &picture, {}, false);
  bits = canvas.bits();
  EXPECT_TRUE(bits.black(100, 70));
  EXPECT_TRUE(bits.black(139, 79));
  EXPECT_FALSE(bits.black(140, 70));
  // A frame filled with its colour on the editor's page.
  Canvas frames(100, 100);
  const cs::FrameText text("", {"DejaVu Sans", 10, false, false, false, false}, 50);
  text.paint(frames.context(), 10, 10, 50, 20, 0, {}, cs::frame_colour(cs::FrameKind::Recipient));
  EXPECT_EQ(frames.pixel(30, 20), 0xFF00FF00u);
  EXPECT_EQ(frames.pixel(70, 20), 0xFFFFFFFFu);
  // Half intensity decides a one-bit pixel.
  EXPECT_TRUE(cs::is_dark(0xFF7F7F7Fu));
  EXPECT_FALSE(cs::is_dark(0xFF808080u));
  EXPECT_FALSE(cs::is_dark(0x00000000u));  // nothing drawn: the white page
}

TEST(CoverSheetPainter, FaxPageSize) {
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;
  sheet.page_length = 2000;
  EXPECT_EQ(cs::sheet_page_width(sheet), 2048);
  EXPECT_EQ(cs::sheet_page_height(sheet), 2000);
  sheet.page_length = 32767;  // a hostile length stops at the paper's
  EXPECT_EQ(cs::sheet_page_height(sheet), 2780);
  sheet.page_length = 0;
  EXPECT_EQ(cs::sheet_page_height(sheet), 1);
  EXPECT_EQ(cs::font_pixel_height(15), 20);
  EXPECT_DOUBLE_EQ(cs::font_pixel_height(0), 10 * 96.0 / 72);
  EXPECT_EQ(cs::font_pixel_height(32767), 2848);
}

TEST(CoverSheetPerson, RecordFieldsAndTheFramesThatShowThem) {
  std::array<std::string, cs::kPersonFields> texts;
  texts[0] = "名前" + std::string(40, 'x');  // cut between characters at 32 bytes
  texts[6] = "+44 1";
  texts[11] = "Ms";
  const cs::CoverSheetPersonRecord record = cs::make_person_record(texts);
  EXPECT_EQ(cs::person_field(record, cs::PersonField::kName), "名前" + std::string(26, 'x'));
  EXPECT_EQ(cs::person_field(record, cs::PersonField::kExternalPhone), "+44 1");
  EXPECT_EQ(cs::person_field(record, cs::PersonField::kCompany), "");
  EXPECT_EQ(record.country_number[0], ' ');
  // Recipient field 5 and sender field 5 are the outside telephone; the
  // faxes stand the other way round in the two menus.
  EXPECT_EQ(cs::recipient_field_datum(5), cs::PersonField::kExternalPhone);
  EXPECT_EQ(cs::recipient_field_datum(7), cs::PersonField::kInternalFax);
  EXPECT_EQ(cs::sender_field_datum(7), cs::PersonField::kExternalFax);
  EXPECT_EQ(cs::recipient_field_datum(11), cs::PersonField::kHonorific);
}

}  // namespace cover
