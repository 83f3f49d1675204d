// The hash store of user variables by id: the globals, the locals of one code run, and the
// variables of an instance without value slots.
#pragma once

#include <cstdint>

#include "core/core_state.h"
#include "core/script_value.h"

class IBuffer;
struct tagIConsole;

// Nodes never move once made (a value inside may own an array block, which is tied to its
// address) and are never returned to the heap: cleared nodes go to a process-wide free list.
struct VariableNode {
  VariableNode* bucketNext;
  VariableNode* allNext;
  ScriptValue value;
  int32_t id;
};

// Where code found an instance variable last: the node in the store of the instance `key` names
// (its address for self or other named in the code, its id for an instance by id), good while
// `stamp` is the instance stores' (script/instance_stores.h).
struct InstanceSite {
  uint64_t stamp = 0;  // 0: never filled
  uintptr_t key = 0;
  VariableNode* node = nullptr;
};

// How a variable that was never set reads: Core_VariableUnsetIsError() false gives real 0 and
// success; true gives the real 12345678.9 and failure (a game option).
constexpr double VARIABLE_UNSET_VALUE = 12345678.9;

class CVariableList {
 public:
  static constexpr int32_t kBuckets = 64;

  CVariableList();
  virtual ~CVariableList();
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;

  void Clear();
  bool Get(int32_t id, int32_t arrayIndex, ScriptValue* out);
  // Creates the variable when missing; an element outside the array shows only in the
  // out-of-range record.
  void Set(int32_t id, int32_t arrayIndex, const ScriptValue* value);
  // Inline: the machine looks up instance variables on every access.
  VariableNode* Find(int32_t id) const {
    for (VariableNode* n = buckets_[BucketOf(id)]; n; n = n->bucketNext)
      if (n->id == id) return n;
    return nullptr;
  }
  static int32_t BucketOf(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) % kBuckets); }
  VariableNode* FindOrCreate(int32_t id);
  // Clear, then a deep copy of every variable of the other store.
  void CopyFrom(const CVariableList* other);
  void Save(IBuffer* buffer) const;
  // Replaces the store with the one in the buffer. Bad input (a count beyond what the bytes can
  // hold, a missing name, a bad value) leaves the store as it was and returns false.
  bool Load(IBuffer* buffer);
  void Dump(tagIConsole* console) const;

  int32_t Count() const { return count_; }
  VariableNode* Bucket(int32_t i) const { return buckets_[i]; }
  VariableNode* AllNodes() const { return all_; }

  // Spare nodes kept for reuse (tests and statistics).
  static int32_t FreeNodeCount();

 private:
  VariableNode* NewNode(int32_t id);
  void SwapWith(CVariableList& other);

  VariableNode* buckets_[kBuckets];
  VariableNode* all_;
  int32_t count_;
};
