// The ds_map container: entries {key, value} in a chained hash table keyed by the 32-bit CRC of
// the key (its text, or the 8 bytes of a real). Iteration runs bucket by bucket, and within a
// bucket from the oldest entry to the newest. Keys are told apart by their kind and bytes, not by
// the hash alone, so two keys whose hashes collide are still two entries. The buckets give the
// order only: an open-addressed index from key to node finds an entry in constant time however
// long the chains grow. Entries live in one node array (linked by position, freed ones reused),
// so adding or removing one allocates nothing beyond its texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/script_value.h"

struct DsMapEntry {
  ScriptValue key;
  ScriptValue value;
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

  // An entry (and a key below) stays where it is until the map next changes.
  DsMapEntry* Find(const ScriptValue* key);
  bool Add(const ScriptValue* key, const ScriptValue* value);
  void Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old);
  bool Replace(const ScriptValue* key, const ScriptValue* value);
  // The same with values the caller gives up: a text that the map stores is taken over rather
  // than copied, and its place left as real 0.
  bool AddTaking(ScriptValue* key, ScriptValue* value);
  void SetTaking(ScriptValue* key, ScriptValue* value, ScriptValue* old);
  bool ReplaceTaking(ScriptValue* key, ScriptValue* value);
  void Delete(const ScriptValue* key);
  bool Exists(const ScriptValue* key) { return FindNode(key, HashKey(key)) != kNone; }
  int32_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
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

  int32_t BucketCount() const { return bucketCount_; }
  // Walks every entry in iteration order.
  template <typename F>
  void ForEach(F&& visit) const {
    for (const Bucket& b : buckets_)
      for (int32_t n = b.first; n != kNone; n = nodes_[n].next) visit(nodes_[n].entry);
  }

  static uint32_t HashKey(const ScriptValue* key);

 private:
  static constexpr int32_t kNone = -1;
  struct Node {
    DsMapEntry entry;
    uint32_t hash;
    int32_t prev;  // bucket chain, oldest first
    int32_t next;  // bucket chain; for a free node, the next free one
  };
  struct Bucket {
    int32_t first;
    int32_t last;
  };
  // A slot of the index: the key's hash beside its node, so a probe reads no node it need not.
  struct Slot {
    uint32_t hash;
    int32_t node;  // kNone: free
  };
  enum class Store { Copy, Take };
  static ScriptValue Stored(ScriptValue* value, Store how);
  // Replaces a stored value.
  static void Put(ScriptValue* slot, ScriptValue* value, Store how);

  bool AddStoring(ScriptValue* key, ScriptValue* value, Store how);
  void SetStoring(ScriptValue* key, ScriptValue* value, ScriptValue* old, Store how);
  bool ReplaceStoring(ScriptValue* key, ScriptValue* value, Store how);

  int32_t FindNode(const ScriptValue* key, uint32_t hash) const;
  // Appends an entry whose key is new to the map.
  void Append(uint32_t hash, const DsMapEntry& entry);
  // Appends an entry that may repeat a key already there (texts read, copies): the index keeps
  // the oldest node of each key.
  void AppendMaybeRepeated(uint32_t hash, const DsMapEntry& entry);
  int32_t LinkNode(uint32_t hash, const DsMapEntry& entry);
  void Unlink(int32_t n);

  // The index: linear probing, at most half full.
  size_t Home(uint32_t hash) const;
  void Place(Slot slot);
  void IndexInsert(int32_t n);
  void IndexErase(int32_t n);
  void IndexGrow();

  // Empties the map. FreeAll drops every key and value (a nested container a value marks stays);
  // DetachValues frees the keys and hands the values back in iteration order.
  void FreeAll();
  std::vector<ScriptValue> DetachValues();
  void Reset();
  int32_t NextNode(int32_t n) const;
  int32_t PrevNode(int32_t n) const;

  int32_t bucketCount_;
  std::vector<Bucket> buckets_;  // made with the first entry
  std::vector<Node> nodes_;
  int32_t freeNodes_ = kNone;
  int32_t count_ = 0;
  std::vector<Slot> index_;
  size_t indexed_ = 0;
  // A text read may name a key twice; both entries stay, and deleting the first must find the
  // second. Set until the map is emptied.
  bool mayRepeat_ = false;
};
