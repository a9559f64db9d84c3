// Scale, quarter turn and white pad (see page_ops.h).
#include "zep/faxtiff/page_ops.h"

#include <algorithm>

namespace zep::faxtiff {
namespace {

// A white image of the given size and depth (0 is white only at one bit).
PixHandle white_image(l_int32 width, l_int32 height, l_int32 depth) {
  PixHandle pix(pixCreate(width, height, depth));
  if (pix && depth != 1) pixSetAll(pix.get());
  return pix;
}

// A PIX of exactly width x height: the scaled image, cut or completed with
// white where rounding left it a pixel off.
PixHandle exact_size(PixHandle pix, l_int32 width, l_int32 height) {
  if (!pix) return nullptr;
  if (pixGetWidth(pix.get()) == width && pixGetHeight(pix.get()) == height) return pix;
  return pad_white(pix.get(), width, height);
}

}  // namespace

PixHandle scale_to(PIX* pix, l_int32 width, l_int32 height, bool smooth) {
  if (pix == nullptr || width < 1 || height < 1) return nullptr;
  const float sx = static_cast<float>(width) / pixGetWidth(pix);
  const float sy = static_cast<float>(height) / pixGetHeight(pix);
  if (!smooth) return exact_size(PixHandle(pixScaleBySampling(pix, sx, sy)), width, height);
  if (pixGetDepth(pix) == 1) {
    // A bilevel page is smoothed through grey and thresholded back.
    PixHandle grey(pixConvert1To8(nullptr, pix, 255, 0));
    if (!grey) return nullptr;
    PixHandle scaled = exact_size(PixHandle(pixScaleGeneral(grey.get(), sx, sy, 0.0f, 0)), width, height);
    if (!scaled) return nullptr;
    return PixHandle(pixThresholdToBinary(scaled.get(), 128));
  }
  return exact_size(PixHandle(pixScaleGeneral(pix, sx, sy, 0.0f, 0)), width, height);
}

PixHandle turn_quarters(PIX* pix, int quarters) {
  if (pix == nullptr) return nullptr;
  // Leptonica's direction 1 is clockwise.
  switch (((quarters % 4) + 4) % 4) {
    case 0: return PixHandle(pixCopy(nullptr, pix));
    case 1: return PixHandle(pixRotate90(pix, -1));
    case 2: return PixHandle(pixRotate180(nullptr, pix));
    default: return PixHandle(pixRotate90(pix, 1));
  }
}

PixHandle pad_white(PIX* pix, l_int32 width, l_int32 height) {
  if (pix == nullptr || width < 1 || height < 1) return nullptr;
  PixHandle padded = white_image(width, height, pixGetDepth(pix));
  if (!padded) return nullptr;
  pixRasterop(padded.get(), 0, 0, std::min(width, pixGetWidth(pix)), std::min(height, pixGetHeight(pix)), PIX_SRC,
              pix, 0, 0);
  pixCopyResolution(padded.get(), pix);
  return padded;
}

}  // namespace zep::faxtiff
