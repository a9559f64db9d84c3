// MulDiv's rounding and its failures, as sizes scaled by a resolution rely on.
#include <gtest/gtest.h>

#include <cstdint>

#include "zep/mul_div.h"

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsWithMinusOne) {
  struct Case {
    int32_t number, numerator, denominator, result;
  };
  const Case cases[] = {
      {9, 96, 72, 12},           // a 9-point font at 96 dpi
      {9, 100, 72, 13},          // 12.5 rounds up
      {5, 1, 2, 3},              // half away from zero
      {-5, 1, 2, -3},
      {5, 1, -2, -3},
      {-5, -1, 2, 3},
      {7, 3, 0, -1},             // no denominator
      {0x40000000, 4, 1, -1},    // outside 32 bits
      {0x40000000, 4, 8, 0x20000000},  // the 64-bit product fits again
  };
  for (const Case& c : cases)
    EXPECT_EQ(zep::mul_div(c.number, c.numerator, c.denominator), c.result)
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

}  // namespace
