// Writes sample fax pages as PNG files for a person to look at: the same
// cover-like text (Latin, Japanese, tabs, a long word, more lines than fit)
// at several resolutions and faces, each with its text box outlined in the
// file name. Usage: render_test_pages <output folder>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "zep/page_render.h"

namespace {

// Draws one fixed text through the page renderer once per sample and saves each page as a PNG. For
// each sample, main derives the margins and font from its resolution, render_text_page returns a
// one-bit page, and write_png widens that to the 32-bit pixels Cairo can save. A path is printed
// only once its file is written, and the first failure ends the run with exit code 1.
struct Sample {
  const char* name;
  int width, height, xres, yres, size;
  const char* face;
};

// The DIB back into a Cairo image for the PNG writer.
bool write_png(const zep::page::DibPage& page, const std::string& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
  // The two row lengths are computed separately because the one-bit source and the 32-bit surface
  // each have their own row padding.
  const int stride = zep::page::dib_stride(page.width);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int out_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < page.height; ++y) {
    // The source rows are stored bottom-up: for a height of 1170, output row 0 reads stored row
    // 1169.
    const uint8_t* row = page.pixels.get() + static_cast<std::size_t>(page.height - 1 - y) * stride;
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y) * out_stride);
    // The leftmost pixel is the highest bit of its byte, so x = 10 tests 0x20 in byte 1. A set bit
    // becomes white.
    for (int x = 0; x < page.width; ++x) out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
  }
  // Cairo has to be told that the pixels were changed behind its back before it uses the surface
  // again.
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_test_pages <output folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::string text =
      "FAX COVER SHEET\r\n\r\nTo:\tSales department & partners\r\nFrom:\tHead office\r\n"
      "\xE4\xBB\xB6\xE5\x90\x8D: \xE8\xA6\x8B\xE7\xA9\x8D\xE6\x9B\xB8\xE9\x80\x81\xE4\xBB\x98\xE3\x81\xAE"
      "\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B\r\n"
      "A long paragraph wraps between words at the right margin of the text box, and a last line that "
      "does not fit wholly is left out. Supercalifragilisticexpialidocious-and-more-without-any-break.\r\n"
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE6\x96\x87"
      "\xE5\xAD\x97\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xA7\xE6\x8A\x98\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x95"
      "\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
      "\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE6\x96\x87\xE5\xAD\x97\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xA7";
  // The first three differ in vertical resolution, and their heights scale with it (1170 at 3850,
  // 2340 at 7700), so the page keeps its proportions.
  const Sample samples[] = {
      {"a4_fine_gothic", 1728, 2340, 8000, 7700, 120, "MS Gothic"},
      {"a4_normal_mincho", 1728, 1170, 8000, 3850, 120, "MS Mincho"},
      {"a4_superfine_sans", 1728, 4680, 8000, 15400, 120, "DejaVu Sans"},
      {"a4_200dpi_default", 1653, 2338, 7874, 7874, 0, ""},
  };
  for (const Sample& s : samples) {
    // Integer division drops the fraction: 8000 gives a margin of 240 pixels, 3850 gives 115.
    const int left = 30 * s.xres / 1000, top = 30 * s.yres / 1000;
    // A width of 1728 with a left margin of 240 ends the box at 1487, leaving 240 columns on the
    // right as well.
    const zep::page::TextBox box{left, top, s.width - left - 1, s.height - top - 1};
    // The font must stay alive through the render call, which gets only a raw pointer to it.
    zep::page::FontDescription font = zep::page::make_font(s.face, s.size, s.yres);
    auto page = zep::page::render_text_page(s.width, s.height, s.xres, s.yres,
                                            zep::page::PageText{.text = text, .font = font.get(), .box = box});
    const std::string file = (folder / (std::string(s.name) + ".png")).string();
    if (!page || !write_png(*page, file)) {
      std::fprintf(stderr, "render_test_pages: %s failed\n", s.name);
      return 1;
    }
    std::printf("%s\n", file.c_str());
  }
  return 0;
}
