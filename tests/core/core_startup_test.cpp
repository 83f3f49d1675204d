/*
 * Checks that core start-up leaves known values, that shutdown runs registered callbacks last in,
 * first out and releases the captions, and that the run globals have fixed starting values of
 * their own.
 */
#include "core/core_startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/checksums.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/run_globals.h"

namespace {

std::vector<int> g_order;

TEST(CoreStartup, InitSeedsAndShutdownUnwindsInReverse) {
  Random_SetSeed(99);
  Core_Init();
  EXPECT_EQ(Random_GetSeed(), 0u);
  EXPECT_EQ(CRC32_HashString("123456789"), 0x340BC6D9u);
  EXPECT_EQ(g_RunGlobals.lives, -1);
  EXPECT_STREQ(g_RunGlobals.captionScore, "Score: ");
  // The callbacks write to g_order at file scope, so the order can still be read once
  // Core_Shutdown has run them.
  Core_AtShutdown([] { g_order.push_back(1); });
  Core_AtShutdown([] { g_order.push_back(2); });
  Core_Shutdown();
  EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
  EXPECT_EQ(g_RunGlobals.captionScore, nullptr);  // released at shutdown
}

TEST(RunGlobals, StartValues) {
  int64_t blocks = MemoryManager::BlockCount();
  Run_InitGlobals();
  Run_InitGlobals();  // again: the captions are replaced, not leaked
  // Three extra blocks fit the three captions; a second call that kept the first set would show
  // six.
  EXPECT_EQ(MemoryManager::BlockCount(), blocks + 3);
  const RunGlobals& g = g_RunGlobals;
  EXPECT_STREQ(g.captionScore, "Score: ");
  EXPECT_STREQ(g.captionLives, "Lives: ");
  EXPECT_STREQ(g.captionHealth, "Health: ");
  EXPECT_EQ(g.lives, -1);
  EXPECT_EQ(g.health, 100.0);
  EXPECT_EQ(g.score, 0);
  EXPECT_TRUE(g.showScore);
  EXPECT_FALSE(g.showLives);
  EXPECT_EQ(g.cursorSprite, -1);
  EXPECT_TRUE(g.automaticDraw);
  EXPECT_FALSE(g.running);
  Run_FreeGlobals();
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

}  // namespace
