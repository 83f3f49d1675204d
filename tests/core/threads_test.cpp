/*
 * Checks that the mutex excludes other threads yet lets its holder lock again, and that a thread
 * starts once, reports whether it runs and keeps its exit code. Threads receive their shared data
 * through the argument given to Start.
 */
#include "core/threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Shared {
  Mutex lock{"TestMutex"};
  int64_t counter = 0;  // deliberately plain: only the mutex protects it
  int insideAtOnce = 0;
  int maxInside = 0;
};

uint32_t Hammer(Thread* self) {
  auto* s = static_cast<Shared*>(self->Argument());
  for (int i = 0; i < 20000; ++i) {
    s->lock.Lock();
    ++s->insideAtOnce;
    // Both counters change only under the lock, so a maximum above 1 means two threads were inside
    // together.
    if (s->insideAtOnce > s->maxInside) s->maxInside = s->insideAtOnce;
    ++s->counter;
    --s->insideAtOnce;
    s->lock.Unlock();
  }
  return 7;
}

TEST(Mutex, ExcludesAcrossEightThreads) {
  Shared shared;
  std::vector<Thread> threads(8);
  for (Thread& t : threads) ASSERT_TRUE(t.Start(Hammer, &shared));
  for (Thread& t : threads) t.Join();
  EXPECT_EQ(shared.counter, 8 * 20000);
  EXPECT_EQ(shared.maxInside, 1);
  for (Thread& t : threads) {
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.ExitCode(), 7u);
  }
}

TEST(Mutex, HolderMayLockAgain) {
  Mutex m("Nested");
  EXPECT_TRUE(m.Lock());
  EXPECT_TRUE(m.Lock());
  m.Unlock();
  m.Unlock();
  EXPECT_STREQ(m.Name(), "Nested");
}

TEST(Thread, StartsOnceAndReportsRunning) {
  Mutex gate("Gate");
  gate.Lock();
  Thread t;
  ASSERT_TRUE(t.Start(
      [](Thread* self) -> uint32_t {
        MutexLock hold(*static_cast<Mutex*>(self->Argument()));
        return 3;
      },
      &gate));
  EXPECT_TRUE(t.Running());  // blocked on the gate we hold
  EXPECT_FALSE(t.Start([](Thread*) -> uint32_t { return 0; }, nullptr));
  // The gate must open before the join, or the thread would wait for the gate and this one for the
  // thread.
  gate.Unlock();
  t.Join();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.ExitCode(), 3u);
}

}  // namespace
