#include "core/real_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(RealConvert, RoundsHalvesToEvenAndSaturates) {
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
  EXPECT_EQ(qv::TruncToInt64(9223372036854775807.0), INT64_MAX);
}
