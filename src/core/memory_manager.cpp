#include "core/memory_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <thread>

#include "core/console.h"
#include "platform/platform_process.h"

namespace {

constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;
constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
constexpr uint32_t kInteriorMark = 0x80000000u;
constexpr uint32_t kInteriorLimit = 8192;
// Sizes are kept in 31 bits: anything larger cannot be described by the header.
constexpr size_t kMaxBlock = 0x80000000u;

struct MemoryBlockHeader {
  uint32_t size;
  uint32_t guard1;
  uint32_t guard2;
  uint32_t reserved;
};
static_assert(sizeof(MemoryBlockHeader) == 16);

std::atomic<uint32_t> g_frameCount{0};

MemoryBlockHeader* HeaderOf(const void* p) {
  return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) -
                                              sizeof(MemoryBlockHeader));
}

// Every live block is registered, so nothing ever reads the bytes in front of a pointer the
// manager did not hand out. Sharded by address to keep worker threads off each other's lock;
// each shard is an open-addressing set (linear probing, deletion by backward shift) so that
// registering a block allocates nothing.
class Registry {
 public:
  // Registers p and counts its size.
  void Add(const void* p, size_t size) {
    Shard& s = ShardOf(p);
    SpinGuard guard(s.busy);
    s.bytes += static_cast<int64_t>(size);
    ++s.blocks;
    // At most half full: probe runs stay short, which the backward shift of Remove walks.
    if ((s.count + 1) * 2 > s.capacity) Grow(s);
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    size_t i = Home(key, s.capacity);
    while (s.slots[i] != 0) i = (i + 1) & (s.capacity - 1);
    s.slots[i] = key;
    ++s.count;
  }
  // Unregisters p and uncounts the size its header gives; false when p was not live (so of
  // two racing releases only one frees). *damaged: the header's guards were overwritten, and
  // its size is not trusted.
  bool Remove(const void* p, bool* damaged) {
    Shard& s = ShardOf(p);
    SpinGuard guard(s.busy);
    size_t i;
    if (!Find(s, reinterpret_cast<uintptr_t>(p), &i)) return false;
    const MemoryBlockHeader* h = HeaderOf(p);
    *damaged = h->guard1 != kGuard1 || h->guard2 != kGuard2;
    if (!*damaged) s.bytes -= static_cast<int64_t>(h->size & kSizeMask);
    --s.blocks;
    size_t mask = s.capacity - 1;
    // Shift later entries of the probe run back so no lookup stops early at the hole.
    for (size_t j = (i + 1) & mask; s.slots[j] != 0; j = (j + 1) & mask) {
      size_t home = Home(s.slots[j], s.capacity);
      bool movable = j > i ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        s.slots[i] = s.slots[j];
        i = j;
      }
    }
    s.slots[i] = 0;
    --s.count;
    return true;
  }
  // Exact totals over all shards.
  void Totals(int64_t* bytes, int64_t* blocks) {
    *bytes = *blocks = 0;
    for (Shard& s : shards_) {
      SpinGuard guard(s.busy);
      *bytes += s.bytes;
      *blocks += s.blocks;
    }
  }
  bool Contains(const void* p) {
    Shard& s = ShardOf(p);
    SpinGuard guard(s.busy);
    size_t i;
    return Find(s, reinterpret_cast<uintptr_t>(p), &i);
  }

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::atomic<bool> busy{false};
    int64_t bytes = 0;  // the counters of the blocks in this shard
    int64_t blocks = 0;
    uintptr_t* slots = nullptr;  // 0 marks an empty slot
    size_t capacity = 0;         // a power of two
    size_t count = 0;
  };
  class SpinGuard {
   public:
    explicit SpinGuard(std::atomic<bool>& busy) : busy_(busy) {
      while (busy_.exchange(true, std::memory_order_acquire)) {
        while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
    }
    ~SpinGuard() { busy_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool>& busy_;
  };

  static size_t Home(uintptr_t key, size_t capacity) {
    uint64_t h = static_cast<uint64_t>(key >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (capacity - 1);
  }
  static bool Find(const Shard& s, uintptr_t key, size_t* at) {
    if (s.capacity == 0) return false;
    for (size_t i = Home(key, s.capacity);; i = (i + 1) & (s.capacity - 1)) {
      if (s.slots[i] == key) {
        *at = i;
        return true;
      }
      if (s.slots[i] == 0) return false;
    }
  }
  static void Grow(Shard& s) {
    size_t capacity = s.capacity == 0 ? 256 : s.capacity * 2;
    auto* slots = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
    if (slots == nullptr) OutOfMemoryHandler();
    for (size_t k = 0; k < s.capacity; ++k) {
      uintptr_t key = s.slots[k];
      if (key == 0) continue;
      size_t i = Home(key, capacity);
      while (slots[i] != 0) i = (i + 1) & (capacity - 1);
      slots[i] = key;
    }
    std::free(s.slots);
    s.slots = slots;
    s.capacity = capacity;
  }
  Shard& ShardOf(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p) >> 4;
    return shards_[(a ^ (a >> 6) ^ (a >> 12)) % kShards];
  }
  Shard shards_[kShards];
};

// Never destroyed: blocks may still be released by exit-time clean-ups.
Registry& Blocks() {
  static Registry* registry = [] {
    // The heap keeps what a frame freed for the next one: handing the top of the heap back to
    // the system at every large free makes the next frame fault every page of it in again.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    return new Registry;
  }();
  return *registry;
}

bool IsLiveBlock(const void* p) {
  if (p == nullptr || !Blocks().Contains(p)) return false;
  const MemoryBlockHeader* h = HeaderOf(p);
  return h->guard1 == kGuard1 && h->guard2 == kGuard2;
}

// An interior pointer carries, in the word in front of it, bit 31 and its distance from the data
// start of its block. Data starts are 16-byte aligned, so the candidate starts are few and each
// is checked against the registry before any byte of it is read.
bool IsInteriorPointer(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = a & ~uintptr_t{15};
  for (uintptr_t off = a - start; off < kInteriorLimit && start >= 16; off += 16, start -= 16) {
    if (off < 4) continue;  // the marker word must lie inside the block
    const void* candidate = reinterpret_cast<const void*>(start);
    if (!IsLiveBlock(candidate)) continue;
    // The nearest block below p: when p is not inside it, no block holds p.
    if (off > (HeaderOf(candidate)->size & kSizeMask)) return false;
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(a) - 4, sizeof w);
    return (w & kInteriorMark) != 0 && (w & ~kInteriorMark) == off;
  }
  return false;
}

#ifdef QV_TEST_SEAMS
}  // namespace
namespace MemoryManager {
bool InjectedAllocationFaultFalls();
}
namespace {
// Fault injection: the armed allocation fails as if the heap were exhausted.
struct AllocationFaults {
  std::atomic<int64_t> failAt{0};
  std::atomic<int64_t> counted{0};
};
AllocationFaults& Faults() {
  static AllocationFaults f;
  return f;
}
#endif

void* AllocateBlock(size_t size, bool zeroFill) {
  if (size == 0) return nullptr;
  if (size >= kMaxBlock) return nullptr;
#ifdef QV_TEST_SEAMS
  if (MemoryManager::InjectedAllocationFaultFalls()) return nullptr;
#endif
  void* raw = zeroFill ? std::calloc(1, size + sizeof(MemoryBlockHeader))
                       : std::malloc(size + sizeof(MemoryBlockHeader));
  if (raw == nullptr) return nullptr;
  auto* h = static_cast<MemoryBlockHeader*>(raw);
  h->size = static_cast<uint32_t>(size);
  h->guard1 = kGuard1;
  h->guard2 = kGuard2;
  h->reserved = 0;
  void* p = h + 1;
  Blocks().Add(p, size);
  return p;
}

}  // namespace

namespace MemoryManager {

#ifdef QV_TEST_SEAMS
bool InjectedAllocationFaultFalls() {
  int64_t n = Faults().counted.fetch_add(1) + 1;
  int64_t armed = n;
  return Faults().failAt.load() == n && Faults().failAt.compare_exchange_strong(armed, 0);
}

int64_t InjectAllocationFault(int64_t failAt) {
  int64_t counted = Faults().counted.exchange(0);
  Faults().failAt.store(failAt);
  return counted;
}
#endif

void* TryAllocate(size_t size, const char* file, int line, bool zeroFill) {
  return AllocateBlock(size, zeroFill);
}

void* Allocate(size_t size, const char* file, int line, bool zeroFill) {
  if (size == 0) return nullptr;
  void* p = AllocateBlock(size, zeroFill);
  if (p == nullptr) OutOfMemoryHandler();
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  // Interior and foreign pointers are not registered and are never freed here.
  bool damaged = false;
  if (!Blocks().Remove(p, &damaged)) return;
  MemoryBlockHeader* h = HeaderOf(p);
  if (damaged) {
    // Something wrote over the header: its size cannot be trusted, so the block is let go.
    std::fprintf(stderr, "MemoryManager::Release: guard words of %p are damaged\n", p);
    return;
  }
  h->guard1 = 0;  // a stale copy of p no longer passes the guard check
  h->guard2 = 0;
  std::free(h);
}

void* Reallocate(void* p, size_t size, const char* file, int line) {
  if (p == nullptr) return Allocate(size, file, line, true);
  if (!IsLiveBlock(p)) {
    if (IsInteriorPointer(p)) return p;
    // A programming error: continuing would copy from or free memory of unknown size.
    std::fprintf(stderr, "MemoryManager::Reallocate: %p is not a tracked block (%s:%d)\n", p,
                 file != nullptr ? file : "?", line);
    std::fflush(stdout);
    std::abort();
  }
  size_t old = HeaderOf(p)->size & kSizeMask;
  if (old >= size) return p;
  if (size >= kMaxBlock) {
    OutOfMemoryHandler();
    std::abort();
  }
  // Grown by the heap, in place when it can be: the block leaves the registry while it may move,
  // and only the new tail is zero-filled.
  bool damaged = false;
  if (!Blocks().Remove(p, &damaged) || damaged) {
    std::fprintf(stderr, "MemoryManager::Reallocate: %p changed under the call (%s:%d)\n", p,
                 file != nullptr ? file : "?", line);
    std::abort();
  }
  auto* h = static_cast<MemoryBlockHeader*>(std::realloc(HeaderOf(p), size + sizeof(MemoryBlockHeader)));
  if (h == nullptr) {
    Blocks().Add(p, old);  // the block is untouched; put it back before giving up
    OutOfMemoryHandler();
    std::abort();
  }
  h->size = static_cast<uint32_t>(size);
  void* grown = h + 1;
  std::memset(static_cast<char*>(grown) + old, 0, size - old);
  Blocks().Add(grown, size);
  return grown;
}

void ResizeField(void** field, size_t size, const char* file, int line) {
  *field = Reallocate(*field, size, file, line);
}

size_t BlockSize(const void* p) {
  if (!IsLiveBlock(p)) return 0;
  return HeaderOf(p)->size & kSizeMask;
}

bool IsTracked(const void* p) { return IsLiveBlock(p); }

void LogTotal() {
  int64_t total = BytesInUse();
  if (g_GeneralLog != nullptr)
    g_GeneralLog->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(total),
                         static_cast<unsigned long>(total));
}

void DumpStats(int level, const char* title) {}

void NextFrame() { g_frameCount.fetch_add(1, std::memory_order_relaxed); }

int64_t BytesInUse() {
  int64_t bytes, blocks;
  Blocks().Totals(&bytes, &blocks);
  return bytes;
}
int64_t BlockCount() {
  int64_t bytes, blocks;
  Blocks().Totals(&bytes, &blocks);
  return blocks;
}
uint32_t FrameCount() { return g_frameCount.load(); }

}  // namespace MemoryManager

void* Code_MemAlloc(size_t size) { return MemoryManager::Allocate(size, __FILE__, __LINE__, false); }
void Code_MemFree(void* p) { MemoryManager::Release(p); }

void OutOfMemoryHandler_Install() {
  // Plain heap allocation reports exhaustion by a null result, which every engine path routes
  // here through MemoryManager::Allocate; object allocation calls the handler itself.
  std::set_new_handler(OutOfMemoryHandler);
}

void OutOfMemoryHandler() {
  Platform_ShowMessageBox("Fatal Memory Error", "Out of Memory!");
  Platform_ExitImmediately(-1);
}
