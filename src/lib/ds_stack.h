// The ds_stack container: values pushed and popped at the top (position count - 1).
#pragma once

#include <string>
#include <vector>

#include "core/script_value.h"

class CDS_Stack {
 public:
  CDS_Stack() = default;
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  void Push(const ScriptValue* value);
  // The popped value goes to *out (owned by the caller); false when empty.
  bool Pop(ScriptValue* out);
  const ScriptValue* Top() const;  // null when empty
  int32_t Size() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  void Clear();
  void Copy(const CDS_Stack& source);
  std::string Write() const;
  bool Read(const char* text);

  const ScriptValue* Items() const { return items_.data(); }

 private:
  std::vector<ScriptValue> items_;
};
