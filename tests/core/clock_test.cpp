/*
 * Checks that waits advance the clock by the right amount, using virtual time that needs no real
 * waiting. The fixture switches it on before Clock_Init, which sets the time to 0, and afterwards
 * restores hooks and seams for the real clock test.
 */
#include "core/clock.h"
#include "core/core_hooks.h"

#include <gtest/gtest.h>

#include "platform/platform_clock.h"
#include "platform/test_seams.h"

namespace {

int g_pumps = 0;

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TestSeams_Get();
    TestSeams_ForTest().virtualClock = true;
    g_pumps = 0;
    Core_SetHooks(CoreHooks{.pumpMessages = [] { ++g_pumps; }});
    Clock_Init();
  }
  void TearDown() override {
    Core_SetHooks(CoreHooks{});
    TestSeams_ForTest() = saved_;
  }
  TestSeams saved_;
};

TEST_F(VirtualClock, LongWaitIsCutToThreeSecondsAndPassesAtOnce) {
  EXPECT_EQ(Clock_Microseconds(), 0u);
  Clock_WaitMicroseconds(5000000);
  EXPECT_EQ(Clock_Microseconds(), 3000000u);
  EXPECT_GE(g_pumps, 1);  // messages are pumped while waiting
}

TEST_F(VirtualClock, WaitsAdvanceExactlyAndNonPositiveWaitsReturn) {
  Clock_WaitMicroseconds(16667);
  EXPECT_EQ(Clock_Microseconds(), 16667u);
  Clock_WaitMicroseconds(500);  // short: pumping only
  EXPECT_EQ(Clock_Microseconds(), 17167u);
  // Waits of zero or less must neither advance time nor pump messages.
  int pumps = g_pumps;
  Clock_WaitMicroseconds(0);
  Clock_WaitMicroseconds(-5);
  EXPECT_EQ(Clock_Microseconds(), 17167u);
  EXPECT_EQ(g_pumps, pumps);
  Clock_Init();
  EXPECT_EQ(Clock_Microseconds(), 0u);
}

TEST(RealClock, IsMonotonic) {
  Clock_Init();
  uint64_t a = Clock_Microseconds();
  uint64_t b = Clock_Microseconds();
  // Equality is allowed because both readings may fall in the same microsecond.
  EXPECT_LE(a, b);
}

}  // namespace
