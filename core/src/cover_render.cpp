// Cover rendering (cover_render.h).
//
// Steps of a rendering: check the pointers; fill the template's text; look the
// resolution and then the paper-width code up (a code outside its table is
// logged and refused before anything is allocated); build the font; draw the
// text inside the margins on a white page; hand the pixels, the context and
// the header to the caller's record.
#include "cover_render.h"

#include <cstring>
#include <string>

#include "call_trace.h"
#include "date_time.h"
#include "startup.h"
#include "text_convert.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {
namespace {

struct ResolutionRow {
  int32_t code;
  Resolution resolution;
};
constexpr ResolutionRow kResolutions[] = {
    {0, {8000, 3850}},        {1, {8000, 3850}},        {2, {8000, 7700}},        {4, {8000, 15400}},
    {8, {12000, 3850}},       {16, {12000, 7700}},      {32, {12000, 11550}},     {64, {16000, 15400}},
    {128, {3937, 3937}},      {256, {7874, 7874}},      {512, {11811, 11811}},    {1024, {14173, 14173}},
    {2048, {15748, 15748}},   {4096, {23622, 23622}},   {8192, {7874, 3937}},     {16384, {7874, 15748}},
    {32768, {11811, 3937}},   {65536, {11811, 7874}},   {131072, {47244, 47244}}, {262144, {11811, 23622}},
    {524288, {15748, 31496}}, {1048576, {23622, 47244}},
};
constexpr int32_t kFirstInchCode = 128;

// Paper sizes: dots at 8 dots per millimetre for the millimetre family,
// millimetres for the inch family.
struct PaperRow {
  int32_t code;
  int32_t fax_width, fax_height;
  int32_t mm_width, mm_height;
};
constexpr PaperRow kPapers[] = {
    {0, 1728, 2432, 210, 297},   // A4
    {8, 1728, 2432, 210, 297},   // A4
    {16, 2048, 2912, 257, 364},  // B4
    {32, 2432, 3456, 297, 420},  // A3
};

// The system fixed font's character set stands for "the locale's language".
constexpr int32_t kFixedFontCharset = 1;

}  // namespace

std::optional<Resolution> resolution_of(int32_t code) {
  for (const ResolutionRow& row : kResolutions)
    if (row.code == code) return row.resolution;
  return std::nullopt;
}

std::optional<PageSize> page_size_of(int32_t paper_code, int32_t resolution_code, const Resolution& r) {
  for (const PaperRow& row : kPapers) {
    if (row.code != paper_code) continue;
    if (resolution_code < kFirstInchCode)
      return PageSize{static_cast<int32_t>(int64_t{row.fax_width} * r.xres / 8000),
                      static_cast<int32_t>(int64_t{row.fax_height} * r.yres / 8000)};
    return PageSize{static_cast<int32_t>(int64_t{row.mm_width} * r.xres / 1000),
                    static_cast<int32_t>(int64_t{row.mm_height} * r.yres / 1000)};
  }
  return std::nullopt;
}

page::TextBox cover_text_box(const PageSize& page, const Resolution& r, const CoverMargins& m) {
  return page::TextBox{
      .left = static_cast<int32_t>(int64_t{m.left} * r.xres / 1000),
      .top = static_cast<int32_t>(int64_t{m.top} * r.yres / 1000),
      .right = static_cast<int32_t>(page.width - int64_t{m.right} * r.xres / 1000 - 1),
      .bottom = static_cast<int32_t>(page.height - int64_t{m.bottom} * r.yres / 1000 - 1),
  };
}

page::FontDescription CoverFont(const char* face, int32_t size, int32_t yres) {
  const CallTrace trace("GetFontCharset");
  const QUORREL_SHAREMEM* block = shared_block();
  int32_t charset = block != nullptr ? block->settings.default_charset : 0;
  if (charset < 0) {
    charset = kFixedFontCharset;
    trace.note("SYSTEM_FIXED_FONTキャラクターセット", 0, TraceValue::number(charset));
  }
  trace.note("EnumFontFamiliesEx()キャラクターセット", 0, TraceValue::number(charset));
  return page::make_font(face != nullptr ? std::string_view(face, ::strnlen(face, 128)) : std::string_view(),
                         size, yres);
}

int32_t RenderCover(QUORREL_COVERBITMAP* out, const QUORREL_COVERENTRY* cover, const QUORREL_COVERVALUES* values,
                    int32_t res, int32_t paperwidth) {
  if (out == nullptr || cover == nullptr || values == nullptr) return kQuorrelBadArgument;
  const QUORREL_SHAREMEM* block = shared_block();
  const QUORREL_SETTINGS& settings = block->settings;

  std::string text(text::read_field(cover->text));
  ConvertText(text, text::read_field(cover->date_format), text::read_field(cover->time_format), *values,
              date_names_of(settings));

  const CallTrace trace("QuorrelRenderCover");
  const std::optional<Resolution> resolution = resolution_of(res);
  if (!resolution) {
    trace.note("パラメータエラー(解像度)", 0, TraceValue::number(res));
    return kQuorrelBadArgument;
  }
  const std::optional<PageSize> page = page_size_of(paperwidth, res, *resolution);
  if (!page) {
    trace.note("パラメータエラー(用紙幅)", 0, TraceValue::number(paperwidth));
    return kQuorrelBadArgument;
  }

  const std::string face(text::read_field(cover->font_face));
  const page::FontDescription font = CoverFont(face.c_str(), cover->font_size, resolution->yres);
  const CoverMargins margins{settings.cover_margin_top, settings.cover_margin_bottom, settings.cover_margin_left,
                             settings.cover_margin_right};
  const int32_t charset = settings.default_charset < 0 ? page::kLocaleCharset : settings.default_charset;
  std::optional<page::DibPage> rendered = page::render_text_page(
      page->width, page->height, resolution->xres, resolution->yres,
      page::PageText{.text = text, .font = font.get(), .charset = charset,
                     .box = cover_text_box(*page, *resolution, margins)});
  if (!rendered) return kRenderBufferFailed;

  out->bitmap = rendered->pixels.release();
  out->dc = rendered->context.release();
  out->header = rendered->header.release();
  out->unused = 0;
  out->width = rendered->width;
  out->height = rendered->height;
  out->xres = rendered->xres_ppm;
  out->yres = rendered->yres_ppm;
  return kQuorrelOk;
}

int32_t FreeCover(QUORREL_COVERBITMAP* bitmap) {
  if (bitmap == nullptr) return kQuorrelBadArgument;
  // The context first, then the pixels, then the header, each taken back into
  // the owner it came from.
  page::CairoContext(bitmap->dc).reset();
  std::unique_ptr<uint8_t[], page::MallocFree>(bitmap->bitmap).reset();
  std::unique_ptr<uint8_t[], page::MallocFree>(bitmap->header).reset();
  bitmap->dc = nullptr;
  bitmap->bitmap = nullptr;
  bitmap->header = nullptr;
  return kQuorrelOk;
}

}  // namespace zep::quorrel
