/*
 * Moves values through one slot array with two indices: enqueuing writes at tail_, dequeuing reads
 * at head_, and the live values lie between. Growth happens on enqueue, compaction on dequeue, and
 * Clear goes back to zero slots. Write and Read carry the entire slot array, left-overs included,
 * so growth and compaction show in the text.
 */
#include "lib/ds_queue.h"

#include "lib/ds_text.h"
#include "lib/ds_value.h"

CDS_Queue::~CDS_Queue() { Clear(); }

void CDS_Queue::Enqueue(const ScriptValue* value) {
  // The first value makes 16 slots; a tail_ of 16 then makes 32.
  if (tail_ >= Capacity()) slots_.resize(static_cast<size_t>(tail_) + 16, ScriptValue{});
  Ds_Assign(&slots_[tail_], value);
  ++tail_;
}

bool CDS_Queue::Dequeue(ScriptValue* out) {
  if (head_ == tail_) return false;
  // The slot keeps its value as a left-over; the caller gets its own copy.
  *out = Ds_StoreCopy(&slots_[head_]);
  ++head_;
  // With tail_ 20 and head_ just become 17, slots 17 to 19 are copied to 0 to 2; the capacity
  // stays.
  if (head_ > 16 && head_ > tail_ / 2) {
    int32_t live = tail_ - head_;
    for (int32_t i = 0; i < live; ++i) Ds_Assign(&slots_[i], &slots_[head_ + i]);
    tail_ = live;
    head_ = 0;
  }
  return true;
}

const ScriptValue* CDS_Queue::Head() const { return head_ == tail_ ? nullptr : &slots_[head_]; }
const ScriptValue* CDS_Queue::Tail() const { return head_ == tail_ ? nullptr : &slots_[tail_ - 1]; }

void CDS_Queue::Clear() {
  Ds_FreeValues(&slots_);
  slots_.shrink_to_fit();
  head_ = tail_ = 0;
}

void CDS_Queue::Copy(const CDS_Queue& source) {
  if (&source == this) return;
  Clear();
  slots_.reserve(source.slots_.size());
  for (const ScriptValue& v : source.slots_) slots_.push_back(Ds_StoreCopy(&v));
  head_ = source.head_;
  tail_ = source.tail_;
}

std::string CDS_Queue::Write() const {
  DsRecordWriter w(DS_HEADER_QUEUE);
  w.Int(tail_);
  w.Int(head_);
  w.Int(Capacity());
  for (const ScriptValue& v : slots_) w.Value(v);
  return w.Hex();
}

bool CDS_Queue::Read(const char* text) {
  DsRecordReader r;
  if (!r.Open(text) || r.Int() != DS_HEADER_QUEUE) return false;
  int32_t tail = r.Int();
  int32_t head = r.Int();
  int32_t capacity;
  if (!r.Count(&capacity)) return false;
  if (head < 0 || head > tail || tail > capacity) return false;
  // Parsed aside, so a bad record leaves the queue as it was.
  std::vector<ScriptValue> values;
  if (!Ds_ReadValues(r, capacity, &values)) return false;
  Clear();
  slots_.swap(values);
  head_ = head;
  tail_ = tail;
  return true;
}
