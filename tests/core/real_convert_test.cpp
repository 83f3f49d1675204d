/*
 * Runs the double-to-integer conversions through tables of edge cases: rounding, truncation and
 * the check for whole 32-bit numbers. NaN gives 0 and values out of range stop at the nearest
 * limit, where a plain C++ cast would be undefined.
 */
#include "core/real_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(RealConvert, RoundsHalvesToEvenAndSaturates) {
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 4294967296.0 saturates in 32 bits
  // but fits in 64.
  struct Case { double in; int32_t round32; int64_t round64; };
  const Case cases[] = {
      {2.5, 2, 2},   {3.5, 4, 4},   {-2.5, -2, -2}, {0.49999, 0, 0}, {NAN, 0, 0},
      {1e300, INT32_MAX, INT64_MAX}, {-1e300, INT32_MIN, INT64_MIN},
      {INFINITY, INT32_MAX, INT64_MAX}, {4294967296.0, INT32_MAX, 4294967296LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::RoundToInt32(c.in), c.round32) << c.in;
    EXPECT_EQ(qv::RoundToInt64(c.in), c.round64) << c.in;
  }
  EXPECT_EQ(qv::TruncToInt32(-2147483648.9), INT32_MIN);
  EXPECT_EQ(qv::TruncToInt32(2147483647.9), INT32_MAX);
  // The literal has no exact double and becomes 2^63, one above INT64_MAX, so this tests
  // saturation.
  EXPECT_EQ(qv::TruncToInt64(9223372036854775807.0), INT64_MAX);
}

// Truncation agrees with the saturating rule everywhere, at the edges of the processor's own
// conversion too; a whole 32-bit number is recognised only when it converts back exactly.
TEST(RealConvert, TruncatesTo32BitsAndRecognisesWholeNumbers) {
  struct Case { double in; int32_t trunc32; bool whole; };
  const Case cases[] = {
      {-0.5, 0, false},          {-0.0, 0, true},          {7.9, 7, false},
      {-7.9, -7, false},         {2147483647.0, INT32_MAX, true}, {2147483648.0, INT32_MAX, false},
      {-2147483648.0, INT32_MIN, true}, {-2147483649.0, INT32_MIN, false},
      {NAN, 0, false},           {INFINITY, INT32_MAX, false}, {-INFINITY, INT32_MIN, false},
      {1e-11, 0, false},         {9007199254740993.0, INT32_MAX, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::TruncToInt32(c.in), c.trunc32) << c.in;
    int32_t whole = 0;
    EXPECT_EQ(qv::WholeInt32(c.in, &whole), c.whole) << c.in;
    // The output is compared only when the number was recognised as whole.
    if (c.whole) EXPECT_EQ(whole, c.trunc32) << c.in;
  }
}
