// Slots for objects of one kind that the world makes and deletes in great numbers (instances and
// the nodes that list them), from slabs kept for the life of the process: a free slot holds the
// next free one, so making or deleting one is a free-list step, not the heap's. A new slab's slots
// are handed out in address order, so objects made in a row (a room's placed instances, a loop of
// creations) lie in a row; a deleted object's slot is the next one reused. Freed slots are
// poisoned under AddressSanitizer, so a use after deletion is still caught until the slot is
// reused. One pool per kind, used from the main thread only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef QV_POISON
#define QV_POISON(p, n) ((void)(p))
#define QV_UNPOISON(p, n) ((void)(p))
#endif

template <typename T, size_t kSlots>
class SlabPool {
  static_assert(sizeof(T) >= sizeof(void*) && alignof(T) >= alignof(void*), "a free slot holds a pointer");

 public:
  // Never destroyed: objects from it may outlive static destruction.
  static SlabPool& Get() {
    static SlabPool* pool = new SlabPool;
    return *pool;
  }

  void* Take() {
    if (!free_) Grow();
    void* slot = free_;
    QV_UNPOISON(slot, sizeof(T));
    free_ = *static_cast<void**>(slot);
    return slot;
  }
  void Give(void* slot) {
    *static_cast<void**>(slot) = free_;
    QV_POISON(slot, sizeof(T));
    free_ = slot;
  }

 private:
  static constexpr size_t kAlign = alignof(T) < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignof(T);
  static constexpr size_t kBytes = (kSlots * sizeof(T) + kAlign - 1) / kAlign * kAlign;  // a multiple, as asked

  void Grow() {
    auto* slab = static_cast<T*>(std::aligned_alloc(kAlign, kBytes));
    if (!slab) throw std::bad_alloc();
    slabs_.push_back(slab);
    for (size_t k = kSlots; k-- > 0;) Give(slab + k);
  }
  void* free_ = nullptr;
  std::vector<T*> slabs_;  // reachable, so leak checks see the slabs as held
};
