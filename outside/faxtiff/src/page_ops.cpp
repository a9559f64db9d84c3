// Scale, quarter turn and white pad (see page_ops.h).
#include "zep/faxtiff/page_ops.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// An 8-bit image made smaller along the sides where width or height is
// below its own: each new pixel the mean of the source pixels it covers (a
// box average, so a thin line leaves grey behind instead of vanishing
// between two samples). Sides that do not shrink are kept.
PixHandle area_reduce(PIX* grey, l_int32 width, l_int32 height) {
  const l_int32 from_w = pixGetWidth(grey), from_h = pixGetHeight(grey);
  const l_int32 to_w = std::min(width, from_w), to_h = std::min(height, from_h);
  PixHandle reduced(pixCreate(to_w, to_h, 8));
  if (!reduced) return nullptr;
  pixCopyResolution(reduced.get(), grey);
  const l_uint32* in = pixGetData(grey);
  const l_int32 in_wpl = pixGetWpl(grey);
  l_uint32* out = pixGetData(reduced.get());
  const l_int32 out_wpl = pixGetWpl(reduced.get());
  std::vector<l_int32> sums(static_cast<std::size_t>(to_w));
  std::vector<l_int32> counts(static_cast<std::size_t>(to_w));
  for (l_int32 y = 0; y < to_h; ++y) {
    const l_int32 top = static_cast<l_int32>(int64_t{y} * from_h / to_h);
    const l_int32 bottom = std::max(top + 1, static_cast<l_int32>(int64_t{y + 1} * from_h / to_h));
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    for (l_int32 row = top; row < bottom; ++row) {
      const l_uint32* line = in + static_cast<std::size_t>(row) * in_wpl;
      for (l_int32 x = 0; x < to_w; ++x) {
        const l_int32 left = static_cast<l_int32>(int64_t{x} * from_w / to_w);
        const l_int32 right = std::max(left + 1, static_cast<l_int32>(int64_t{x + 1} * from_w / to_w));
        for (l_int32 column = left; column < right; ++column) sums[x] += GET_DATA_BYTE(line, column);
        counts[x] += right - left;
      }
    }
    l_uint32* line = out + static_cast<std::size_t>(y) * out_wpl;
    for (l_int32 x = 0; x < to_w; ++x) SET_DATA_BYTE(line, x, sums[x] / counts[x]);
  }
  return reduced;
}

// A grey or colour image scaled smoothly: shrinking sides by box averages,
// growing ones by linear interpolation.
PixHandle smooth_scale(PIX* pix, l_int32 width, l_int32 height) {
  PixHandle source(pixClone(pix));
  if (pixGetDepth(pix) == 8 && (width < pixGetWidth(pix) || height < pixGetHeight(pix))) {
    source = area_reduce(pix, width, height);
    if (!source) return nullptr;
    if (pixGetWidth(source.get()) == width && pixGetHeight(source.get()) == height) return source;
  }
  const float sx = static_cast<float>(width) / pixGetWidth(source.get());
  const float sy = static_cast<float>(height) / pixGetHeight(source.get());
  return exact_size(PixHandle(pixScaleGeneral(source.get(), sx, sy, 0.0f, 0)), width, height);
}

}  // namespace

PixHandle scale_to(PIX* pix, l_int32 width, l_int32 height, bool smooth) {
  if (pix == nullptr || width < 1 || height < 1) return nullptr;
  if (!smooth) {
    const float sx = static_cast<float>(width) / pixGetWidth(pix);
    const float sy = static_cast<float>(height) / pixGetHeight(pix);
    return exact_size(PixHandle(pixScaleBySampling(pix, sx, sy)), width, height);
  }
  if (pixGetDepth(pix) == 1) {
    // A bilevel page is smoothed through grey and thresholded back; a pixel
    // at least half covered by ink stays black.
    PixHandle grey(pixConvert1To8(nullptr, pix, 255, 0));
    if (!grey) return nullptr;
    PixHandle scaled = smooth_scale(grey.get(), width, height);
    if (!scaled) return nullptr;
    return PixHandle(pixThresholdToBinary(scaled.get(), 128));
  }
  return smooth_scale(pix, width, height);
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
