#include "core/memory_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <type_traits>

#include "core/console.h"
#include "core/core_state.h"
#include "core/text_block.h"
#include "platform/platform_memory.h"
#include "platform/platform_process.h"
#include "platform/file_system.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#ifndef QV_THREAD_SANITIZER
#define QV_THREAD_SANITIZER 0
#endif

// A middle node of the registry: the leaves of 2^11 consecutive 16 MB stretches.
struct RegistryMiddle {
  std::atomic<std::atomic<uint64_t>*> leaves[size_t{1} << 11];
};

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

MemoryBlockHeader* HeaderOf(const void* p) {
  return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) -
                                              sizeof(MemoryBlockHeader));
}

// Every live block is registered, so nothing ever reads the bytes in front of a pointer the
// manager did not hand out. Block data starts are 16-byte aligned, so the registry is one bit per
// 16-byte granule of the address space, in leaves made on first use under a two-level table:
// registering, unregistering and looking up are a few loads and one atomic bit operation, with
// no lock and no probing. Of two racing releases of one block only one clears its bit.
// A view of the tables in the core's state.
class Registry {
 public:
  explicit Registry(AllocatorState& tables) : top_(tables.registryTop), owner_(tables.ownerCounts),
                                              others_(tables.otherCounts) {}
  // Registers p and counts its size. (Add and Remove sit on the path of every block: inlined.)
  __attribute__((always_inline)) void Add(const void* p, size_t size) {
    if (!Aligned(p)) {  // the heap hands out 16-byte aligned blocks of user space
      platform::Console_Error("MemoryManager: the heap returned %p, which the registry cannot hold\n", p);
      std::abort();
    }
    const uintptr_t g = Granule(p);
    std::atomic<uint64_t>& word = LeafFor(g, true)[(g & kLeafMask) >> 6];
    word.fetch_or(uint64_t{1} << (g & 63), std::memory_order_acq_rel);
    Count(static_cast<int64_t>(size), 1);
  }
  // Unregisters p and uncounts the size its header gives; false when p was not live (so of
  // two racing releases only one frees). *damaged: the header's guards were overwritten, and
  // its size is not trusted.
  __attribute__((always_inline)) bool Remove(const void* p, bool* damaged) {
    if (!Aligned(p)) return false;
    const uintptr_t g = Granule(p);
    std::atomic<uint64_t>* leaf = LeafFor(g, false);
    if (!leaf) return false;
    if (!TestAndClear(leaf[(g & kLeafMask) >> 6], static_cast<unsigned>(g & 63))) return false;
    const MemoryBlockHeader* h = HeaderOf(p);
    *damaged = h->guard1 != kGuard1 || h->guard2 != kGuard2;
    Count(*damaged ? 0 : -static_cast<int64_t>(h->size & kSizeMask), -1);
    return true;
  }
  // Makes the calling thread the one that counts without locked operations (before any block).
  static void BecomeOwner() { onOwnerThread_ = true; }
  // Totals over every thread's counters.
  void Totals(int64_t* bytes, int64_t* blocks) {
    *bytes = owner_.bytes.load(std::memory_order_relaxed) + others_.bytes.load(std::memory_order_relaxed);
    *blocks = owner_.blocks.load(std::memory_order_relaxed) + others_.blocks.load(std::memory_order_relaxed);
  }
  bool Contains(const void* p) {
    if (!Aligned(p)) return false;
    const uintptr_t g = Granule(p);
    const std::atomic<uint64_t>* leaf = LeafFor(g, false);
    return leaf && (leaf[(g & kLeafMask) >> 6].load(std::memory_order_acquire) >> (g & 63) & 1) != 0;
  }

 private:
  // 48-bit addresses in 16-byte granules: 13 bits of top table, 11 of middle, 20 in a leaf
  // (a leaf of 128 KB covers 16 MB of address space).
  static constexpr int kLeafBits = 20, kMiddleBits = 11, kTopBits = AllocatorState::kRegistryTopBits;
  static constexpr uintptr_t kLeafMask = (uintptr_t{1} << kLeafBits) - 1;
  static constexpr size_t kLeafWords = (size_t{1} << kLeafBits) / 64;
  using Leaf = std::atomic<uint64_t>;
  using Middle = RegistryMiddle;
  static_assert(sizeof(Middle) == sizeof(Leaf*) << kMiddleBits);
  using Counters = AllocatorCounters;

  static bool Aligned(const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return ((a & 15) | (a >> (4 + kLeafBits + kMiddleBits + kTopBits))) == 0 && a != 0;
  }
  static uintptr_t Granule(const void* p) { return reinterpret_cast<uintptr_t>(p) >> 4; }

  // Clears a bit atomically and says whether it was set (one locked instruction on x86-64).
  static bool TestAndClear(std::atomic<uint64_t>& word, unsigned bit) {
#if defined(__x86_64__) && !QV_THREAD_SANITIZER  // the sanitizer sees through atomics, not asm
    static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t));
    bool was;
    asm volatile("lock btrq %2, %0" : "+m"(word), "=@ccc"(was) : "r"(static_cast<uint64_t>(bit)) : "memory");
    return was;
#else
    const uint64_t mask = uint64_t{1} << bit;
    return (word.fetch_and(~mask, std::memory_order_acq_rel) & mask) != 0;
#endif
  }

  // The leaf of granule g; made (with its middle node) when `make` is set, else null when absent.
  Leaf* LeafFor(uintptr_t g, bool make) {
    std::atomic<Middle*>& top = top_[g >> (kLeafBits + kMiddleBits)];
    Middle* middle = top.load(std::memory_order_acquire);
    if (__builtin_expect(!middle, 0)) {
      if (!make) return nullptr;
      middle = Install(top, sizeof(Middle));
    }
    std::atomic<Leaf*>& slot = middle->leaves[(g >> kLeafBits) & ((uintptr_t{1} << kMiddleBits) - 1)];
    Leaf* leaf = slot.load(std::memory_order_acquire);
    if (__builtin_expect(!leaf, 0)) {
      if (!make) return nullptr;
      leaf = Install(slot, kLeafWords * sizeof(Leaf));
    }
    return leaf;
  }
  // Puts a new zeroed node into an empty slot; a thread that loses the race frees its own.
  // Nodes are pages of the system's: a leaf has only the few pages that cover live blocks
  // written, where zeroing it on the heap would touch all of them at start-up.
  template <typename T>
  __attribute__((noinline, cold)) static T* Install(std::atomic<T*>& slot, size_t bytes) {
    // Zero pages are all-null atomics (the registry's tables are read as zeroed memory).
    static_assert(std::is_trivially_destructible_v<T>);
    T* made = static_cast<T*>(Platform_MapZeroedPages(bytes));
    if (!made) OutOfMemoryHandler();
    T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    Platform_UnmapPages(made, bytes);
    return expected;
  }

  // The thread that made the registry (the main thread) counts without locked operations;
  // other threads (workers) count atomically.
  void Count(int64_t bytes, int64_t blocks) {
    if (__builtin_expect(onOwnerThread_, 1)) {
      owner_.bytes.store(owner_.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
      owner_.blocks.store(owner_.blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
    } else {
      others_.bytes.fetch_add(bytes, std::memory_order_relaxed);
      others_.blocks.fetch_add(blocks, std::memory_order_relaxed);
    }
  }

  std::atomic<Middle*>* top_;  // 1 << kTopBits entries
  static inline thread_local bool onOwnerThread_ = false;
  Counters& owner_;
  Counters& others_;
};

AllocatorState& Tables() { return Core_State().allocator; }

Registry Blocks() {
  static const bool ready = [] {
    // The heap keeps what a frame freed for the next one: handing the top of the heap back to
    // the system at every large free makes the next frame fault every page of it in again.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    Registry::BecomeOwner();
    return true;
  }();
  (void)ready;
  return Registry(Tables());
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

void* AllocateBlock(size_t size, bool zeroFill, uint32_t tag = 0) {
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
  h->reserved = tag;
  void* p = h + 1;
  Blocks().Add(p, size);
  return p;
}

}  // namespace

namespace MemoryManager {

#ifdef QV_TEST_SEAMS
bool InjectedAllocationFaultFalls() {
  // Counted without a locked instruction, which would cost every allocation of these builds
  // more than the rest of the count: exact on one thread, as tests count; of threads racing on
  // the armed allocation, the exchange lets only one fail.
  AllocationFaults& f = Faults();
  const int64_t n = f.counted.load(std::memory_order_relaxed) + 1;
  f.counted.store(n, std::memory_order_relaxed);
  if (__builtin_expect(f.failAt.load(std::memory_order_relaxed) != n, 1)) return false;
  int64_t armed = n;
  return f.failAt.compare_exchange_strong(armed, 0);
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

void* AllocateTagged(size_t size, uint32_t tag, const char* file, int line) {
  if (size == 0) return nullptr;
  void* p = AllocateBlock(size, false, tag);
  if (p == nullptr) OutOfMemoryHandler();
  return p;
}

// On the path of every text's copy and release: the registry alone (a registry not made yet
// holds nothing), and the header's guards are not looked at, as only blocks it holds are read.
uint32_t TagOf(const void* p) { return Registry(Tables()).Contains(p) ? HeaderOf(p)->reserved : 0; }

void Release(void* p) {
  if (p == nullptr) return;
  // Interior and foreign pointers are not registered and are never freed here, but for the bytes
  // of a text: code that predates shared texts frees a value's text it took over, which lets go
  // of that value's reference.
  bool damaged = false;
  if (!Blocks().Remove(p, &damaged)) {
    if (char* text = static_cast<char*>(p); Text_IsBlock(text)) Text_Drop(text);
    return;
  }
  MemoryBlockHeader* h = HeaderOf(p);
  if (damaged) {
    // Something wrote over the header: its size cannot be trusted, so the block is let go.
    platform::Console_Error("MemoryManager::Release: guard words of %p are damaged\n", p);
    return;
  }
  h->guard1 = 0;  // a stale copy of p no longer passes the guard check
  h->guard2 = 0;
  std::free(h);
}

void* Reallocate(void* p, size_t size, const char* file, int line, bool zeroFill) {
  if (p == nullptr) return Allocate(size, file, line, zeroFill);
  if (!IsLiveBlock(p)) {
    if (IsInteriorPointer(p)) return p;
    // A programming error: continuing would copy from or free memory of unknown size.
    platform::Console_FlushOutput();
    platform::Console_Error("MemoryManager::Reallocate: %p is not a tracked block (%s:%d)\n", p,
                            file != nullptr ? file : "?", line);
    std::abort();
  }
  size_t old = HeaderOf(p)->size & kSizeMask;
  if (old >= size) return p;
  if (size >= kMaxBlock) {
    OutOfMemoryHandler();
    std::abort();
  }
  // Grown by the heap, in place when it can be: the block leaves the registry while it may move,
  // and only the new tail is zero-filled (when asked).
  bool damaged = false;
  if (!Blocks().Remove(p, &damaged) || damaged) {
    platform::Console_Error("MemoryManager::Reallocate: %p changed under the call (%s:%d)\n", p,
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
  if (zeroFill) std::memset(static_cast<char*>(grown) + old, 0, size - old);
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
  if (Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(total),
                         static_cast<unsigned long>(total));
}

void DumpStats(int level, const char* title) {}

void NextFrame() { Tables().frameCount.fetch_add(1, std::memory_order_relaxed); }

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
uint32_t FrameCount() { return Tables().frameCount.load(); }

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
