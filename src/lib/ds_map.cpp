#include "lib/ds_map.h"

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
  return std::memcmp(&a->real, &b->real, sizeof(double)) == 0;
}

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

void DsMapEntryDeleter::operator()(DsMapEntry* e) const {
  Ds_Release(&e->key);
  Ds_Release(&e->value);
  delete e;
}

CDS_Map::CDS_Map(int32_t buckets) : table_(NormaliseBuckets(buckets)) {}

CDS_Map::~CDS_Map() { Clear(); }

size_t CDS_Map::IndexSlot(const Node* n) const {
  // Fibonacci hashing spreads the CRC over the index; the buckets use its low bits already.
  return static_cast<size_t>((uint64_t(static_cast<uint32_t>(n->key)) * 0x9E3779B97F4A7C15ull) >> 32) &
         (index_.size() - 1);
}

CDS_Map::Node* CDS_Map::FindNode(const ScriptValue* key, uint32_t hash) const {
  if (index_.empty()) return nullptr;
  const size_t mask = index_.size() - 1;
  size_t i = static_cast<size_t>((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  for (Node* n; (n = index_[i]) != nullptr; i = (i + 1) & mask) {
    if (static_cast<uint32_t>(n->key) == hash && SameKey(&n->value->key, key)) return n;
  }
  return nullptr;
}

void CDS_Map::IndexGrow() {
  std::vector<Node*> old;
  old.swap(index_);
  index_.assign(old.empty() ? 16 : old.size() * 2, nullptr);
  indexed_ = 0;
  for (Node* n : old)
    if (n) IndexInsert(n);
}

void CDS_Map::IndexInsert(Node* n) {
  if ((indexed_ + 1) * 2 > index_.size()) IndexGrow();
  const size_t mask = index_.size() - 1;
  size_t i = IndexSlot(n);
  while (index_[i]) i = (i + 1) & mask;
  index_[i] = n;
  ++indexed_;
}

void CDS_Map::IndexErase(Node* n) {
  if (index_.empty()) return;
  const size_t mask = index_.size() - 1;
  size_t i = IndexSlot(n);
  while (index_[i] && index_[i] != n) i = (i + 1) & mask;
  if (!index_[i]) return;  // a later entry of a repeated key: not indexed
  // Backward shift: every later node of the probe run that may move into the hole does.
  for (size_t j = (i + 1) & mask; index_[j]; j = (j + 1) & mask) {
    const size_t home = IndexSlot(index_[j]);
    const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (between) continue;
    index_[i] = index_[j];
    i = j;
  }
  index_[i] = nullptr;
  --indexed_;
}

void CDS_Map::Link(uint32_t hash, DsMapEntry* entry) {
  const bool repeated = FindNode(&entry->key, hash) != nullptr;
  Node* n = table_.Insert(static_cast<int32_t>(hash), entry);
  if (repeated) mayRepeat_ = true;
  else IndexInsert(n);
}

void CDS_Map::Unlink(Node* n) {
  const bool indexed = FindNode(&n->value->key, static_cast<uint32_t>(n->key)) == n;
  if (indexed) {
    IndexErase(n);
    // The next entry of a repeated key becomes the one found.
    if (mayRepeat_) {
      for (Node* m = n->next; m; m = m->next) {
        if (m->key == n->key && SameKey(&m->value->key, &n->value->key)) {
          IndexInsert(m);
          break;
        }
      }
    }
  }
  DsMapEntryDeleter()(table_.Unlink(n));  // a nested container the value marks stays alive
}

DsMapEntry* CDS_Map::Find(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  return n ? n->value : nullptr;
}

void CDS_Map::Append(uint32_t hash, const ScriptValue* key, const ScriptValue* value) {
  // Callers have looked the key up: it is new.
  IndexInsert(table_.Insert(static_cast<int32_t>(hash), new DsMapEntry{Ds_StoreCopy(key), Ds_StoreCopy(value)}));
}

bool CDS_Map::Add(const ScriptValue* key, const ScriptValue* value) {
  uint32_t hash = HashKey(key);
  if (FindNode(key, hash)) return false;
  Append(hash, key, value);
  return true;
}

void CDS_Map::Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* old) {
  uint32_t hash = HashKey(key);
  Node* n = FindNode(key, hash);
  if (n) {
    if (old) Ds_Assign(old, &n->value->value);
    Ds_Assign(&n->value->value, value);
    return;
  }
  if (old) Ds_Assign(old, value);
  Append(hash, key, value);
}

bool CDS_Map::Replace(const ScriptValue* key, const ScriptValue* value) {
  uint32_t hash = HashKey(key);
  if (Node* n = FindNode(key, hash)) {
    Ds_Assign(&n->value->value, value);
    return true;
  }
  Append(hash, key, value);
  return false;
}

void CDS_Map::Delete(const ScriptValue* key) {
  if (Node* n = FindNode(key, HashKey(key))) Unlink(n);
}

std::vector<ScriptValue> CDS_Map::DetachAll() {
  std::vector<ScriptValue> values;
  values.reserve(static_cast<size_t>(table_.Count()));
  for (int32_t b = 0; b < table_.BucketCount(); ++b) {
    HashBucket<DsMapEntry>& bucket = table_.Buckets()[b];
    while (bucket.first) {
      DsMapEntry* e = table_.Unlink(bucket.first);
      Ds_Release(&e->key);
      values.push_back(e->value);
      delete e;
    }
  }
  std::vector<Node*>().swap(index_);
  indexed_ = 0;
  mayRepeat_ = false;
  return values;
}

void CDS_Map::Clear() {
  // Detach first: destroying a nested container may reach back to this map.
  std::vector<ScriptValue> values = DetachAll();
  Ds_ReleaseWithNested(this, values.data(), values.size());
}

void CDS_Map::Copy(const CDS_Map& source) {
  if (&source == this) return;
  std::vector<ScriptValue> values = DetachAll();
  Ds_FreeValues(&values);
  source.ForEach([&](const DsMapEntry& e) {
    Link(HashKey(&e.key), new DsMapEntry{Ds_StoreCopy(&e.key), Ds_StoreCopy(&e.value)});
  });
}

const CDS_Map::Node* CDS_Map::NextNode(const Node* n) const {
  if (n->next) return n->next;
  HashBucket<DsMapEntry>* buckets = table_.Buckets();
  for (int32_t b = (n->key & table_.Mask()) + 1; b < table_.BucketCount(); ++b) {
    if (buckets[b].first) return buckets[b].first;
  }
  return nullptr;
}

const CDS_Map::Node* CDS_Map::PrevNode(const Node* n) const {
  if (n->prev) return n->prev;
  HashBucket<DsMapEntry>* buckets = table_.Buckets();
  for (int32_t b = (n->key & table_.Mask()) - 1; b >= 0; --b) {
    if (buckets[b].last) return buckets[b].last;
  }
  return nullptr;
}

const ScriptValue* CDS_Map::FindFirst() const {
  HashBucket<DsMapEntry>* buckets = table_.Buckets();
  for (int32_t b = 0; b < table_.BucketCount(); ++b)
    if (buckets[b].first) return &buckets[b].first->value->key;
  return nullptr;
}

const ScriptValue* CDS_Map::FindLast() const {
  HashBucket<DsMapEntry>* buckets = table_.Buckets();
  for (int32_t b = table_.BucketCount() - 1; b >= 0; --b)
    if (buckets[b].last) return &buckets[b].last->value->key;
  return nullptr;
}

// The first entry with the key is also the first in iteration order, so the hash lookup finds
// the same entry a walk from the start would, without the walk.
const ScriptValue* CDS_Map::FindNext(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  const Node* next = n ? NextNode(n) : nullptr;
  return next ? &next->value->key : nullptr;
}

const ScriptValue* CDS_Map::FindPrevious(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  const Node* prev = n ? PrevNode(n) : nullptr;
  return prev ? &prev->value->key : nullptr;
}

std::string CDS_Map::WriteText() const {
  std::string out;
  ForEach([&](const DsMapEntry& e) {
    bool keyString = e.key.kind == VALUE_STRING;
    bool valueString = e.value.kind == VALUE_STRING;
    if (!out.empty()) out.push_back(',');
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
    if (!ReadField(valueBegin, valueEnd, valueString, &e.value)) {
      Ds_Release(&e.key);
      return fail();
    }
    entries.push_back(e);
    p = *valueEnd == ',' ? valueEnd + 1 : valueEnd;
  }
  std::vector<ScriptValue> old = DetachAll();
  Ds_FreeValues(&old);
  // Entries go in as read, without a lookup: a text naming a key twice keeps both.
  for (DsMapEntry& e : entries) Link(HashKey(&e.key), new DsMapEntry(e));
  return true;
}
