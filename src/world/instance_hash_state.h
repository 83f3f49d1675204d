// The instance hash: instances by id, in buckets of doubly linked nodes.
#pragma once

#include <cstdint>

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
  InstanceHashBucket buckets[InstanceHash::kBuckets];
  int32_t count = 0;
};
