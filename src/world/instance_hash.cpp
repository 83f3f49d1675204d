#include "world/instance_hash.h"

#include "world/instance.h"
#include "world/world_state.h"

namespace {

using Node = InstanceHashNode;
using Bucket = InstanceHashBucket;

InstanceHashState& Hash() { return World_State().instanceHash; }

Bucket& BucketIn(std::vector<Bucket>& buckets, int32_t id) {
  return buckets[static_cast<uint32_t>(id) & (buckets.size() - 1)];
}

Bucket& BucketOf(int32_t id) { return BucketIn(Hash().buckets, id); }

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

// Twice the buckets. Each old chain is walked from its head and its nodes appended to their new
// chains, so nodes of one id keep their order and Find still answers the first one added.
void Grow() {
  std::vector<Bucket>& old = Hash().buckets;
  std::vector<Bucket> grown(old.size() * 2);
  for (Bucket& b : old) {
    for (Node* n = b.head; n;) {
      Node* next = n->next;
      Append(BucketIn(grown, n->key), n);
      n = next;
    }
  }
  old.swap(grown);
}

}  // namespace

namespace InstanceHash {

void Add(int32_t id, CInstance* inst) {
  if (static_cast<size_t>(Hash().count) >= Hash().buckets.size()) Grow();
  Append(BucketOf(id), new Node{nullptr, nullptr, id, inst});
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
    Unlink(b, n);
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
    Unlink(b, n);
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
int32_t BucketCount() { return static_cast<int32_t>(Hash().buckets.size()); }

}  // namespace InstanceHash
