/*
 * Stores key and value pairs in nodes that belong to two structures at once. Bucket chains fix the
 * iteration order, while a separate probing index answers lookups. A key is hashed once per
 * operation, looked up through the index, and a new entry is then linked into its chain and
 * indexed. Removal goes the other way: out of the index first, then out of the chain and onto the
 * free list. When a key occurs more than once, the index holds only its oldest node. Nodes refer
 * to each other by position, so the node array may grow without breaking the links.
 */
#include "lib/ds_map.h"

#include <algorithm>
#include <cstring>

#include "core/checksums.h"
#include "lib/ds_tables.h"
#include "lib/ds_text.h"
#include "lib/ds_value.h"

namespace {

bool IsStringKey(const ScriptValue* key) { return key->kind == VALUE_STRING; }

// Same key: both strings with the same bytes, or both non-strings with the same real bits.
bool SameKey(const ScriptValue* a, const ScriptValue* b) {
  bool sa = IsStringKey(a);
  if (sa != IsStringKey(b)) return false;
  if (sa) return std::strcmp(a->str ? a->str : "", b->str ? b->str : "") == 0;
  // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match an identical NaN. HashKey hashes
  // the same 8 bytes, so keys equal here have equal hashes.
  return std::memcmp(&a->real, &b->real, sizeof(double)) == 0;
}

// 5 becomes 8, as p goes 1, 2, 4, 8. A power of two is required because bucketCount_ - 1 is the
// bit mask that picks a bucket. The cap is checked first, so the shift cannot overflow.
int32_t NormaliseBuckets(int32_t n) {
  if (n <= 1) return 1;
  if (n >= CDS_Map::kMaxBuckets) return CDS_Map::kMaxBuckets;
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

uint32_t CDS_Map::HashKey(const ScriptValue* key) {
  if (IsStringKey(key)) return CRC32_HashString(key->str ? key->str : "");
  unsigned char bytes[8];
  std::memcpy(bytes, &key->real, 8);
  return CRC32_HashBytes(bytes, 8);
}

CDS_Map::CDS_Map(int32_t buckets) : bucketCount_(NormaliseBuckets(buckets)) {}

CDS_Map::~CDS_Map() { Clear(); }

size_t CDS_Map::Home(uint32_t hash) const {
  // Fibonacci hashing spreads the CRC over the index; the buckets use its low bits already.
  return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> 32) & (index_.size() - 1);
}

// Probes from the home slot until a free one. The loop has no other bound, so it relies on
// IndexInsert keeping at least half the slots free. The hash is tested first, so a node is read
// only when its hash matches.
int32_t CDS_Map::FindNode(const ScriptValue* key, uint32_t hash) const {
  if (index_.empty()) return kNone;
  const size_t mask = index_.size() - 1;
  for (size_t i = Home(hash);; i = (i + 1) & mask) {
    const Slot& s = index_[i];
    if (s.node == kNone) return kNone;
    if (s.hash == hash && SameKey(&nodes_[s.node].entry.key, key)) return s.node;
  }
}

void CDS_Map::Place(Slot slot) {
  const size_t mask = index_.size() - 1;
  size_t i = Home(slot.hash);
  while (index_[i].node != kNone) i = (i + 1) & mask;
  index_[i] = slot;
}

void CDS_Map::IndexGrow() {
  std::vector<Slot> old;
  old.swap(index_);
  // The mask changes with the size, so every slot is placed anew; the hash kept in the slot saves
  // reading the nodes.
  index_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, kNone});
  for (const Slot& s : old)
    if (s.node != kNone) Place(s);
}

void CDS_Map::IndexInsert(int32_t n) {
  // The ninth key in 16 slots gives 18 > 16 and doubles the index to 32. An empty index gives 2 >
  // 0 and gets its first 16 slots.
  if ((indexed_ + 1) * 2 > index_.size()) IndexGrow();
  Place(Slot{nodes_[n].hash, n});
  ++indexed_;
}

// n must be in the index, or the search for its slot would not end. An entry that
// AppendMaybeRepeated left out must not be passed here.
void CDS_Map::IndexErase(int32_t n) {
  const size_t mask = index_.size() - 1;
  size_t i = Home(nodes_[n].hash);
  while (index_[i].node != n) i = (i + 1) & mask;
  // Backward shift: every later slot of the probe run that may move into the hole does.
  for (size_t j = (i + 1) & mask; index_[j].node != kNone; j = (j + 1) & mask) {
    const size_t home = Home(index_[j].hash);
    // True when the home lies after the hole i and up to j, wrapping round. Such an entry must
    // stay, since a probe starting at its home would miss it in the hole. With 16 slots, the hole
    // at 15 and j = 1, home 0 stays and home 15 moves.
    const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (between) continue;
    index_[i] = index_[j];
    i = j;
  }
  index_[i] = Slot{0, kNone};
  --indexed_;
}

// Reuses a freed node if there is one, else grows the array, which may move the nodes and so
// invalidate pointers to entries. The node joins the tail of its chain, keeping the chain oldest
// first. Indexing it is left to the caller.
int32_t CDS_Map::LinkNode(uint32_t hash, const DsMapEntry& entry) {
  int32_t n = freeNodes_;
  if (n != kNone) {
    freeNodes_ = nodes_[n].next;
  } else {
    n = static_cast<int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  if (buckets_.empty()) buckets_.assign(static_cast<size_t>(bucketCount_), Bucket{kNone, kNone});
  Bucket& b = buckets_[hash & static_cast<uint32_t>(bucketCount_ - 1)];
  nodes_[n] = Node{entry, hash, b.last, kNone};
  if (b.last != kNone) nodes_[b.last].next = n;
  else b.first = n;
  b.last = n;
  ++count_;
  return n;
}

void CDS_Map::Append(uint32_t hash, const DsMapEntry& entry) { IndexInsert(LinkNode(hash, entry)); }

void CDS_Map::AppendMaybeRepeated(uint32_t hash, const DsMapEntry& entry) {
  const bool repeated = FindNode(&entry.key, hash) != kNone;
  const int32_t n = LinkNode(hash, entry);
  if (repeated) mayRepeat_ = true;
  else IndexInsert(n);
}

// Works on the chain only; Delete has already taken n out of the index. `next` is reused for the
// free list, so whatever follows the chain from n must be done before this.
void CDS_Map::Unlink(int32_t n) {
  Node& node = nodes_[n];
  Bucket& b = buckets_[node.hash & static_cast<uint32_t>(bucketCount_ - 1)];
  if (node.prev != kNone) nodes_[node.prev].next = node.next;
  else b.first = node.next;
  if (node.next != kNone) nodes_[node.next].prev = node.prev;
  else b.last = node.prev;
  Ds_Release(&node.entry.key);
  Ds_Release(&node.entry.value);  // a nested container the value marks stays alive
  node.next = freeNodes_;
  freeNodes_ = n;
  --count_;
}

ScriptValue CDS_Map::Stored(ScriptValue* value, Store how) {
  // Only a text moves: an array's block knows the slot that owns it.
  if (how == Store::Take && value->kind == VALUE_STRING) {
    ScriptValue taken = *value;
    taken.real = 0;
    *value = ScriptValue{};
    return taken;
  }
  return Ds_StoreCopy(value);
}

void CDS_Map::Put(ScriptValue* slot, ScriptValue* value, Store how) {
  if (slot == value) return;
  ScriptValue stored = Stored(value, how);  // before the release: value may lie inside the slot's array
  Ds_Release(slot);
  *slot = stored;
}

DsMapEntry* CDS_Map::Find(const ScriptValue* key) {
  const int32_t n = FindNode(key, HashKey(key));
  return n != kNone ? &nodes_[n].entry : nullptr;
}

bool CDS_Map::AddStoring(ScriptValue* key, ScriptValue* value, Store how) {
  const uint32_t hash = HashKey(key);
  // A key already present leaves both arguments as they were, even under Take, so the caller still
  // owns them.
  if (FindNode(key, hash) != kNone) return false;
  Append(hash, DsMapEntry{Stored(key, how), Stored(value, how)});
  return true;
}

void CDS_Map::SetStoring(ScriptValue* key, ScriptValue* value, ScriptValue* old, Store how) {
  const uint32_t hash = HashKey(key);
  if (const int32_t n = FindNode(key, hash); n != kNone) {
    if (old) Ds_Assign(old, &nodes_[n].entry.value);
    Put(&nodes_[n].entry.value, value, how);
    return;
  }
  // With no earlier entry, `old` receives the new value. This must come before Append, because
  // under Take a text is moved out of `value`.
  if (old) Ds_Assign(old, value);
  Append(hash, DsMapEntry{Stored(key, how), Stored(value, how)});
}

bool CDS_Map::ReplaceStoring(ScriptValue* key, ScriptValue* value, Store how) {
  const uint32_t hash = HashKey(key);
  if (const int32_t n = FindNode(key, hash); n != kNone) {
    Put(&nodes_[n].entry.value, value, how);
    return true;
  }
  Append(hash, DsMapEntry{Stored(key, how), Stored(value, how)});
  return false;
}

// The copying forms never write to what they are given.
bool CDS_Map::Add(const ScriptValue* key, const ScriptValue* value) {
  return AddStoring(const_cast<ScriptValue*>(key), const_cast<ScriptValue*>(value), Store::Copy);
}
void CDS_Map::Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old) {
  SetStoring(const_cast<ScriptValue*>(key), const_cast<ScriptValue*>(value), old, Store::Copy);
}
bool CDS_Map::Replace(const ScriptValue* key, const ScriptValue* value) {
  return ReplaceStoring(const_cast<ScriptValue*>(key), const_cast<ScriptValue*>(value), Store::Copy);
}
bool CDS_Map::AddTaking(ScriptValue* key, ScriptValue* value) { return AddStoring(key, value, Store::Take); }
void CDS_Map::SetTaking(ScriptValue* key, ScriptValue* value, ScriptValue* old) {
  SetStoring(key, value, old, Store::Take);
}
bool CDS_Map::ReplaceTaking(ScriptValue* key, ScriptValue* value) { return ReplaceStoring(key, value, Store::Take); }

void CDS_Map::Delete(const ScriptValue* key) {
  const int32_t n = FindNode(key, HashKey(key));
  if (n == kNone) return;
  IndexErase(n);
  // The next entry of a repeated key (same chain, later) becomes the one found.
  if (mayRepeat_) {
    // A repeat has the same hash, hence the same bucket, and is newer, so it lies further down
    // this chain. The walk must run before Unlink, which releases the key compared here and
    // overwrites `next`.
    for (int32_t m = nodes_[n].next; m != kNone; m = nodes_[m].next) {
      if (nodes_[m].hash == nodes_[n].hash && SameKey(&nodes_[m].entry.key, &nodes_[n].entry.key)) {
        IndexInsert(m);
        break;
      }
    }
  }
  Unlink(n);
}

void CDS_Map::Reset() {
  nodes_.clear();
  freeNodes_ = kNone;
  count_ = 0;
  buckets_.clear();
  // The swap gives up the index's storage; the next insert starts again at 16 slots.
  std::vector<Slot>().swap(index_);
  indexed_ = 0;
  mayRepeat_ = false;
}

// A free node holds real 0s, so the whole array is released without telling live nodes apart.
void CDS_Map::FreeAll() {
  for (Node& n : nodes_) {
    Ds_Release(&n.entry.key);
    Ds_Release(&n.entry.value);
  }
  Reset();
}

std::vector<ScriptValue> CDS_Map::DetachValues() {
  std::vector<ScriptValue> values;
  values.reserve(static_cast<size_t>(count_));
  // The values are handed over as they stand, without Ds_StoreCopy, so the caller must release
  // them; only the keys are released here.
  ForEach([&](const DsMapEntry& e) { values.push_back(e.value); });
  for (Node& n : nodes_) Ds_Release(&n.entry.key);
  Reset();
  return values;
}

void CDS_Map::Clear() {
  const bool nested = std::any_of(nodes_.begin(), nodes_.end(),
                                  [](const Node& n) { return Ds_NestedKind(n.entry.value) != 0; });
  if (!nested) return FreeAll();
  // Detach first: destroying a nested container may reach back to this map. The marked values
  // destroy what they name in iteration order.
  std::vector<ScriptValue> values = DetachValues();
  Ds_ReleaseWithNested(this, values.data(), values.size());
}

void CDS_Map::Copy(const CDS_Map& source) {
  if (&source == this) return;
  FreeAll();
  nodes_.reserve(static_cast<size_t>(source.count_));
  // Walking the chains from `first` keeps repeated keys oldest first. This map keeps its own
  // bucket count, so if the counts differ its iteration order can differ from the source's.
  for (const Bucket& b : source.buckets_) {
    for (int32_t n = b.first; n != kNone; n = source.nodes_[n].next) {
      const Node& s = source.nodes_[n];
      AppendMaybeRepeated(s.hash, DsMapEntry{Ds_StoreCopy(&s.entry.key), Ds_StoreCopy(&s.entry.value)});
    }
  }
}

int32_t CDS_Map::NextNode(int32_t n) const {
  if (nodes_[n].next != kNone) return nodes_[n].next;
  // The chain has ended, so the scan goes on from the bucket after the node's own. With 4096
  // buckets a hash of 4097 belongs to bucket 1, and the scan starts at 2.
  for (int32_t b = static_cast<int32_t>(nodes_[n].hash & static_cast<uint32_t>(bucketCount_ - 1)) + 1;
       b < bucketCount_; ++b) {
    if (buckets_[b].first != kNone) return buckets_[b].first;
  }
  return kNone;
}

int32_t CDS_Map::PrevNode(int32_t n) const {
  if (nodes_[n].prev != kNone) return nodes_[n].prev;
  for (int32_t b = static_cast<int32_t>(nodes_[n].hash & static_cast<uint32_t>(bucketCount_ - 1)) - 1; b >= 0;
       --b) {
    if (buckets_[b].last != kNone) return buckets_[b].last;
  }
  return kNone;
}

const ScriptValue* CDS_Map::FindFirst() const {
  for (const Bucket& b : buckets_)
    if (b.first != kNone) return &nodes_[b.first].entry.key;
  return nullptr;
}

const ScriptValue* CDS_Map::FindLast() const {
  for (auto b = buckets_.rbegin(); b != buckets_.rend(); ++b)
    if (b->last != kNone) return &nodes_[b->last].entry.key;
  return nullptr;
}

// The first entry with the key is also the first in iteration order, so the hash lookup finds
// the same entry a walk from the start would, without the walk.
const ScriptValue* CDS_Map::FindNext(const ScriptValue* key) {
  const int32_t n = FindNode(key, HashKey(key));
  const int32_t next = n != kNone ? NextNode(n) : kNone;
  return next != kNone ? &nodes_[next].entry.key : nullptr;
}

const ScriptValue* CDS_Map::FindPrevious(const ScriptValue* key) {
  const int32_t n = FindNode(key, HashKey(key));
  const int32_t prev = n != kNone ? PrevNode(n) : kNone;
  return prev != kNone ? &nodes_[prev].entry.key : nullptr;
}

std::string CDS_Map::WriteText() const {
  std::string out;
  ForEach([&](const DsMapEntry& e) {
    bool keyString = e.key.kind == VALUE_STRING;
    bool valueString = e.value.kind == VALUE_STRING;
    if (!out.empty()) out.push_back(',');
    // The digit adds 1 for a string key and 2 for a string value: a string key with a real value
    // gives 1, the reverse gives 2. ReadText tests the same two bits.
    out.push_back(static_cast<char>('0' + 2 * valueString + keyString));
    out.push_back(':');
    if (keyString) Ds_HexOfString(e.key.str, &out); else Ds_HexOfReal(e.key.real, &out);
    out.push_back(':');
    if (valueString) Ds_HexOfString(e.value.str, &out); else Ds_HexOfReal(e.value.real, &out);
  });
  return out;
}

namespace {

bool ReadField(const char* begin, const char* end, bool isString, ScriptValue* out) {
  if (isString) {
    std::string text;
    if (!Ds_ReadHexString(begin, end, &text)) return false;
    *out = ScriptValue_String(text.c_str());
    return true;
  }
  *out = ScriptValue{};
  return Ds_ReadHexReal(begin, end, &out->real);
}

}  // namespace

// Decodes the whole text into `entries` before touching the map, which is how a failure leaves it
// unchanged. A comma after the last entry is accepted, since the loop then meets the end of the
// text.
bool CDS_Map::ReadText(const char* text) {
  std::vector<DsMapEntry> entries;
  auto fail = [&]() {
    for (DsMapEntry& e : entries) {
      Ds_Release(&e.key);
      Ds_Release(&e.value);
    }
    return false;
  };
  const char* p = text ? text : "";
  while (*p) {
    char type = p[0];
    if (type < '0' || type > '3' || p[1] != ':') return fail();
    bool keyString = (type & 1) != 0;
    bool valueString = (type & 2) != 0;
    const char* keyBegin = p + 2;
    const char* keyEnd = keyBegin;
    while (*keyEnd && *keyEnd != ':' && *keyEnd != ',') ++keyEnd;
    if (*keyEnd != ':') return fail();
    const char* valueBegin = keyEnd + 1;
    const char* valueEnd = valueBegin;
    while (*valueEnd && *valueEnd != ',' && *valueEnd != ':') ++valueEnd;
    if (*valueEnd == ':') return fail();
    DsMapEntry e{};
    if (!ReadField(keyBegin, keyEnd, keyString, &e.key)) return fail();
    // e is not in `entries` yet, so `fail` would not release its key.
    if (!ReadField(valueBegin, valueEnd, valueString, &e.value)) {
      Ds_Release(&e.key);
      return fail();
    }
    entries.push_back(e);
    p = *valueEnd == ',' ? valueEnd + 1 : valueEnd;
  }
  FreeAll();
  // A text naming a key twice keeps both entries.
  nodes_.reserve(entries.size());
  // The nodes take over the keys and values, so `entries` is dropped without releasing them.
  for (const DsMapEntry& e : entries) AppendMaybeRepeated(HashKey(&e.key), e);
  return true;
}
