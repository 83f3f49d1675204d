// The nodes of an object's instance lists. An instance sits in its own object's list through the
// node it carries (CInstance::object_node) and in the family lists of the object and every
// ancestor through family nodes of their own. The instance records the list holding its own node
// and chains its family nodes, each knowing its list, so leaving all of them takes no search.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;

// `next` and `instance` first: a walk over a list reads only those two.
struct ObjectInstanceNode {
  ObjectInstanceNode* next = nullptr;
  CInstance* instance = nullptr;
  ObjectInstanceNode* prev = nullptr;
};

struct ObjectInstanceList {
  ObjectInstanceNode* head = nullptr;
  ObjectInstanceNode* tail = nullptr;
  int32_t count = 0;
};

struct ObjectFamilyNode : ObjectInstanceNode {
  ObjectInstanceList* list = nullptr;  // the family list holding it
  ObjectFamilyNode* chain = nullptr;   // the instance's next family node (self first, then up)
  // At least one per instance made: from slabs (world/slab_pool.h), not the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);
};
