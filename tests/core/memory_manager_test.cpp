/*
 * Pins down the tracked allocator behind QV_ALLOC, QV_REALLOC and QV_FREE: byte and block counts
 * are exact, growth is zero-filled, shrinking changes nothing, and releasing an unknown pointer is
 * ignored. The counters belong to the whole process and other code may hold blocks, so tests take
 * a reading first and compare with it instead of with zero. Two tests repeat the counting across
 * threads, one of them with competing releases of the same pointers.
 */
#include "core/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST(MemoryManager, ZeroSizeAndNullChangeNothing) {
  int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlockCount();
  EXPECT_EQ(QV_ALLOC(0), nullptr);
  QV_FREE(nullptr);
  EXPECT_EQ(QV_REALLOC(nullptr, 0), nullptr);
  EXPECT_EQ(MemoryManager::BlockSize(nullptr), 0u);
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(MemoryManager, CountersFollowLiveBlocks) {
  int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlockCount();
  void* a = QV_ALLOC(10);
  void* b = QV_ALLOC(30);
  QV_FREE(a);
  // Of 10 + 30 bytes the 30 remain: the counter holds the requested sizes, with no bookkeeping
  // overhead added.
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 30);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks + 1);
  QV_FREE(b);
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(MemoryManager, ReallocateNeverShrinksAndZeroFillsGrowth) {
  char* p = static_cast<char*>(QV_ALLOC(100));
  EXPECT_EQ(QV_REALLOC(p, 40), p);
  // Unlike realloc in some C libraries, size 0 does not release the block, so the QV_FREE below is
  // still needed.
  EXPECT_EQ(QV_REALLOC(p, 0), p);
  EXPECT_EQ(MemoryManager::BlockSize(p), 100u);
  QV_FREE(p);

  char* small = static_cast<char*>(MemoryManager::Allocate(16, __FILE__, __LINE__, false));
  // The fill tells the 16 old bytes, which must survive, from the 16 new ones, which must read as
  // zero.
  std::memset(small, 0xAB, 16);
  char* grown = static_cast<char*>(QV_REALLOC(small, 32));
  EXPECT_EQ(MemoryManager::BlockSize(grown), 32u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char>(grown[i]), 0xABu);
  EXPECT_TRUE(AllZero(grown + 16, 16));
  // Growth may happen in place; the old address has to be forgotten only if the block moved.
  if (grown != small) EXPECT_FALSE(MemoryManager::IsTracked(small));
  QV_FREE(grown);

  void* fresh = QV_REALLOC(nullptr, 24);
  EXPECT_TRUE(AllZero(fresh, 24));
  QV_FREE(fresh);
}

TEST(MemoryManager, ResizeFieldStoresTheGrownBlock) {
  int32_t* table = nullptr;
  // Takes the address of the pointer and updates it, so the caller never holds a stale one. A null
  // field counts as an empty block.
  MemoryManager::ResizeField(reinterpret_cast<void**>(&table), 4 * sizeof(int32_t), __FILE__, __LINE__);
  table[3] = 7;
  MemoryManager::ResizeField(reinterpret_cast<void**>(&table), 64 * sizeof(int32_t), __FILE__, __LINE__);
  EXPECT_EQ(table[3], 7);
  EXPECT_EQ(table[63], 0);
  QV_FREE(table);
}

// Pointers the manager never handed out are left alone: nothing is read in front of them and
// nothing is freed (AddressSanitizer would flag either).
TEST(MemoryManager, ForeignPointersAreNeverFreedOrProbed) {
  int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlockCount();
  char* heap = static_cast<char*>(std::malloc(8));
  int onStack = 0;
  QV_FREE(heap);
  QV_FREE(&onStack);
  EXPECT_FALSE(MemoryManager::IsTracked(heap));
  EXPECT_EQ(MemoryManager::BlockSize(heap), 0u);
  heap[0] = 1;  // still ours: the manager did not free it
  std::free(heap);

  char* block = static_cast<char*>(QV_ALLOC(64));
  QV_FREE(block + 16);  // inside a block but not its start
  EXPECT_TRUE(MemoryManager::IsTracked(block));
  QV_FREE(block);
  QV_FREE(block);  // a second release of the same pointer is ignored
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(MemoryManager, InteriorPointersAreLeftAlone) {
  char* block = static_cast<char*>(QV_ALLOC(256));
  char* interior = block + 64;
  // Plants a chosen word right before the interior pointer. The calls below must go by the address
  // alone, whatever bytes precede it.
  uint32_t marker = 0x80000000u | 64u;
  std::memcpy(interior - 4, &marker, sizeof marker);
  int64_t bytes = MemoryManager::BytesInUse();
  QV_FREE(interior);
  // Inside a live block the request is ignored: the same pointer comes back with no extra room,
  // although 4096 exceeds the block's 256 bytes.
  EXPECT_EQ(QV_REALLOC(interior, 4096), interior);
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_TRUE(MemoryManager::IsTracked(block));
  QV_FREE(block);
}

TEST(MemoryManagerDeathTest, ReallocatingAnUnknownPointerStops) {
  // Static storage lies in no live block, and there reallocation ends the process instead of
  // returning the pointer.
  static char notABlock[64];
  EXPECT_DEATH(QV_REALLOC(notABlock + 32, 128), "not a tracked block");
}

TEST(MemoryManagerDeathTest, TwoGibibytesIsOutOfMemory) {
  EXPECT_EQ(MemoryManager::TryAllocate(size_t{1} << 31, __FILE__, __LINE__, true), nullptr);
  EXPECT_EXIT(MemoryManager::Allocate(size_t{1} << 31, __FILE__, __LINE__, true),
              ::testing::ExitedWithCode(255), "Out of Memory!");
  // The shift binds first, giving 4294967312. Cut to 32 bits that would be 16, so this catches a
  // size check made after narrowing.
  EXPECT_EXIT(MemoryManager::Allocate(size_t{1} << 32 | 16, __FILE__, __LINE__, true),
              ::testing::ExitedWithCode(255), "Out of Memory!");
}

// Many live blocks, released in a scattered order: every survivor must still be known.
TEST(MemoryManager, RegistryKeepsTrackOfManyBlocks) {
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) blocks.push_back(QV_ALLOC(8 + i % 40));
  std::vector<bool> freed(blocks.size(), false);
  // Modulo 5000 the step is 761, which shares no factor with 5000, so the 2500 rounds hit 2500
  // different blocks, far apart from one to the next.
  for (size_t k = 0, i = 0; k < blocks.size() / 2; ++k, i = (i + 2654435761u) % blocks.size()) {
    if (freed[i]) continue;
    QV_FREE(blocks[i]);
    freed[i] = true;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(MemoryManager::IsTracked(blocks[i]), !freed[i]) << i;
    if (!freed[i]) QV_FREE(blocks[i]);
  }
}

TEST(MemoryManager, CountersStayExactAcrossThreads) {
  int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlockCount();
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> held;
      for (int i = 0; i < kRounds; ++i) {
        void* p = QV_ALLOC(1 + (i * 7 + t) % 200);
        // First sizes are 1 to 200 and these are 300 to 349, so the reallocation always has to
        // grow the block.
        if (i % 3 == 0) p = QV_REALLOC(p, 300 + i % 50);
        held.push_back(p);
        if (held.size() > 16) {
          QV_FREE(held.front());
          held.erase(held.begin());
        }
      }
      for (void* p : held) QV_FREE(p);
    });
  }
  // The counters are compared only after the joins, when no thread holds a block any more.
  for (auto& th : threads) th.join();
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

// Blocks made on one thread and released on others, each by two racing releases: exactly one
// of each pair frees, and the totals come back to where they were.
TEST(MemoryManager, RacingReleasesFromOtherThreadsFreeOnce) {
  const int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlockCount();
  std::vector<void*> made;
  for (int i = 0; i < 4000; ++i) made.push_back(QV_ALLOC(16 + i % 64));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&made] {
      // Both threads walk the same list and nothing is allocated with QV_ALLOC meanwhile, so the
      // losing release cannot hit a new block at a reused address.
      for (void* p : made) QV_FREE(p);
    });
  for (auto& th : threads) th.join();
  for (void* p : made) EXPECT_FALSE(MemoryManager::IsTracked(p));
  EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(MemoryManager, CodeAllocatorAndFrameCounter) {
  // Code_MemAlloc draws on the same registry, so its blocks have a size and can be tracked like
  // the others.
  void* p = Code_MemAlloc(12);
  EXPECT_EQ(MemoryManager::BlockSize(p), 12u);
  Code_MemFree(p);
  EXPECT_FALSE(MemoryManager::IsTracked(p));
  uint32_t frames = MemoryManager::FrameCount();
  MemoryManager::NextFrame();
  EXPECT_EQ(MemoryManager::FrameCount(), frames + 1);
}

}  // namespace
