// The fax-page renderer: plain text drawn into a one-bit page with Cairo and
// Pango, shared by the fax core's cover rendering, the image-library stand-in
// and the cover editor's preview.
//
// A page is held twice while it is drawn: a Cairo A1 surface that the text is
// drawn on (its context is the page's drawing handle), and the finished
// Windows DIB that the callers pass on: rows bottom-up, each padded to 4
// bytes, the leftmost pixel in the high bit, 1 = white, described by a 52-byte
// header (BITMAPINFOHEADER and a two-entry palette, 0 black and 1 white).
//
// Text layout follows the system's edit-control drawing: plain text (no
// markup, "&" literal); CR LF, CR and LF end lines; words wrap at the box's
// right edge, ideographs between characters, and a word wider than the box
// breaks between characters; tabs stop every 8 average character widths;
// lines are ascent + descent + line gap apart; nothing is drawn outside the
// box, and a last line that does not fit wholly is not drawn at all. Glyphs
// are never antialiased. A font is the character height in pixels of the
// page's vertical resolution; the horizontal resolution scales every glyph
// by xres / yres, so a page with unequal resolutions keeps its proportions.
//
// Fonts: one table maps the system's gothic and mincho faces to the IPA and
// Noto CJK families, other faces go to fontconfig by name, and DejaVu is the
// last fallback. A character-set number is only a language hint for the
// fallback order (Japanese, Korean, Chinese ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace zep::page {

inline constexpr std::size_t kDibHeaderSize = 52;  // 40-byte header + 2 palette entries
inline constexpr int32_t kDefaultFontSize = 100;   // tenths of a point, for a size of 0 or less
// "Use the locale's language" for a character set below 0 (or unknown).
inline constexpr int32_t kLocaleCharset = -1;

// Bytes of one DIB row of `width` one-bit pixels.
int32_t dib_stride(int32_t width);

// The 52-byte header of a bottom-up one-bit DIB.
std::array<uint8_t, kDibHeaderSize> dib_header(int32_t width, int32_t height, int32_t xres_ppm, int32_t yres_ppm);

// Character height in pixels of `size_tenths` (tenths of a point) at
// `yres_ppm` pixels per metre: size * yres * 254 / 7,200,000, rounded half
// away from zero. A size of 0 or less counts as 10 points.
int32_t font_pixel_height(int32_t size_tenths, int32_t yres_ppm);

// The comma-separated family list that fontconfig is asked for a face name.
std::string font_families(std::string_view face);

// The language hint of a character-set number; empty for the locale's.
std::string charset_language(int32_t charset);

struct FontDescriptionFree {
  void operator()(PangoFontDescription* font) const;
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// A font of the face at the character height of size_tenths at yres_ppm.
// Empty only when Pango cannot make a description.
FontDescription make_font(std::string_view face, int32_t size_tenths, int32_t yres_ppm);

// A rectangle of the page, its edges included.
struct TextBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = -1;
  int32_t bottom = -1;
};

struct CairoDestroy {
  void operator()(cairo_t* context) const;
};
using CairoContext = std::unique_ptr<cairo_t, CairoDestroy>;

struct MallocFree {
  void operator()(void* block) const;
};

// One finished page. The buffers come from malloc, so a caller that hands
// them out as raw pointers frees them with free().
struct DibPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t xres_ppm = 0;
  int32_t yres_ppm = 0;
  std::unique_ptr<uint8_t[], MallocFree> pixels;  // height * dib_stride(width) bytes
  std::unique_ptr<uint8_t[], MallocFree> header;  // kDibHeaderSize bytes
  CairoContext context;                           // the A1 drawing the pixels came from
};

// What to draw: the text, its font, and where on which page.
struct PageText {
  std::string_view text;
  const PangoFontDescription* font = nullptr;  // nullptr: the default face at 10 points
  int32_t charset = kLocaleCharset;
  TextBox box;
};

// A white page of width x height at the resolutions (pixels per metre) with
// the text drawn on it. nullopt when a buffer cannot be made (then nothing
// is left allocated). The sizes must be positive.
std::optional<DibPage> render_text_page(int32_t width, int32_t height, int32_t xres_ppm, int32_t yres_ppm,
                                        const PageText& text);

// ---- Text boxes on a page of the caller's --------------------------------
//
// A text laid out once at its own scale (the page's pixels) and drawn as many
// times as wanted at any scale the drawing context carries: the lines break
// and the glyphs stand where the layout put them, so a page drawn at half
// size shows the same lines as the page drawn at full size. The layout rules
// are those above (lines, wrapping, tabs, line pitch, a last line that does
// not fit wholly is left out), with a face of its own weight and slant,
// underline, strikethrough and the alignment of each line in its box.

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

enum class TextAlign { kLeft, kCentre, kRight };

class TextBlock {
 public:
  // `pixel_height`: the character height in the page's pixels (at least 1
  // is used); `width`: the box's width in the same pixels.
  TextBlock(std::string_view text, std::string_view face, double pixel_height, const TextStyle& style,
            int32_t charset, double width);
  ~TextBlock();
  TextBlock(TextBlock&&) noexcept;
  TextBlock& operator=(TextBlock&&) noexcept;

  // The lines as they are shown: a typed line end starts a line and the
  // box's width wraps one; no line ends in a line end.
  const std::vector<std::string>& lines() const;
  int32_t line_pitch() const;
  // How many lines a box of `height` shows (the ones wholly inside).
  int32_t shown_lines(double height) const;
  // Draws the shown lines in black into the box (left, top, width, height)
  // of the context's user space, clipped to it.
  void draw(cairo_t* context, double left, double top, double width, double height, TextAlign align) const;

 private:
  struct Layout;
  std::unique_ptr<Layout> layout_;
};

}  // namespace zep::page
