// The ds_priority container: unsorted parallel arrays of values and priorities, searched by
// scanning. A removal moves the last entry into the gap.
#pragma once

#include <string>
#include <vector>

#include "core/script_value.h"

class CDS_Priority {
 public:
  CDS_Priority() = default;
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  void Add(const ScriptValue* value, const ScriptValue* priority);
  void ChangePriority(const ScriptValue* value, const ScriptValue* priority);
  const ScriptValue* FindPriority(const ScriptValue* value) const;
  void DeleteValue(const ScriptValue* value);
  // The removed value goes to *out (owned by the caller); false when empty.
  bool DeleteMin(ScriptValue* out) { return DeleteAt(IndexOfExtreme(-1), out); }
  bool DeleteMax(ScriptValue* out) { return DeleteAt(IndexOfExtreme(1), out); }
  const ScriptValue* FindMin() const;
  const ScriptValue* FindMax() const;
  int32_t Size() const { return static_cast<int32_t>(values_.size()); }
  bool Empty() const { return values_.empty(); }
  void Clear();
  void Copy(const CDS_Priority& source);
  std::string Write() const;
  bool Read(const char* text);

  const ScriptValue* Values() const { return values_.data(); }
  const ScriptValue* Priorities() const { return priorities_.data(); }

 private:
  int32_t IndexOf(const ScriptValue* value) const;
  // direction -1: the first entry of lowest priority; 1: of highest; -1 when empty.
  int32_t IndexOfExtreme(int direction) const;
  bool DeleteAt(int32_t index, ScriptValue* out);
  // IndexOfExtreme while every priority is a plain real: a scan of the packed singles.
  int32_t IndexOfExtremeSingle(int direction) const;
  // singles_ and others_ made again from the priorities.
  void NoteAll();

  std::vector<ScriptValue> values_;
  std::vector<ScriptValue> priorities_;
  // Beside each priority, its narrowing to single precision while it is a plain real (0 for any
  // other value), so that the scans read packed singles; others_ counts the priorities that are
  // not plain reals, which only the general comparison takes.
  std::vector<float> singles_;
  int32_t others_ = 0;
};
