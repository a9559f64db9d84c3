// The fax-page renderer over Cairo and Pango (page_render.h).
//
// Drawing happens on a Cairo A1 surface whose context is scaled by
// xres / yres horizontally, so layout runs in units of the vertical pixel
// and every glyph widens or narrows with the page's aspect. The finished
// surface is then turned into the DIB the callers pass on: rows flipped to
// bottom-up, bits reversed (Cairo keeps the leftmost pixel in the low bit on
// a little-endian machine) and inverted (Cairo's 1 is ink, the DIB's is white).
#include "zep/page_render.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zep/mul_div.h"

namespace zep::page {
namespace {

constexpr int32_t kTabAverageWidths = 8;

void put_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}


std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// True when `needle` occurs in `face` right after a "p" or a full-width "Ｐ"
// (the proportional variants of the system's faces).
bool proportional_before(std::string_view face, std::size_t at) {
  static constexpr std::string_view kFullWidthP = "\xEF\xBC\xB0";   // Ｐ
  static constexpr std::string_view kFullWidthLowerP = "\xEF\xBD\x90";  // ｐ
  if (at >= 1 && face[at - 1] == 'p') return true;
  if (at >= kFullWidthP.size()) {
    const std::string_view before = face.substr(at - kFullWidthP.size(), kFullWidthP.size());
    if (before == kFullWidthP || before == kFullWidthLowerP) return true;
  }
  return false;
}

// The faces the system's templates name, by a word of their names: the
// gothic (sans) and mincho (serif) faces, fixed or proportional.
struct FaceRule {
  std::string_view needle;
  const char* fixed;
  const char* proportional;
};
constexpr FaceRule kFaceRules[] = {
    {"gothic", "IPAGothic,Noto Sans CJK JP,DejaVu Sans", "IPAPGothic,Noto Sans CJK JP,DejaVu Sans"},
    {"\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAGothic,Noto Sans CJK JP,DejaVu Sans",
     "IPAPGothic,Noto Sans CJK JP,DejaVu Sans"},  // ゴシック
    {"mincho", "IPAMincho,Noto Serif CJK JP,DejaVu Serif", "IPAPMincho,Noto Serif CJK JP,DejaVu Serif"},
    {"\xE6\x98\x8E\xE6\x9C\x9D", "IPAMincho,Noto Serif CJK JP,DejaVu Serif",
     "IPAPMincho,Noto Serif CJK JP,DejaVu Serif"},  // 明朝
};
constexpr const char* kLastFamily = "DejaVu Sans";

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct TabsFree {
  void operator()(PangoTabArray* tabs) const { pango_tab_array_free(tabs); }
};
struct MetricsUnref {
  void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
};
struct OptionsDestroy {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

// The text as valid UTF-8 (a byte that starts no character becomes U+FFFD),
// so that Pango never refuses a template's text.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(made);
  g_free(made);
  return result;
}

// The text split at CR LF, CR and LF; a text ending in a line break has an
// empty last line, as an edit control shows it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The A1 surface's bits (top-down, leftmost pixel in the low bit, 1 = ink)
// as DIB rows (bottom-up, leftmost pixel in the high bit, 1 = white).
void surface_to_dib(cairo_surface_t* surface, uint8_t* dib, int32_t width, int32_t height) {
  static const std::array<uint8_t, 256> kReversedInverted = [] {
    std::array<uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
      uint8_t reversed = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (value & (1 << bit)) reversed |= static_cast<uint8_t>(0x80 >> bit);
      table[value] = static_cast<uint8_t>(~reversed);
    }
    return table;
  }();
  cairo_surface_flush(surface);
  const uint8_t* source = cairo_image_surface_get_data(surface);
  const int source_stride = cairo_image_surface_get_stride(surface);
  const int32_t stride = dib_stride(width);
  const int32_t used = std::min<int32_t>(stride, source_stride);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = source + static_cast<std::ptrdiff_t>(y) * source_stride;
    uint8_t* to = dib + static_cast<std::ptrdiff_t>(height - 1 - y) * stride;
    for (int32_t i = 0; i < used; ++i) to[i] = kReversedInverted[from[i]];
    std::memset(to + used, 0xFF, static_cast<std::size_t>(stride - used));
  }
}

// Lays the text out line by line inside the box; the context is already
// clipped to it. Pango lays out in unscaled units (its context is made before
// the scale), then the glyphs are drawn through the x_scale: a Pango context
// made under a non-uniform transform would place glyphs in device space and
// leave them unscaled.
void draw_lines(cairo_t* context, const PageText& request, double x_scale, int32_t yres_ppm) {
  const TextBox& box = request.box;
  const int32_t box_width = box.right - box.left + 1;
  const int32_t box_height = box.bottom - box.top + 1;
  if (box_width <= 0 || box_height <= 0 || request.text.empty()) return;

  std::unique_ptr<PangoContext, ObjectUnref> pango(pango_cairo_create_context(context));
  std::unique_ptr<cairo_font_options_t, OptionsDestroy> options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
  // Unhinted metrics keep advances proportional to the scale, so a word is
  // as wide on every page of the same horizontal resolution.
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango.get(), options.get());
  const std::string language = charset_language(request.charset);
  PangoLanguage* pango_language =
      language.empty() ? pango_language_get_default() : pango_language_from_string(language.c_str());
  pango_context_set_language(pango.get(), pango_language);

  FontDescription fallback;
  const PangoFontDescription* font = request.font;
  if (font == nullptr) {
    fallback = make_font({}, kDefaultFontSize, yres_ppm);
    font = fallback.get();
  }
  std::unique_ptr<PangoFontMetrics, MetricsUnref> metrics(
      pango_context_get_metrics(pango.get(), font, pango_language));
  const int ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics.get()));
  const int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics.get()));
  const int pitch = std::max(ascent + descent, PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics.get())));
  const int average = std::max(1, pango_font_metrics_get_approximate_char_width(metrics.get()));
  if (pitch <= 0) return;
  cairo_scale(context, x_scale, 1.0);

  std::unique_ptr<PangoLayout, ObjectUnref> layout(pango_layout_new(pango.get()));
  pango_layout_set_font_description(layout.get(), font);
  pango_layout_set_width(layout.get(), static_cast<int>(box_width / x_scale * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  std::unique_ptr<PangoTabArray, TabsFree> tabs(pango_tab_array_new(1, FALSE));
  pango_tab_array_set_tab(tabs.get(), 0, PANGO_TAB_LEFT, kTabAverageWidths * average);
  pango_layout_set_tabs(layout.get(), tabs.get());

  cairo_set_source_rgb(context, 0, 0, 0);
  int32_t line_top = box.top;
  const std::string text = valid_utf8(request.text);
  for (std::string_view paragraph : split_lines(text)) {
    pango_layout_set_text(layout.get(), paragraph.data(), static_cast<int>(paragraph.size()));
    const int count = pango_layout_get_line_count(layout.get());
    for (int i = 0; i < count; ++i) {
      // A line that would be cut at the box's bottom is left out, and so is
      // everything after it.
      if (line_top + pitch - 1 > box.bottom) return;
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
      cairo_move_to(context, box.left / x_scale, line_top + ascent);
      pango_cairo_show_layout_line(context, line);
      line_top += pitch;
    }
  }
}

}  // namespace

int32_t dib_stride(int32_t width) { return static_cast<int32_t>(((static_cast<int64_t>(width) + 31) / 32) * 4); }

std::array<uint8_t, kDibHeaderSize> dib_header(int32_t width, int32_t height, int32_t xres_ppm, int32_t yres_ppm) {
  std::array<uint8_t, kDibHeaderSize> header{};
  uint8_t* h = header.data();
  put_u32(h + 0, 40);  // header size
  put_u32(h + 4, static_cast<uint32_t>(width));
  put_u32(h + 8, static_cast<uint32_t>(height));  // positive: bottom-up
  put_u16(h + 12, 1);                              // planes
  put_u16(h + 14, 1);                              // bits per pixel
  // compression 0, image size 0, colour counts 0: left zero.
  put_u32(h + 24, static_cast<uint32_t>(xres_ppm));
  put_u32(h + 28, static_cast<uint32_t>(yres_ppm));
  // Palette: entry 0 black (0, 0, 0, 0), entry 1 white.
  h[44] = 0xFF;
  h[45] = 0xFF;
  h[46] = 0xFF;
  return header;
}

int32_t font_pixel_height(int32_t size_tenths, int32_t yres_ppm) {
  const int32_t size = size_tenths > 0 ? size_tenths : kDefaultFontSize;
  return zep::mul_div(size, yres_ppm * 254, 7200000);
}

std::string font_families(std::string_view face) {
  std::string name(face);
  // A comma would start another family in Pango's list.
  std::replace(name.begin(), name.end(), ',', ' ');
  const std::string lower = lower_ascii(name);
  for (const FaceRule& rule : kFaceRules) {
    const std::size_t at = lower.find(rule.needle);
    if (at == std::string::npos) continue;
    const bool proportional = proportional_before(lower, at) || lower.find("ui gothic") != std::string::npos;
    return proportional ? rule.proportional : rule.fixed;
  }
  if (name.find_first_not_of(' ') == std::string::npos) return kLastFamily;
  return name + "," + kLastFamily;
}

std::string charset_language(int32_t charset) {
  switch (charset) {
    case 0: return "en";
    case 128: return "ja";
    case 129: case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return {};
  }
}

void FontDescriptionFree::operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
void CairoDestroy::operator()(cairo_t* context) const { cairo_destroy(context); }
void MallocFree::operator()(void* block) const { std::free(block); }

FontDescription make_font(std::string_view face, int32_t size_tenths, int32_t yres_ppm) {
  FontDescription font(pango_font_description_new());
  if (!font) return font;
  const std::string families = font_families(face);
  pango_font_description_set_family(font.get(), families.c_str());
  pango_font_description_set_weight(font.get(), PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font.get(), PANGO_STYLE_NORMAL);
  const int32_t pixels = std::max(1, font_pixel_height(size_tenths, yres_ppm));
  pango_font_description_set_absolute_size(font.get(), static_cast<double>(pixels) * PANGO_SCALE);
  return font;
}

std::optional<DibPage> render_text_page(int32_t width, int32_t height, int32_t xres_ppm, int32_t yres_ppm,
                                        const PageText& text) {
  if (width <= 0 || height <= 0 || xres_ppm <= 0 || yres_ppm <= 0) return std::nullopt;
  DibPage page;
  page.width = width;
  page.height = height;
  page.xres_ppm = xres_ppm;
  page.yres_ppm = yres_ppm;

  const std::size_t pixel_bytes = static_cast<std::size_t>(dib_stride(width)) * static_cast<std::size_t>(height);
  page.header.reset(static_cast<uint8_t*>(std::calloc(1, kDibHeaderSize)));
  page.pixels.reset(static_cast<uint8_t*>(std::malloc(pixel_bytes)));
  if (!page.header || !page.pixels) return std::nullopt;
  const auto header = dib_header(width, height, xres_ppm, yres_ppm);
  std::memcpy(page.header.get(), header.data(), header.size());

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(CAIRO_FORMAT_A1, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  page.context.reset(cairo_create(surface.get()));
  if (cairo_status(page.context.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;

  cairo_t* context = page.context.get();
  cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
  const TextBox& box = text.box;
  cairo_save(context);
  cairo_rectangle(context, box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1);
  cairo_clip(context);
  const double x_scale = static_cast<double>(xres_ppm) / yres_ppm;
  draw_lines(context, text, x_scale, yres_ppm);
  cairo_restore(context);

  surface_to_dib(surface.get(), page.pixels.get(), width, height);
  return page;
}

// ---- TextBlock ----------------------------------------------------------------

namespace {

// The measuring context of this thread: glyph outlines without antialiasing,
// metrics and positions unhinted, so that a layout keeps its proportions at
// every scale it is drawn at.
PangoContext* measuring_context() {
  thread_local std::unique_ptr<PangoContext, ObjectUnref> context = [] {
    std::unique_ptr<PangoContext, ObjectUnref> made(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    std::unique_ptr<cairo_font_options_t, OptionsDestroy> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(made.get(), options.get());
    return made;
  }();
  return context.get();
}

struct AttrListUnref {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

}  // namespace

struct TextBlock::Layout {
  std::vector<std::unique_ptr<PangoLayout, ObjectUnref>> paragraphs;
  struct Line {
    std::size_t paragraph;
    int index;
  };
  std::vector<Line> places;
  std::vector<std::string> lines;
  int32_t ascent = 0;
  int32_t pitch = 1;
};

TextBlock::TextBlock(std::string_view text, std::string_view face, double pixel_height, const TextStyle& style,
                     int32_t charset, double width)
    : layout_(std::make_unique<Layout>()) {
  PangoContext* context = measuring_context();
  const std::string language = charset_language(charset);
  PangoLanguage* pango_language =
      language.empty() ? pango_language_get_default() : pango_language_from_string(language.c_str());
  pango_context_set_language(context, pango_language);

  FontDescription font(pango_font_description_new());
  const std::string families = font_families(face);
  pango_font_description_set_family(font.get(), families.c_str());
  pango_font_description_set_weight(font.get(), style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font.get(), style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(font.get(), std::max(1.0, pixel_height) * PANGO_SCALE);

  std::unique_ptr<PangoFontMetrics, MetricsUnref> metrics(
      pango_context_get_metrics(context, font.get(), pango_language));
  layout_->ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics.get()));
  const int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics.get()));
  layout_->pitch = std::max({1, layout_->ascent + descent,
                             PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics.get()))});
  const int average = std::max(1, pango_font_metrics_get_approximate_char_width(metrics.get()));

  std::unique_ptr<PangoTabArray, TabsFree> tabs(pango_tab_array_new(1, FALSE));
  pango_tab_array_set_tab(tabs.get(), 0, PANGO_TAB_LEFT, kTabAverageWidths * average);
  std::unique_ptr<PangoAttrList, AttrListUnref> attributes(pango_attr_list_new());
  if (style.underline) pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (style.strikethrough) pango_attr_list_insert(attributes.get(), pango_attr_strikethrough_new(TRUE));

  const std::string valid = valid_utf8(text);
  if (valid.empty()) return;
  for (std::string_view paragraph : split_lines(valid)) {
    std::unique_ptr<PangoLayout, ObjectUnref> layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_tabs(layout.get(), tabs.get());
    pango_layout_set_attributes(layout.get(), attributes.get());
    pango_layout_set_text(layout.get(), paragraph.data(), static_cast<int>(paragraph.size()));
    const std::size_t index = layout_->paragraphs.size();
    const int count = pango_layout_get_line_count(layout.get());
    for (int i = 0; i < count; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
      const auto start = static_cast<std::size_t>(line->start_index);
      const auto length = static_cast<std::size_t>(line->length);
      layout_->lines.emplace_back(paragraph.substr(std::min(start, paragraph.size()), length));
      layout_->places.push_back({index, i});
    }
    layout_->paragraphs.push_back(std::move(layout));
  }
}

TextBlock::~TextBlock() = default;
TextBlock::TextBlock(TextBlock&&) noexcept = default;
TextBlock& TextBlock::operator=(TextBlock&&) noexcept = default;

const std::vector<std::string>& TextBlock::lines() const { return layout_->lines; }
int32_t TextBlock::line_pitch() const { return layout_->pitch; }

int32_t TextBlock::shown_lines(double height) const {
  const auto fit = static_cast<int64_t>(std::floor(std::max(0.0, height) / layout_->pitch));
  return static_cast<int32_t>(std::min<int64_t>(fit, static_cast<int64_t>(layout_->lines.size())));
}

void TextBlock::draw(cairo_t* context, double left, double top, double width, double height,
                     TextAlign align) const {
  const int32_t shown = shown_lines(height);
  if (shown <= 0 || width <= 0) return;
  cairo_save(context);
  cairo_rectangle(context, left, top, width, height);
  cairo_clip(context);
  cairo_set_source_rgb(context, 0, 0, 0);
  for (int32_t i = 0; i < shown; ++i) {
    const Layout::Line& place = layout_->places[static_cast<std::size_t>(i)];
    PangoLayoutLine* line =
        pango_layout_get_line_readonly(layout_->paragraphs[place.paragraph].get(), place.index);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    const double line_width = static_cast<double>(logical.width) / PANGO_SCALE;
    double x = left;
    if (align == TextAlign::kCentre) x += (width - line_width) / 2;
    if (align == TextAlign::kRight) x += width - line_width;
    cairo_move_to(context, x, top + static_cast<double>(i) * layout_->pitch + layout_->ascent);
    pango_cairo_show_layout_line(context, line);
  }
  cairo_restore(context);
}

}  // namespace zep::page
