// Cover rendering of the fax core: the resolution and paper-width tables, the
// page size and text box of a cover, and the rendering itself over the shared
// page renderer (zep/page_render.h). Called by exports_cover_render.cpp; the
// send scheduler reaches it through QuorrelRenderCover.
#pragma once

#include <cstdint>
#include <optional>

#include "zep/page_render.h"
#include "zep/quorrel_cover_render.h"

namespace zep::quorrel {

inline constexpr int32_t kRenderBufferFailed = -1;

// Pixels per metre of a resolution code; nullopt for a code outside the table.
struct Resolution {
  int32_t xres;
  int32_t yres;
};
std::optional<Resolution> resolution_of(int32_t code);

struct PageSize {
  int32_t width;
  int32_t height;
};
// The page of a paper-width code at a resolution code's family; nullopt for
// a paper code outside the table.
std::optional<PageSize> page_size_of(int32_t paper_code, int32_t resolution_code, const Resolution& resolution);

struct CoverMargins {
  int32_t top, bottom, left, right;  // millimetres
};
page::TextBox cover_text_box(const PageSize& page, const Resolution& resolution, const CoverMargins& margins);

// The whole export: checks, the filled text, the page. Results as the export's.
int32_t RenderCover(QUORREL_COVERBITMAP* out, const QUORREL_COVERENTRY* cover, const QUORREL_COVERVALUES* values,
                    int32_t res, int32_t paperwidth);
int32_t FreeCover(QUORREL_COVERBITMAP* bitmap);
// The font of a face, with its two log lines.
page::FontDescription CoverFont(const char* face, int32_t size, int32_t yres);

}  // namespace zep::quorrel
