// Instance id to instance: buckets chosen by the id's low bits, each a doubly linked chain with
// new nodes at its tail. It starts with 512 buckets and doubles whenever it holds more instances
// than buckets (from its first instance on), so a look-up walks about one node at any count (a room of 100,000 instances
// would otherwise walk some 200 per look-up). It holds every instance of the current room,
// active or deactivated, and nothing else.
#pragma once

#include <cstdint>

class CInstance;

namespace InstanceHash {

constexpr int32_t kInitialBuckets = 512;

void Add(int32_t id, CInstance* inst);
CInstance* Find(int32_t id);  // the first node with that id; null when none
// Removes the first node with that id; mode 1 also deletes the instance.
void Remove(int32_t id, int32_t mode = 0);
// Removes the node of that id that holds this instance (ids may repeat across kept rooms).
bool RemoveInstance(int32_t id, const CInstance* inst);
// Removes every node (the buckets stay as many); mode 1 also deletes the instances.
void Clear(int32_t mode = 0);
int32_t Count();
int32_t BucketCount();

}  // namespace InstanceHash

// (Instance_FindById, the compiled-code entry, reaches this table through the world interface.)
