/*
 * Keeps the values in a vector whose back is the top. Push stores a copy, Pop hands over the
 * stored value itself, and Copy, Read and the destructor go through Clear to free what is held.
 */
#include "lib/ds_stack.h"

#include "lib/ds_text.h"
#include "lib/ds_value.h"

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const ScriptValue* value) { items_.push_back(Ds_StoreCopy(value)); }

bool CDS_Stack::Pop(ScriptValue* out) {
  if (items_.empty()) return false;
  *out = items_.back();
  // No Ds_Release here: the text or array now belongs to *out.
  items_.pop_back();
  return true;
}

const ScriptValue* CDS_Stack::Top() const { return items_.empty() ? nullptr : &items_.back(); }

void CDS_Stack::Clear() { Ds_FreeValues(&items_); }

void CDS_Stack::Copy(const CDS_Stack& source) {
  if (&source == this) return;
  Clear();
  items_.reserve(source.items_.size());
  for (const ScriptValue& v : source.items_) items_.push_back(Ds_StoreCopy(&v));
}

std::string CDS_Stack::Write() const {
  DsRecordWriter w(DS_HEADER_STACK);
  w.Int(Size());
  for (const ScriptValue& v : items_) w.Value(v);
  return w.Hex();
}

bool CDS_Stack::Read(const char* text) {
  DsRecordReader r;
  int32_t count;
  if (!r.Open(text) || r.Int() != DS_HEADER_STACK || !r.Count(&count)) return false;
  // The old items are freed once the entire record has parsed.
  std::vector<ScriptValue> values;
  if (!Ds_ReadValues(r, count, &values)) return false;
  Clear();
  items_.swap(values);
  return true;
}
