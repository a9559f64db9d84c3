// Page operations on Leptonica images (1, 8 or 32 bits), shared by the
// imaging control and the image library. Each returns a new image, or
// nullptr when memory runs out or the arguments are out of range; the
// source is left as it is.
#pragma once

#include "zep/faxtiff/page_reader.h"

namespace zep::faxtiff {

// Scaled to exactly width x height, depth kept; `smooth` interpolates (a
// one-bit page through grey and back), else pixels are sampled.
PixHandle scale_to(PIX* pix, l_int32 width, l_int32 height, bool smooth);

// Turned by a multiple of a quarter turn: `quarters` counter-clockwise
// (negative: clockwise); the image takes the turned shape.
PixHandle turn_quarters(PIX* pix, int quarters);

// A white image of width x height with `pix` at its top-left corner, unscaled
// (cut where it is larger).
PixHandle pad_white(PIX* pix, l_int32 width, l_int32 height);

}  // namespace zep::faxtiff
