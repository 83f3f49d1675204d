#include "core/random.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/clock.h"
#include "platform/test_seams.h"

namespace {

// Worked out by hand from the seeding rule and the generator's six steps.
TEST(Random, SeedZeroGivesTheFixedSequence) {
  EXPECT_EQ(Random_SetSeed(0), 0);
  const uint32_t expected[] = {0x27c5f82d, 0x15b1730f, 0xb48c6b74, 0x6de81c14, 0xa6e448cd, 0x23381ba2};
  for (uint32_t e : expected) EXPECT_EQ(Random_Next32(), e);
  Random_SetSeed(0);
  EXPECT_EQ(Random_Next32(), expected[0]);
}

TEST(Random, SeedIsKeptUnsigned) {
  Random_SetSeed(-5);
  EXPECT_EQ(Random_GetSeed(), 0xFFFFFFFBu);
}

TEST(Random, BelowAndRealStayInRange) {
  Random_SetSeed(7);
  for (int i = 0; i < 2000; ++i) {
    double r = Random_Real(1.0);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    int32_t b = Random_Below(-10);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 10);
    EXPECT_GE(Random_Below(INT_MIN), 0);  // |INT_MIN| taken unsigned: no overflow
  }
  EXPECT_EQ(Random_Below(0), 0);
}

TEST(Random, BelowConsumesOneDrawAndReducesIt) {
  Random_SetSeed(0);
  EXPECT_EQ(Random_Below(1000), static_cast<int32_t>(0x27c5f82du % 1000u));
  EXPECT_EQ(Random_Below(INT_MIN), static_cast<int32_t>(0x15b1730fu % 0x80000000u));
}

TEST(Random, RandomizeUsesTheSeedSeam) {
  TestSeams saved = TestSeams_Get();
  TestSeams_ForTest().hasRandomSeed = true;
  TestSeams_ForTest().randomSeed = 1234;
  EXPECT_EQ(Random_Randomize(), 1234);
  EXPECT_EQ(Random_GetSeed(), 1234u);
  TestSeams_ForTest() = saved;
}

// The clock value is folded into 32 bits: (high + low) ^ ((low >> 16) & 0xFFFF) ^ (low << 16).
TEST(Random, ClockSeedFoldsBothWords) {
  const struct { uint64_t clock; uint32_t seed; } cases[] = {
      {0x0000000112345678ull, 0x444C444Du},
      {0xFFFFFFFFFFFFFFFFull, 0x00000001u},  // the sum of the words wraps
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Random_ClockSeed(c.clock), c.seed) << std::hex << c.clock;
}

// Without the seed seam, randomize seeds from the folded clock (frozen here by the virtual clock).
TEST(Random, RandomizeFoldsTheClock) {
  TestSeams saved = TestSeams_Get();
  TestSeams_ForTest().hasRandomSeed = false;
  TestSeams_ForTest().virtualClock = true;
  Clock_Init();
  uint32_t expected = Random_ClockSeed(Clock_Microseconds() + Clock_StartReading());
  EXPECT_EQ(static_cast<uint32_t>(Random_Randomize()), expected);
  EXPECT_EQ(Random_GetSeed(), expected);
  TestSeams_ForTest() = saved;
}

}  // namespace
