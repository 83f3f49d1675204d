// The ds_queue container: a slot array written at tail and read at head. Slots outside
// head .. tail - 1 keep left-over values; they are part of the text form, so the capacity (the
// slot count) follows fixed growth rules.
#pragma once

#include <string>
#include <vector>

#include "core/script_value.h"

class CDS_Queue {
 public:
  CDS_Queue() = default;
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  void Enqueue(const ScriptValue* value);
  bool Dequeue(ScriptValue* out);  // false when empty
  const ScriptValue* Head() const;
  const ScriptValue* Tail() const;
  int32_t Size() const { return tail_ - head_; }
  bool Empty() const { return head_ == tail_; }
  void Clear();
  void Copy(const CDS_Queue& source);
  std::string Write() const;
  bool Read(const char* text);

  int32_t TailIndex() const { return tail_; }
  int32_t HeadIndex() const { return head_; }
  int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }
  const ScriptValue* Slots() const { return slots_.data(); }

 private:
  friend struct DsQueueText;
  int32_t tail_ = 0;
  int32_t head_ = 0;
  std::vector<ScriptValue> slots_;  // size() is the capacity
};
