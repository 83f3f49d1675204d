// The instance hash: instances by id, in buckets of doubly linked nodes.
#pragma once

#include <cstdint>
#include <vector>

#include "world/instance_hash.h"

class CInstance;

struct InstanceHashNode {
  InstanceHashNode* prev;
  InstanceHashNode* next;
  int32_t key;
  CInstance* instance;
};

struct InstanceHashBucket {
  InstanceHashNode* head = nullptr;
  InstanceHashNode* tail = nullptr;
};

struct InstanceHashState {
  // A power of two: a key's bucket is key AND (size - 1).
  std::vector<InstanceHashBucket> buckets = std::vector<InstanceHashBucket>(InstanceHash::kInitialBuckets);
  int32_t count = 0;
};
