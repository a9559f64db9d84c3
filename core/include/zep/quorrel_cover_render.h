// The cover rendering exports of Quorrel.so: a cover-sheet template filled
// with a job's values and drawn as one black-and-white page at the job's
// resolution and paper width, ready for the imaging host.
//
// QUORREL_COVERBITMAP never leaves the process, so it keeps the natural
// 64-bit layout: `bitmap` is the page's pixel buffer (a bottom-up one-bit
// DIB, rows padded to 4 bytes, 1 = white), `dc` the Cairo context it was
// drawn with, `header` the 52-byte bitmap header (BITMAPINFOHEADER and the
// palette 0 black, 1 white). All three belong to the record until
// FreeRenderedCover releases them.
#pragma once

#include <cstdint>

#include "zep/quorrel_date_text.h"
#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

struct QUORREL_COVERBITMAP {
  uint8_t* bitmap;   // height rows of ((width + 31) / 32) * 4 bytes
  cairo_t* dc;
  uint8_t* header;   // 52 bytes
  uint32_t unused;
  int32_t width;     // dots
  int32_t height;    // lines
  int32_t xres;      // pixels per metre
  int32_t yres;
};

// Renders the template's text, its placeholders filled from *values, inside
// the cover margins. The caller zeroes *pBitmap first. 0 rendered; -8 a NULL
// argument or a resolution or paper-width code outside the tables; -1 a
// buffer that cannot be made (nothing is left allocated).
QUORREL_API int32_t QuorrelRenderCover(QUORREL_COVERBITMAP* pBitmap, const QUORREL_COVERENTRY* pCover,
                                       const QUORREL_COVERVALUES* values, int32_t res, int32_t paperwidth);
// Releases the context, the pixels and the header and zeroes them. 0; -8 NULL.
QUORREL_API int32_t FreeRenderedCover(QUORREL_COVERBITMAP* pBitmap);
// The font of a face at `size` tenths of a point (0 or less: 10 points) for
// a page of yres pixels per metre; `dc` and xres are not needed to make it
// (the page scales every glyph by its own xres / yres). The caller frees it
// with pango_font_description_free. NULL when it cannot be made.
QUORREL_API PangoFontDescription* GetFontCharset(const char* face, cairo_t* dc, int32_t size, int32_t xres,
                                                 int32_t yres);
