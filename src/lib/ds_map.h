// The ds_map container: entries {key, value} in a chained hash table keyed by the 32-bit CRC of
// the key (its text, or the 8 bytes of a real). Iteration runs bucket by bucket, and within a
// bucket from the oldest entry to the newest. Keys are told apart by their kind and bytes, not by
// the hash alone, so two keys whose hashes collide are still two entries. The buckets give the
// order only: an open-addressed index from key to node finds an entry in constant time however
// long the chains grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers.h"
#include "core/script_value.h"

struct DsMapEntry {
  ScriptValue key;
  ScriptValue value;
};

// Frees an entry's key and value (never the containers a value marks) and the entry.
struct DsMapEntryDeleter {
  void operator()(DsMapEntry* e) const;
};

class CDS_Map {
 public:
  static constexpr int32_t kDefaultBuckets = 4096;
  static constexpr int32_t kMaxBuckets = 1 << 20;
  // Any bucket count is made a positive power of two (rounded up, at most kMaxBuckets).
  explicit CDS_Map(int32_t buckets = kDefaultBuckets);
  ~CDS_Map();  // Clear (nested containers included), then the table
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  DsMapEntry* Find(const ScriptValue* key);
  bool Add(const ScriptValue* key, const ScriptValue* value);
  void Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old);
  bool Replace(const ScriptValue* key, const ScriptValue* value);
  void Delete(const ScriptValue* key);
  bool Exists(const ScriptValue* key) { return Find(key) != nullptr; }
  int32_t Size() const { return table_.Count(); }
  bool Empty() const { return table_.Count() == 0; }
  void Clear();
  void Copy(const CDS_Map& source);
  const ScriptValue* FindFirst() const;
  const ScriptValue* FindLast() const;
  const ScriptValue* FindNext(const ScriptValue* key);
  const ScriptValue* FindPrevious(const ScriptValue* key);
  std::string WriteText() const;
  // False (map unchanged) for malformed text; otherwise the map is emptied (nested containers
  // are kept alive) and refilled.
  bool ReadText(const char* text);

  int32_t BucketCount() const { return table_.BucketCount(); }
  // Walks every entry in iteration order.
  template <typename F>
  void ForEach(F&& visit) const {
    HashIterator<DsMapEntry, DsMapEntryDeleter> it(&table_);
    while (const DsMapEntry* e = it.Next()) visit(*e);
  }
  // The table itself, keyed by the 32-bit hash of each key (for the debugger's walk).
  const Hash<DsMapEntry, DsMapEntryDeleter>& Table() const { return table_; }

  static uint32_t HashKey(const ScriptValue* key);

 private:
  using Node = HashNode<DsMapEntry>;

  Node* FindNode(const ScriptValue* key, uint32_t hash) const;
  void Append(uint32_t hash, const ScriptValue* key, const ScriptValue* value);
  // Links an entry at the end of its bucket; the index keeps the oldest node of each key.
  void Link(uint32_t hash, DsMapEntry* entry);
  void Unlink(Node* n);

  // The index: linear probing over node pointers (null is free), at most half full.
  size_t IndexSlot(const Node* n) const;
  void IndexInsert(Node* n);
  void IndexErase(Node* n);
  void IndexGrow();
  // Empties the table and returns the values in iteration order; keys are freed.
  std::vector<ScriptValue> DetachAll();
  const Node* NextNode(const Node* n) const;
  const Node* PrevNode(const Node* n) const;

  Hash<DsMapEntry, DsMapEntryDeleter> table_;
  std::vector<Node*> index_;
  size_t indexed_ = 0;
  // A text read may name a key twice; both entries stay, and deleting the first must find the
  // second. Set until the map is emptied.
  bool mayRepeat_ = false;
};
