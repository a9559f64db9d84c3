// MulDiv as the system computes it: number * numerator / denominator with a
// 64-bit product, rounded half away from zero; -1 when the denominator is 0
// or the result does not fit in 32 bits. Used for sizes scaled by a
// resolution (dialog units from the screen's DPI, font heights in pixels).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace zep {

inline int32_t mul_div(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t divisor = std::llabs(denominator);
  int64_t quotient = (std::llabs(product) + divisor / 2) / divisor;
  if ((product < 0) != (denominator < 0)) quotient = -quotient;
  if (quotient > std::numeric_limits<int32_t>::max() || quotient < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(quotient);
}

}  // namespace zep
