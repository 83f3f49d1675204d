#include "world/instance_hash.h"

#include "world/instance.h"
#include "world/world_state.h"

namespace {

using Node = InstanceHashNode;
using Bucket = InstanceHashBucket;

InstanceHashState& Hash() { return World_State().instanceHash; }

Bucket& BucketOf(int32_t id) { return Hash().buckets[static_cast<uint32_t>(id) & (InstanceHash::kBuckets - 1)]; }

}  // namespace

namespace InstanceHash {

void Add(int32_t id, CInstance* inst) {
  Bucket& b = BucketOf(id);
  auto* node = new Node{b.tail, nullptr, id, inst};
  (b.tail ? b.tail->next : b.head) = node;
  b.tail = node;
  ++Hash().count;
}

CInstance* Find(int32_t id) {
  for (Node* n = BucketOf(id).head; n; n = n->next)
    if (n->key == id) return n->instance;
  return nullptr;
}

void Remove(int32_t id, int32_t mode) {
  Bucket& b = BucketOf(id);
  for (Node* n = b.head; n; n = n->next) {
    if (n->key != id) continue;
    (n->prev ? n->prev->next : b.head) = n->next;
    (n->next ? n->next->prev : b.tail) = n->prev;
    if (mode == 1) delete n->instance;
    delete n;
    --Hash().count;
    return;
  }
}

bool RemoveInstance(int32_t id, const CInstance* inst) {
  Bucket& b = BucketOf(id);
  for (Node* n = b.head; n; n = n->next) {
    if (n->key != id || n->instance != inst) continue;
    (n->prev ? n->prev->next : b.head) = n->next;
    (n->next ? n->next->prev : b.tail) = n->prev;
    delete n;
    --Hash().count;
    return true;
  }
  return false;
}

void Clear(int32_t mode) {
  for (Bucket& b : Hash().buckets) {
    Node* n = b.head;
    while (n) {
      Node* next = n->next;
      if (mode == 1) delete n->instance;
      delete n;
      n = next;
    }
    b = Bucket{};
  }
  Hash().count = 0;
}

int32_t Count() { return Hash().count; }

}  // namespace InstanceHash
