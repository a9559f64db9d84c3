// The cover rendering exports of Quorrel.so (see zep/quorrel_cover_render.h):
// thin boundaries over cover_render. Each answers kQuorrelNotLoaded (NULL for
// GetFontCharset) when the library did not load in this process and catches
// everything.
#include "cover_render.h"
#include "startup.h"
#include "zep/quorrel.h"

namespace q = zep::quorrel;

QUORREL_API int32_t QuorrelRenderCover(QUORREL_COVERBITMAP* pBitmap, const QUORREL_COVERENTRY* pCover,
                                       const QUORREL_COVERVALUES* values, int32_t res, int32_t paperwidth) {
  try {
    if (q::shared_block() == nullptr) return q::kQuorrelNotLoaded;
    return q::RenderCover(pBitmap, pCover, values, res, paperwidth);
  } catch (...) {
    return q::kRenderBufferFailed;
  }
}

QUORREL_API int32_t FreeRenderedCover(QUORREL_COVERBITMAP* pBitmap) {
  try {
    if (q::shared_block() == nullptr) return q::kQuorrelNotLoaded;
    return q::FreeCover(pBitmap);
  } catch (...) {
    return q::kQuorrelBadArgument;
  }
}

QUORREL_API PangoFontDescription* GetFontCharset(const char* face, cairo_t* /*dc*/, int32_t size, int32_t /*xres*/,
                                                 int32_t yres) {
  try {
    if (q::shared_block() == nullptr || yres <= 0) return nullptr;
    return q::CoverFont(face, size, yres).release();
  } catch (...) {
    return nullptr;
  }
}
