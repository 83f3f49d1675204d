// The platform layer's invariants trip their assertion when broken on purpose.
#include <gtest/gtest.h>

#include "platform/platform_thread.h"

namespace {

TEST(PlatformInvariantsDeathTest, ReleasingALockNotHeldStops) {
  PlatformMutex lock;
  EXPECT_DEATH(lock.Unlock(), "released only by the thread that holds it");
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  lock.Unlock();  // as often as taken: fine
}

}  // namespace
