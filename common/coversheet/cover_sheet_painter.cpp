// The cover-sheet painter (cover_sheet_painter.h).
//
// Device geometry is worked out from page geometry once per object and
// rounded to whole device pixels (halves to even) before it is drawn, so a
// box's edges and a line's ends land on the same pixels whichever object or
// frame the caller lays over them. A stroke of odd width runs along pixel
// centres.
#include "zep/cover_sheet_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zep::coversheet {

namespace {

// At 96 pixels to the inch and 72 points to the inch, 10 points come to 13.33 pixels.
constexpr double kPointsToPixels = 96.0 / 72.0;
constexpr double kDefaultPoints = 10;
// No page is longer; a frame font taller than it draws nothing more.
constexpr double kMaxFontPixels = 2848;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
struct ContextDestroy {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Rounding follows the current floating-point mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4. std::round would give 3 and 4.
double nearest(double value) { return std::nearbyint(value); }

struct DeviceBox {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The size is rounded on its own rather than taken from two rounded edges, so objects of equal
// size cover equally many pixels wherever they start: a width of 5 at zoom 0.5 is 2.5 and becomes
// 2. A negative size collapses to zero, which the callers test for.
DeviceBox device_box(double left, double top, double width, double height, const PageView& view) {
  const double x0 = nearest(view.x(left));
  const double y0 = nearest(view.y(top));
  return {x0, y0, x0 + std::max(0.0, nearest(width * view.zoom)), y0 + std::max(0.0, nearest(height * view.zoom))};
}

// Styles 2 to 5 are the broken ones of set_dashes. Only solid styles keep their own width in
// drawn_line_width.
bool is_solid(int style) { return style == 1 || style == 6; }

// Dash patterns of the broken styles, in device pixels.
void set_dashes(cairo_t* context, int style) {
  static constexpr double kDash[] = {18, 6};
  static constexpr double kDot[] = {3, 3};
  static constexpr double kDashDot[] = {9, 6, 3, 6};
  static constexpr double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case 2: cairo_set_dash(context, kDash, 2, 0); break;
    case 3: cairo_set_dash(context, kDot, 2, 0); break;
    case 4: cairo_set_dash(context, kDashDot, 4, 0); break;
    case 5: cairo_set_dash(context, kDashDotDot, 6, 0); break;
    // An empty pattern switches dashing off. The dash stays in the context between objects, so a
    // solid stroke after a broken one depends on this.
    default: cairo_set_dash(context, nullptr, 0, 0); break;
  }
}

// Without antialiasing, shape edges leave no grey pixels for threshold_page to decide on. Each
// painter calls this first, so the colour left by an earlier object does not carry over.
void prepare(cairo_t* context) {
  cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(context, 0, 0, 0);
}

// The surface borrows the picture's pixels without copying them, so the picture must outlive it;
// the const_cast holds because the surface is only ever read as a source. The size check
// multiplies as size_t so that the product does not overflow a 32-bit int.
Surface picture_surface(const CoverPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
    return nullptr;
  Surface surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data())), CAIRO_FORMAT_ARGB32,
      picture.width, picture.height, picture.width * 4));
  // Cairo reports failure through an error surface, not a null pointer, so the status has to be
  // asked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

// The picture stretched over the device box, each device pixel taking the
// picture pixel under its centre.
void stretch_picture(cairo_t* context, const CoverPicture& picture, const DeviceBox& box) {
  // A zero scale would put the context into an error state, and everything drawn afterwards would
  // be lost.
  if (box.width() <= 0 || box.height() <= 0) return;
  Surface surface = picture_surface(picture);
  if (!surface) return;
  cairo_save(context);
  cairo_rectangle(context, box.left, box.top, box.width(), box.height());
  cairo_clip(context);
  cairo_translate(context, box.left, box.top);
  // The clip above is set in device pixels, so it has to come before this scale. A picture 200
  // wide over a box of 50 gets a factor of 0.25.
  cairo_scale(context, box.width() / picture.width, box.height() / picture.height);
  cairo_set_source_surface(context, surface.get(), 0, 0);
  // The filter belongs to the pattern that cairo_set_source_surface has just made, so it can only
  // be set after that call.
  cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_NEAREST);
  cairo_paint(context);
  // This also brings back the earlier source, so the context does not keep a pattern on the
  // borrowed pixels.
  cairo_restore(context);
}

page::TextAlign align_of(int alignment) {
  switch (alignment) {
    case 1: return page::TextAlign::kCentre;
    case 2: return page::TextAlign::kRight;
    default: return page::TextAlign::kLeft;
  }
}

page::TextStyle style_of(const FrameFont& font) {
  return {font.bold, font.italic, font.underline, font.strikethrough};
}

// The character set the frame fonts stand for: the system's Japanese one.
constexpr int32_t kFrameCharset = 128;

}  // namespace

std::array<uint8_t, 3> frame_colour(FrameKind kind) {
  switch (kind) {
    case FrameKind::Recipient: return {0, 255, 0};
    case FrameKind::Sender: return {255, 255, 0};
    case FrameKind::Date: return {255, 0, 0};
    case FrameKind::FreeText: return {255, 255, 255};
    case FrameKind::Comment: return {255, 0, 255};
    case FrameKind::Subject: return {255, 128, 0};
  }
  return {255, 255, 255};
}

// Broken styles are always one pixel wide. A solid width of 3 at zoom 0.5 is 1.5 and becomes 2,
// while 1 at zoom 0.25 rounds to 0 and is raised to 1 so that the line stays visible. The negated
// test also sends NaN to 1, and the cap keeps the cast in range.
int32_t drawn_line_width(double width, int style, double zoom) {
  if (!is_solid(style)) return 1;
  const double scaled = nearest(width * zoom);
  if (!(scaled >= 1)) return 1;
  return static_cast<int32_t>(std::min(scaled, 32767.0));
}

// Zero, negative and NaN sizes take the default. Zoom is left out here because FrameText::paint
// scales the whole context.
double font_pixel_height(double points) {
  const double size = points > 0 ? points : kDefaultPoints;
  return std::clamp(size * kPointsToPixels, 1.0, kMaxFontPixels);
}

// The background starts at the page origin and takes its own pixel size as page units; it is not
// fitted to the paper.
void paint_background(cairo_t* context, const CoverPicture& picture, const PageView& view) {
  prepare(context);
  stretch_picture(context, picture, device_box(0, 0, picture.width, picture.height, view));
}

void paint_rectangle(cairo_t* context, const Rectangle& rectangle, const PageView& view) {
  const DeviceBox box = device_box(rectangle.left, rectangle.top, rectangle.width, rectangle.height, view);
  // Only a box empty both ways is dropped. With one side at zero, outline falls through to the
  // plain rectangle and the border still shows as a line.
  if (box.width() <= 0 && box.height() <= 0) return;
  prepare(context);
  const bool rounded = rectangle.shape == 4 || rectangle.shape == 5;
  const bool oval = rectangle.shape == 2 || rectangle.shape == 3;
  // The inset moves the path inwards by half the border width. A box 100 wide with a border of 2
  // gets a path 98 wide, whose stroke reaches exactly to the box edges.
  const auto outline = [&](double inset) {
    const double left = box.left + inset;
    const double top = box.top + inset;
    const double width = std::max(0.0, box.width() - 2 * inset);
    const double height = std::max(0.0, box.height() - 2 * inset);
    cairo_new_path(context);
    if (oval && width > 0 && height > 0) {
      // A unit circle is scaled into the ellipse. The path keeps its shape after the restore,
      // which must come before the stroke or the pen would be stretched as well.
      cairo_save(context);
      cairo_translate(context, left + width / 2, top + height / 2);
      cairo_scale(context, width / 2, height / 2);
      cairo_arc(context, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(context);
    } else if (rounded && width > 0 && height > 0) {
      // The radius is a sixth of the shorter side, so 60 by 120 gives 10. Cairo joins each arc to
      // the previous one with a straight line, which draws the sides; closing the path draws the
      // top.
      const double r = std::min(width, height) / 6;
      cairo_arc(context, left + width - r, top + r, r, -M_PI / 2, 0);
      cairo_arc(context, left + width - r, top + height - r, r, 0, M_PI / 2);
      cairo_arc(context, left + r, top + height - r, r, M_PI / 2, M_PI);
      cairo_arc(context, left + r, top + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(context);
    } else {
      cairo_rectangle(context, left, top, width, height);
    }
  };
  // Only fill style 0 fills, in the black set by prepare. It comes before the line style test so
  // that a shape without a border can still be filled.
  if (rectangle.fill_style == 0) {
    outline(0);
    cairo_fill(context);
  }
  if (rectangle.line_style == 0) return;
  const int32_t width = drawn_line_width(rectangle.line_width, rectangle.line_style, view.zoom);
  // The border lies inside the box, as the shape draws it.
  outline(width / 2.0);
  cairo_set_line_width(context, width);
  set_dashes(context, rectangle.line_style);
  cairo_stroke(context);
}

void paint_line(cairo_t* context, const RuledLine& line, const PageView& view) {
  if (line.style == 0) return;
  prepare(context);
  const int32_t width = drawn_line_width(line.width, line.style, view.zoom);
  // A width of 1 centred on 10.5 covers pixel 10 exactly; a width of 2 centred on 10 covers pixels
  // 9 and 10.
  const double shift = width % 2 == 1 ? 0.5 : 0;
  const double x1 = nearest(view.x(line.x1)) + shift;
  const double y1 = nearest(view.y(line.y1)) + shift;
  const double x2 = nearest(view.x(line.x2)) + shift;
  const double y2 = nearest(view.y(line.y2)) + shift;
  cairo_set_line_width(context, width);
  // A line whose ends round to the same pixel would vanish with butt caps; square caps turn it
  // into a dot as wide as the stroke.
  cairo_set_line_cap(context, x1 == x2 && y1 == y2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
  set_dashes(context, line.style);
  cairo_move_to(context, x1, y1);
  cairo_line_to(context, x2, y2);
  cairo_stroke(context);
  // The other painters do not set the cap, so it is put back for them.
  cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT);
}

void paint_image(cairo_t* context, const ImageFrame& frame, const CoverPicture* picture, const PageView& view,
                 bool border) {
  const DeviceBox box = device_box(frame.left, frame.top, frame.width, frame.height, view);
  prepare(context);
  if (picture != nullptr) stretch_picture(context, *picture, box);
  if (border && box.width() > 0 && box.height() > 0) {
    cairo_set_line_width(context, 1);
    set_dashes(context, 1);
    // For a box from 10 to 20 the path runs from 10.5 to 19.5, so the one-pixel stroke stays
    // inside the box.
    cairo_rectangle(context, box.left + 0.5, box.top + 0.5, box.width() - 1, box.height() - 1);
    cairo_stroke(context);
  }
}

// Layout is done once in page units, without the zoom, so lines break at the same places at
// whatever zoom they are painted.
FrameText::FrameText(std::string_view text, const FrameFont& font, double width)
    : block_(text, font.name, font_pixel_height(font.size), style_of(font), kFrameCharset, width) {}

// The height is in page units, like the width given to the constructor.
bool FrameText::fits(double height) const {
  return block_.shown_lines(height) == static_cast<int32_t>(block_.lines().size());
}

void FrameText::paint(cairo_t* context, double left, double top, double width, double height, int alignment,
                      const PageView& view, const std::optional<std::array<uint8_t, 3>>& fill) const {
  const DeviceBox box = device_box(left, top, width, height, view);
  if (box.width() <= 0 || box.height() <= 0) return;
  prepare(context);
  if (fill) {
    cairo_set_source_rgb(context, (*fill)[0] / 255.0, (*fill)[1] / 255.0, (*fill)[2] / 255.0);
    cairo_rectangle(context, box.left, box.top, box.width(), box.height());
    cairo_fill(context);
  }
  // The text's own box is the frame's at page scale; the clip is the
  // device box the frame covers.
  cairo_save(context);
  cairo_rectangle(context, box.left, box.top, box.width(), box.height());
  cairo_clip(context);
  cairo_translate(context, box.left, box.top);
  // Text is scaled by the exact zoom although the box was rounded, so the two can differ by a
  // fraction of a pixel, which the clip cuts off.
  cairo_scale(context, view.zoom, view.zoom);
  block_.draw(context, 0, 0, width, height, align_of(alignment));
  cairo_restore(context);
}

// Each kind gets its own pass, so text lies over images, images over lines, lines over rectangles
// and those over the background, whatever their order in the sheet. Within a kind, later objects
// cover earlier ones.
void paint_cover_sheet(cairo_t* context, const CoverSheet& sheet, const SheetPaint& paint) {
  const auto picture = [&](std::string_view stored, double width, double height) -> const CoverPicture* {
    // Larger sizes are capped first, because converting an out-of-range double to an integer is
    // undefined.
    constexpr double kMaxSide = std::numeric_limits<int32_t>::max();
    return paint.picture_of && !stored.empty()
               ? paint.picture_of(stored, static_cast<int32_t>(std::min(width, kMaxSide)),
                                  static_cast<int32_t>(std::min(height, kMaxSide)))
               : nullptr;
  };
  // The background is asked for with a size of 0 by 0, since paint_background draws it at the
  // picture's own size.
  if (const CoverPicture* background = picture(sheet.background, 0, 0))
    paint_background(context, *background, paint.view);
  for (const SheetObject& object : sheet.objects)
    if (const auto* r = std::get_if<Rectangle>(&object)) paint_rectangle(context, *r, paint.view);
  for (const SheetObject& object : sheet.objects)
    if (const auto* l = std::get_if<RuledLine>(&object)) paint_line(context, *l, paint.view);
  for (const SheetObject& object : sheet.objects)
    if (const auto* i = std::get_if<ImageFrame>(&object)) {
      // These are the same arguments paint_image uses, so the size asked for equals the size
      // drawn.
      const DeviceBox box = device_box(i->left, i->top, i->width, i->height, paint.view);
      paint_image(context, *i, picture(i->picture, box.width(), box.height()), paint.view, paint.frame_colours);
    }
  for (const SheetObject& object : sheet.objects) {
    const auto* f = std::get_if<TextFrame>(&object);
    if (f == nullptr) continue;
    // Without a text callback the frame is still painted, so its colour can appear with no text.
    const std::string text = paint.text_of ? paint.text_of(*f) : std::string();
    const FrameText laid_out(text, f->font, f->width);
    std::optional<std::array<uint8_t, 3>> fill;
    if (paint.frame_colours) fill = frame_colour(f->kind);
    laid_out.paint(context, f->left, f->top, f->width, f->height, f->alignment, paint.view, fill);
  }
}

// Cairo's channels are already multiplied by alpha, so adding 255 - alpha lays the pixel over
// white: a fully transparent one becomes 255 throughout and is not dark. The weights add up to
// 1000, so opaque grey 127 gives 127000 and is dark, while 128 gives 128000 and is not.
bool is_dark(uint32_t argb) {
  const uint32_t alpha = argb >> 24;
  const uint32_t white = 255 - alpha;
  const uint32_t r = ((argb >> 16) & 0xFF) + white;
  const uint32_t g = ((argb >> 8) & 0xFF) + white;
  const uint32_t b = (argb & 0xFF) + white;
  return 299 * r + 587 * g + 114 * b < 128 * 1000;
}

BilevelPage threshold_page(const uint8_t* argb, int32_t width, int32_t height, int32_t stride) {
  BilevelPage page;
  page.width = width;
  page.height = height;
  // The width must be set before this, as row_bytes depends on it. Starting from zero leaves light
  // pixels clear.
  page.rows.assign(page.row_bytes() * static_cast<std::size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb + static_cast<std::ptrdiff_t>(y) * stride);
    uint8_t* out = page.rows.data() + page.row_bytes() * static_cast<std::size_t>(y);
    // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1.
    for (int32_t x = 0; x < width; ++x)
      if (is_dark(row[x])) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return page;
}

std::optional<BilevelPage> render_bilevel_sheet(const CoverSheet& sheet, int32_t width, int32_t height,
                                                const SheetPaint& paint) {
  if (width <= 0 || height <= 0) return std::nullopt;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  {
    // The inner scope ends the context before the pixels are read.
    std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // A new surface is transparent; the page starts as opaque white.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    paint_cover_sheet(context.get(), sheet, paint);
  }
  // Cairo requires a flush before a surface's pixels are read directly.
  cairo_surface_flush(surface.get());
  return threshold_page(cairo_image_surface_get_data(surface.get()), width, height,
                        cairo_image_surface_get_stride(surface.get()));
}

int32_t sheet_page_width(const CoverSheet& sheet) {
  const Paper* paper = paper_of_digit(sheet.paper_digit);
  return paper != nullptr ? paper->width : kPapers[0].width;
}

int32_t sheet_page_height(const CoverSheet& sheet) {
  const Paper* paper = paper_of_digit(sheet.paper_digit);
  const int32_t full = paper != nullptr ? paper->length : kPapers[3].length;
  const double length = nearest(static_cast<double>(sheet.page_length));
  // Lengths that round below 1, and NaN, give one row; longer ones are capped at the paper's
  // length, which also keeps the cast in range.
  if (!(length >= 1)) return 1;
  return static_cast<int32_t>(std::min<double>(length, full));
}

}  // namespace zep::coversheet
