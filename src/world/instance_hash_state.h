// The instance hash: instances by id, in buckets of doubly linked nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/instance_hash.h"

class CInstance;

struct InstanceHashNode {
  InstanceHashNode* prev;
  InstanceHashNode* next;
  int32_t key;
  CInstance* instance;
  // One per instance made: from slabs (world/slab_pool.h), not the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);
};

struct InstanceHashBucket {
  InstanceHashNode* head = nullptr;
  InstanceHashNode* tail = nullptr;
};

struct InstanceHashState {
  // Mapped pages, not the heap: the arrays a growing hash lets go would otherwise stay behind as
  // holes among the small blocks the running code asks for, and make every later request dearer.
  InstanceHashBucket* buckets = nullptr;  // made with the first instance
  size_t bucketCount = 0;                 // a power of two: a key's bucket is key AND (count - 1)
  int32_t count = 0;
};
