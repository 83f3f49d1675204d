// The object table: objects hashed by index.
#pragma once

#include <cstdint>

#include "world/object.h"

struct ObjectNode {
  ObjectNode* prev;
  ObjectNode* next;
  int32_t key;
  CObject* object;
};

struct ObjectTableState {
  ObjectNode* buckets[OBJECT_HASH_BUCKETS] = {};
  int32_t count = 0;
  uint32_t handlersVersion = 0;  // moves on whenever a look-up could answer differently
  bool familiesStale = false;    // parents relinked since the family lists were last refiled
};
