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

CDS_Map::CDS_Map(int32_t buckets) {
  int32_t n = NormaliseBuckets(buckets);
  buckets_.resize(static_cast<size_t>(n));
  mask_ = static_cast<uint32_t>(n - 1);
}

CDS_Map::~CDS_Map() { Clear(); }

CDS_Map::Node* CDS_Map::FindNode(const ScriptValue* key, uint32_t hash) const {
  for (Node* n = buckets_[hash & mask_].first; n; n = n->next) {
    if (n->hash == hash && SameKey(&n->entry.key, key)) return n;
  }
  return nullptr;
}

DsMapEntry* CDS_Map::Find(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  return n ? &n->entry : nullptr;
}

void CDS_Map::Append(uint32_t hash, const ScriptValue* key, const ScriptValue* value) {
  Node* n = new Node{};
  n->hash = hash;
  n->entry.key = Ds_StoreCopy(key);
  n->entry.value = Ds_StoreCopy(value);
  Bucket& b = buckets_[hash & mask_];
  n->prev = b.last;
  if (b.last) b.last->next = n; else b.first = n;
  b.last = n;
  ++count_;
}

void CDS_Map::Unlink(Node* n) {
  Bucket& b = buckets_[n->hash & mask_];
  if (n->prev) n->prev->next = n->next; else b.first = n->next;
  if (n->next) n->next->prev = n->prev; else b.last = n->prev;
  --count_;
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
    if (old) Ds_Assign(old, &n->entry.value);
    Ds_Assign(&n->entry.value, value);
    return;
  }
  if (old) Ds_Assign(old, value);
  Append(hash, key, value);
}

bool CDS_Map::Replace(const ScriptValue* key, const ScriptValue* value) {
  uint32_t hash = HashKey(key);
  if (Node* n = FindNode(key, hash)) {
    Ds_Assign(&n->entry.value, value);
    return true;
  }
  Append(hash, key, value);
  return false;
}

void CDS_Map::Delete(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  if (!n) return;
  Unlink(n);
  Ds_Release(&n->entry.key);
  Ds_Release(&n->entry.value);  // a nested container it marks stays alive
  delete n;
}

std::vector<ScriptValue> CDS_Map::DetachAll() {
  std::vector<ScriptValue> values;
  values.reserve(static_cast<size_t>(count_));
  for (Bucket& b : buckets_) {
    for (Node* n = b.first; n;) {
      Node* next = n->next;
      Ds_Release(&n->entry.key);
      values.push_back(n->entry.value);
      delete n;
      n = next;
    }
    b = Bucket{};
  }
  count_ = 0;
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
  source.ForEach([&](const DsMapEntry& e) { Append(HashKey(&e.key), &e.key, &e.value); });
}

const CDS_Map::Node* CDS_Map::NextNode(const Node* n) const {
  if (n->next) return n->next;
  for (size_t b = (n->hash & mask_) + 1; b < buckets_.size(); ++b) {
    if (buckets_[b].first) return buckets_[b].first;
  }
  return nullptr;
}

const CDS_Map::Node* CDS_Map::PrevNode(const Node* n) const {
  if (n->prev) return n->prev;
  for (size_t b = n->hash & mask_; b-- > 0;) {
    if (buckets_[b].last) return buckets_[b].last;
  }
  return nullptr;
}

const ScriptValue* CDS_Map::FindFirst() const {
  for (const Bucket& b : buckets_)
    if (b.first) return &b.first->entry.key;
  return nullptr;
}

const ScriptValue* CDS_Map::FindLast() const {
  for (size_t b = buckets_.size(); b-- > 0;)
    if (buckets_[b].last) return &buckets_[b].last->entry.key;
  return nullptr;
}

// The first entry with the key is also the first in iteration order, so the hash lookup finds
// the same entry a walk from the start would, without the walk.
const ScriptValue* CDS_Map::FindNext(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  const Node* next = n ? NextNode(n) : nullptr;
  return next ? &next->entry.key : nullptr;
}

const ScriptValue* CDS_Map::FindPrevious(const ScriptValue* key) {
  Node* n = FindNode(key, HashKey(key));
  const Node* prev = n ? PrevNode(n) : nullptr;
  return prev ? &prev->entry.key : nullptr;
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
  for (DsMapEntry& e : entries) {
    Node* n = new Node{};
    n->hash = HashKey(&e.key);
    n->entry = e;
    Bucket& b = buckets_[n->hash & mask_];
    n->prev = b.last;
    if (b.last) b.last->next = n; else b.first = n;
    b.last = n;
    ++count_;
  }
  return true;
}
