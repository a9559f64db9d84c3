// The cover-sheet painter: draws a sheet's objects with Cairo, for the
// editor's page box (at its zoom and scroll, frames in their colours), for
// the editor's preview and the send program's cover page (through the image
// library, one to one, into a one-bit fax page). One drawing serves all of
// them, so a sheet looks the same on the screen and on the fax.
//
// Units. The sheet is in page pixels (8 per millimetre; a fax page pixel at
// 200 x 200 dpi). A view draws the page point (x, y) at device point
// (x * zoom - left, y * zoom - top). Nothing is antialiased: lines, shapes
// and glyphs cover whole device pixels.
//
// What is drawn, bottom up: the background picture (one picture pixel per
// page pixel), rectangles, ruled lines, image frames, text frames, each kind
// in page object order. Pictures are stretched to their frames sampling the
// nearest pixel. Line widths are page pixels for the solid styles (1 and 6;
// at least one device pixel) and one device pixel for the others. A text
// frame's font of s points is s x 96 / 72 page pixels high; its text is laid
// out at page scale (zep/page_render.h's TextBlock) and drawn scaled, so its
// lines break alike at every zoom and a frame shows the lines a sheet file
// stores for it.
//
// A one-bit page: a pixel is black when its intensity is below half
// ((299 R + 587 G + 114 B) / 1000 < 128, on white).
//
// Callers: Vessik's page box (zepvessik), Pixmont's ImgKqtToTiff; any
// thread, one context per thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/cover_sheet_file.h"
#include "zep/page_render.h"

typedef struct _cairo cairo_t;

namespace zep::coversheet {

// A picture as the painter draws it: premultiplied ARGB32 pixels, row after
// row (Cairo's and Qt's native layout).
struct CoverPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width x height
};

struct PageView {
  double zoom = 1;
  double left = 0;  // device offset of the page's left edge (the horizontal scroll)
  double top = 0;
  double x(double page_x) const { return page_x * zoom - left; }
  double y(double page_y) const { return page_y * zoom - top; }
};

// The colour (red, green, blue) a frame of the kind is filled with on the
// editor's page.
std::array<uint8_t, 3> frame_colour(FrameKind kind);

// A line's drawn width in device pixels at the zoom: its width rounded
// (halves to even), at least 1, for the solid styles; 1 for the others.
int32_t drawn_line_width(double width, int style, double zoom);

// ---- Objects ---------------------------------------------------------------

void paint_background(cairo_t* context, const CoverPicture& picture, const PageView& view);
void paint_rectangle(cairo_t* context, const Rectangle& rectangle, const PageView& view);
void paint_line(cairo_t* context, const RuledLine& line, const PageView& view);
// The frame's picture stretched to it (nothing when `picture` is null or
// empty); `border` draws the frame's one-pixel edge the editor shows.
void paint_image(cairo_t* context, const ImageFrame& frame, const CoverPicture* picture, const PageView& view,
                 bool border);

// A text frame's text laid out at page scale, made once and drawn at any
// view.
class FrameText {
 public:
  FrameText(std::string_view text, const FrameFont& font, double width);
  // The displayed lines (typed line ends and wraps at the frame's width).
  const std::vector<std::string>& lines() const { return block_.lines(); }
  // Whether a frame of `height` shows every line.
  bool fits(double height) const;
  // Draws the text into the frame's box; `fill` paints the box first.
  void paint(cairo_t* context, double left, double top, double width, double height, int alignment,
             const PageView& view, const std::optional<std::array<uint8_t, 3>>& fill) const;

 private:
  page::TextBlock block_;
};

// The pixel height of a frame font of `points` points (at least 1 and at
// most the height of the tallest page, so a hostile size draws nothing huge).
double font_pixel_height(double points);

// ---- Whole sheets -------------------------------------------------------------

// The decoded pixels that the pictures of one sheet may hold in all, each
// picture file counted once as decoded and each copy made for the size it is
// drawn at once: a picture past it is not drawn (its frame stays empty).
inline constexpr uint64_t kMaxSheetPicturePixels = uint64_t{1} << 27;

struct SheetPaint {
  // The text a text frame shows: a field's datum, the date, the comment...
  std::function<std::string(const TextFrame&)> text_of;
  // The decoded picture of an image frame or of the background, by its
  // stored path, for a box of width x height device pixels that it is
  // stretched over (0 x 0 for the background, drawn at its own size): a
  // picture no larger than the box draws the same; null when there is none
  // to draw.
  std::function<const CoverPicture*(std::string_view stored, int32_t width, int32_t height)> picture_of;
  PageView view;
  bool frame_colours = false;
};

// Draws the sheet in the order above onto the context (the caller has
// cleared it to white).
void paint_cover_sheet(cairo_t* context, const CoverSheet& sheet, const SheetPaint& paint);

// A page as one-bit rows, top row first, leftmost pixel in the top bit, 1 for
// black.
struct BilevelPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;
  std::size_t row_bytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  bool black(int32_t x, int32_t y) const {
    return (rows[row_bytes() * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
  }
};

// Whether a premultiplied ARGB32 pixel over white is below half intensity.
bool is_dark(uint32_t argb);
// The one-bit form of an ARGB32 image (stride in bytes).
BilevelPage threshold_page(const uint8_t* argb, int32_t width, int32_t height, int32_t stride);

// The sheet drawn one to one on a white page `width` x `height` and made one
// bit deep; nullopt when the page cannot be allocated.
std::optional<BilevelPage> render_bilevel_sheet(const CoverSheet& sheet, int32_t width, int32_t height,
                                                const SheetPaint& paint);

// The fax page of a sheet: 1728 pixels wide (2048 for B4) and the sheet's
// length long (at least 1).
int32_t sheet_page_width(const CoverSheet& sheet);
int32_t sheet_page_height(const CoverSheet& sheet);

}  // namespace zep::coversheet
