#include "world/instance_hash.h"

#include <new>

#include "platform/platform_memory.h"
#include "world/instance.h"
#include "world/slab_pool.h"
#include "world/world_state.h"

namespace {

using Node = InstanceHashNode;
using Bucket = InstanceHashBucket;

using NodeSlabs = SlabPool<Node, 1024>;

InstanceHashState& Hash() { return World_State().instanceHash; }

Bucket* MapBuckets(size_t count) {
  return static_cast<Bucket*>(Platform_MapZeroedPages(count * sizeof(Bucket)));  // zero: empty chains
}

Bucket& BucketIn(Bucket* buckets, size_t count, int32_t id) {
  return buckets[static_cast<uint32_t>(id) & (count - 1)];
}

// Only after the first Add: the callers that find or remove check for no buckets first.
Bucket& BucketOf(int32_t id) { return BucketIn(Hash().buckets, Hash().bucketCount, id); }

void Append(Bucket& b, Node* node) {
  node->prev = b.tail;
  node->next = nullptr;
  (b.tail ? b.tail->next : b.head) = node;
  b.tail = node;
}

void Unlink(Bucket& b, Node* n) {
  (n->prev ? n->prev->next : b.head) = n->next;
  (n->next ? n->next->prev : b.tail) = n->prev;
}

// The first buckets, or twice as many. Each old chain is walked from its head and its nodes
// appended to their new chains, so nodes of one id keep their order and Find still answers the
// first one added. When the system refuses the memory the hash keeps the buckets it has.
void Grow() {
  InstanceHashState& h = Hash();
  const size_t count = h.buckets ? h.bucketCount * 2 : InstanceHash::kInitialBuckets;
  Bucket* grown = MapBuckets(count);
  if (!grown) {
    if (!h.buckets) throw std::bad_alloc();
    return;
  }
  for (size_t k = 0; k < h.bucketCount; ++k) {
    for (Node* n = h.buckets[k].head; n;) {
      Node* next = n->next;
      Append(BucketIn(grown, count, n->key), n);
      n = next;
    }
  }
  Platform_UnmapPages(h.buckets, h.bucketCount * sizeof(Bucket));
  h.buckets = grown;
  h.bucketCount = count;
}

}  // namespace

void* InstanceHashNode::operator new(std::size_t) { return NodeSlabs::Get().Take(); }

void InstanceHashNode::operator delete(void* p) {
  if (p) NodeSlabs::Get().Give(p);
}

namespace InstanceHash {

void Add(int32_t id, CInstance* inst) {
  if (static_cast<size_t>(Hash().count) >= Hash().bucketCount) Grow();
  Append(BucketOf(id), new Node{nullptr, nullptr, id, inst});
  ++Hash().count;
}

CInstance* Find(int32_t id) {
  if (!Hash().buckets) return nullptr;
  for (Node* n = BucketOf(id).head; n; n = n->next)
    if (n->key == id) return n->instance;
  return nullptr;
}

void Remove(int32_t id, int32_t mode) {
  if (!Hash().buckets) return;
  Bucket& b = BucketOf(id);
  for (Node* n = b.head; n; n = n->next) {
    if (n->key != id) continue;
    Unlink(b, n);
    if (mode == 1) delete n->instance;
    delete n;
    --Hash().count;
    return;
  }
}

bool RemoveInstance(int32_t id, const CInstance* inst) {
  if (!Hash().buckets) return false;
  Bucket& b = BucketOf(id);
  for (Node* n = b.head; n; n = n->next) {
    if (n->key != id || n->instance != inst) continue;
    Unlink(b, n);
    delete n;
    --Hash().count;
    return true;
  }
  return false;
}

void Clear(int32_t mode) {
  for (size_t k = 0; k < Hash().bucketCount; ++k) {
    Bucket& b = Hash().buckets[k];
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
int32_t BucketCount() { return static_cast<int32_t>(Hash().bucketCount); }

}  // namespace InstanceHash
