// The allocator's tables, kept in the core's state (memory_manager.cpp works on them): the
// registry of live blocks (a two-level table of bitmaps, its nodes made on first use), the
// per-thread-kind totals and the frame count. All zero at start,
// with no constructor to run, so that blocks allocated before main are registered too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct RegistryMiddle;  // a middle node of the registry (memory_manager.cpp)

struct AllocatorCounters {
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> blocks{0};
};

struct AllocatorState {
  static constexpr int kRegistryTopBits = 13;
  std::atomic<RegistryMiddle*> registryTop[size_t{1} << kRegistryTopBits] = {};
  AllocatorCounters ownerCounts;  // the thread that made the registry (the main thread)
  AllocatorCounters otherCounts;  // every other thread
  std::atomic<uint32_t> frameCount{0};
};
static_assert(std::is_trivially_destructible_v<AllocatorState>);
