#include "world/instance_hash.h"

#include "world/instance.h"

namespace {

struct Node {
  Node* prev;
  Node* next;
  int32_t key;
  CInstance* instance;
};

struct Bucket {
  Node* head = nullptr;
  Node* tail = nullptr;
};

Bucket g_Buckets[InstanceHash::kBuckets];
int32_t g_Count = 0;

Bucket& BucketOf(int32_t id) { return g_Buckets[static_cast<uint32_t>(id) & (InstanceHash::kBuckets - 1)]; }

}  // namespace

namespace InstanceHash {

void Add(int32_t id, CInstance* inst) {
  Bucket& b = BucketOf(id);
  auto* node = new Node{b.tail, nullptr, id, inst};
  (b.tail ? b.tail->next : b.head) = node;
  b.tail = node;
  ++g_Count;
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
    --g_Count;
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
    --g_Count;
    return true;
  }
  return false;
}

void Clear(int32_t mode) {
  for (Bucket& b : g_Buckets) {
    Node* n = b.head;
    while (n) {
      Node* next = n->next;
      if (mode == 1) delete n->instance;
      delete n;
      n = next;
    }
    b = Bucket{};
  }
  g_Count = 0;
}

int32_t Count() { return g_Count; }

}  // namespace InstanceHash
