/*
 * Keeps script values in one vector, storing a copy of each value it is given. Methods that take a
 * position check it first and do nothing when it is out of range. Clear and the destructor also
 * destroy the containers that marked elements name, whereas Delete, Copy and Read release only the
 * elements themselves. Write and Read exchange a hex record of header, count and elements.
 */
#include "lib/ds_list.h"

#include <utility>

#include "core/random.h"
#include "lib/ds_tables.h"
#include "lib/ds_text.h"
#include "lib/ds_value.h"

CDS_List::~CDS_List() { Clear(); }

void CDS_List::Add(const ScriptValue* value) { items_.push_back(Ds_StoreCopy(value)); }

void CDS_List::Insert(int32_t position, const ScriptValue* value) {
  if (position < 0 || position > Size()) return;
  items_.insert(items_.begin() + position, Ds_StoreCopy(value));
}

bool CDS_List::Set(int32_t position, const ScriptValue* value, ScriptValue* old) {
  if (position < 0 || position >= DS_MAX_ELEMENTS) return false;
  // With 2 elements, setting position 5 resizes to 6 and leaves positions 2 to 4 as real 0; `old`
  // then receives the real 0 just made for position 5.
  if (position >= Size()) items_.resize(static_cast<size_t>(position) + 1, ScriptValue{});
  if (old) Ds_Assign(old, &items_[position]);
  Ds_Assign(&items_[position], value);
  return true;
}

void CDS_List::Replace(int32_t position, const ScriptValue* value) {
  if (position < 0 || position >= Size()) return;
  Ds_Assign(&items_[position], value);
}

void CDS_List::Delete(int32_t position) {
  if (position < 0 || position >= Size()) return;
  Ds_Release(&items_[position]);
  items_.erase(items_.begin() + position);
}

int32_t CDS_List::FindIndex(const ScriptValue* value) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (Ds_CompareValues(&items_[i], value) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void CDS_List::Clear() {
  // Take the elements out first: destroying a nested container may reach back to this list.
  std::vector<ScriptValue> items;
  items.swap(items_);
  Ds_ReleaseWithNested(this, items.data(), items.size());
}

void CDS_List::Copy(const CDS_List& source) {
  if (&source == this) return;
  Ds_FreeValues(&items_);
  items_.reserve(source.items_.size());
  for (const ScriptValue& v : source.items_) items_.push_back(Ds_StoreCopy(&v));
}

void CDS_List::Sort(bool ascending) {
  // Insertion sort: ascending keeps equal elements in order, descending reverses them.
  for (size_t i = 1; i < items_.size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      bool neighbourGreater = Ds_CompareValues(&items_[j - 1], &items_[j]) > 0;
      // Descending, 3 before 5 is not greater, so the two are swapped; 5 before 3 ends the inner
      // loop.
      if (ascending ? !neighbourGreater : neighbourGreater) break;
      std::swap(items_[j - 1], items_[j]);
    }
  }
}

void CDS_List::Shuffle() {
  int64_t count = Size();
  // Eight swaps per element: 5 elements get 40. An empty list gets no rounds, so Random_Below is
  // not called with 0.
  int64_t rounds = count * 8;
  for (int64_t r = 0; r < rounds; ++r) {
    uint32_t a = Random_Below(static_cast<int32_t>(count));
    uint32_t b = Random_Below(static_cast<int32_t>(count));
    std::swap(items_[a], items_[b]);
  }
}

std::string CDS_List::Write() const {
  DsRecordWriter w(DS_HEADER_LIST);
  w.Int(Size());
  for (const ScriptValue& v : items_) w.Value(v);
  return w.Hex();
}

bool CDS_List::Read(const char* text) {
  DsRecordReader r;
  int32_t count;
  if (!r.Open(text) || r.Int() != DS_HEADER_LIST || !r.Count(&count)) return false;
  std::vector<ScriptValue> values;
  // Decoded in full before the old elements are freed, so malformed text leaves the list
  // unchanged.
  if (!Ds_ReadValues(r, count, &values)) return false;
  // The old contents go without destroying the containers their marks named.
  Ds_FreeValues(&items_);
  items_.swap(values);
  return true;
}
