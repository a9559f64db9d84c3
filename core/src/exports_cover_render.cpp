// The cover rendering exports of Quorrel.so (see zep/quorrel_cover_render.h):
// thin boundaries over cover_render. Each answers kQuorrelNotLoaded (NULL for
// GetFontCharset) when the library did not load in this process and catches
// everything; a render that throws failed for want of its buffer.
#include "cover_render.h"
#include "export_boundary.h"
#include "zep/quorrel.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelRenderCover(QUORREL_COVERBITMAP* pBitmap, const QUORREL_COVERENTRY* pCover,
                                       const QUORREL_COVERVALUES* values, int32_t res, int32_t paperwidth) {
  return q::at_export_boundary([&] { return q::RenderCover(pBitmap, pCover, values, res, paperwidth); },
                               q::kRenderBufferFailed);
}

QUORREL_API int32_t FreeRenderedCover(QUORREL_COVERBITMAP* pBitmap) {
  return q::at_export_boundary([&] { return q::FreeCover(pBitmap); });
}

QUORREL_API PangoFontDescription* GetFontCharset(const char* face, cairo_t* /*dc*/, int32_t size, int32_t /*xres*/,
                                                 int32_t yres) {
  PangoFontDescription* const none = nullptr;
  return q::at_export_boundary(
      [&] { return yres <= 0 ? none : q::CoverFont(face, size, yres).release(); }, none, none);
}
