// The ds_list container: positions 0 .. count - 1. Elements may carry nesting marks that name
// other lists and maps; clearing or destroying the list destroys those (see ds_tables.h).
#pragma once

#include <string>
#include <vector>

#include "core/element_store.h"
#include "core/script_value.h"

class CDS_List : public ElementList {
 public:
  CDS_List() = default;
  virtual ~CDS_List();  // destroys the nested containers that marked elements name
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  void Add(const ScriptValue* value);
  // Nothing when position < 0 or position > count.
  void Insert(int32_t position, const ScriptValue* value);
  // Extends the list with real 0 up to position; `old` (when given) receives the previous value.
  // False (nothing done) for a negative position or one beyond the size limit.
  bool Set(int32_t position, const ScriptValue* value, ScriptValue* old);
  void Replace(int32_t position, const ScriptValue* value);
  void Delete(int32_t position);
  ScriptValue* Get(int32_t position) { return Inside(position) ? &items_[position] : nullptr; }  // null outside
  int32_t FindIndex(const ScriptValue* value) const;
  int32_t Size() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  void Clear();
  void Copy(const CDS_List& source);
  void Sort(bool ascending);
  void Shuffle();
  std::string Write() const;
  bool Read(const char* text);

  const ScriptValue* Items() const { return items_.data(); }
};
