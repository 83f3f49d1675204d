/*
 * Keeps values and their priorities in parallel vectors, unsorted, and scans for the lowest or
 * highest priority when asked. A third vector holds each priority narrowed to a single, and
 * `others_` counts the priorities that are not plain reals. While that count is 0 the search runs
 * over the packed singles; otherwise it falls back to comparing the stored values. Every change
 * must keep the three vectors the same length and the count exact.
 */
#include "lib/ds_priority.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/ds_text.h"
#include "lib/ds_value.h"

namespace {

bool Plain(const ScriptValue& priority) { return priority.kind == VALUE_REAL; }
float SingleOf(const ScriptValue& priority) { return Plain(priority) ? Ds_Single(priority.real) : 0.0f; }

}  // namespace

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const ScriptValue* value, const ScriptValue* priority) {
  values_.push_back(Ds_StoreCopy(value));
  priorities_.push_back(Ds_StoreCopy(priority));
  singles_.push_back(SingleOf(priorities_.back()));
  others_ += !Plain(priorities_.back());
}

void CDS_Priority::NoteAll() {
  singles_.clear();
  others_ = 0;
  for (const ScriptValue& p : priorities_) {
    singles_.push_back(SingleOf(p));
    others_ += !Plain(p);
  }
}

int32_t CDS_Priority::IndexOf(const ScriptValue* value) const {
  const bool real = value->kind == VALUE_REAL;
  const float single = real ? Ds_Single(value->real) : 0;
  for (size_t i = 0; i < values_.size(); ++i) {
    const ScriptValue& v = values_[i];
    // Two reals are compared after narrowing to singles; any other pair takes the general
    // comparison. The first match wins, so of several equal values only the one at the lowest
    // index is found.
    const int c = real && v.kind == VALUE_REAL ? Ds_CompareSingles(Ds_Single(v.real), single)
                                               : Ds_CompareValues(&v, value);
    if (c == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void CDS_Priority::ChangePriority(const ScriptValue* value, const ScriptValue* priority) {
  int32_t i = IndexOf(value);
  if (i < 0) return;
  // Taken off before the assignment and counted again after it, since the new priority may be of
  // another kind.
  others_ -= !Plain(priorities_[i]);
  Ds_Assign(&priorities_[i], priority);
  singles_[i] = SingleOf(priorities_[i]);
  others_ += !Plain(priorities_[i]);
}

const ScriptValue* CDS_Priority::FindPriority(const ScriptValue* value) const {
  int32_t i = IndexOf(value);
  return i >= 0 ? &priorities_[i] : nullptr;
}

bool CDS_Priority::DeleteAt(int32_t index, ScriptValue* out) {
  if (index < 0) return false;
  // With `out` the value is handed over, neither copied nor released, and the receiver must
  // release it.
  if (out) *out = values_[index]; else Ds_Release(&values_[index]);
  // Counted before the release, while the priority still has its kind.
  others_ -= !Plain(priorities_[index]);
  Ds_Release(&priorities_[index]);
  size_t last = values_.size() - 1;
  // The last entry fills the hole, so nothing else moves but the order is not kept: deleting index
  // 1 of 5 entries puts entry 4 there.
  if (static_cast<size_t>(index) != last) {
    values_[index] = values_[last];
    priorities_[index] = priorities_[last];
    singles_[index] = singles_[last];
  }
  values_.pop_back();
  priorities_.pop_back();
  singles_.pop_back();
  return true;
}

void CDS_Priority::DeleteValue(const ScriptValue* value) { DeleteAt(IndexOf(value), nullptr); }

// Needs at least one entry and only real priorities, both checked by IndexOfExtreme. The direction
// is -1 for the lowest and 1 for the highest.
int32_t CDS_Priority::IndexOfExtremeSingle(int direction) const {
  // The same comparisons as the general scan below, over the packed singles.
  const float* s = singles_.data();
  const size_t n = singles_.size();
  int32_t best = 0;
  float bestSingle = s[0];
  auto consider = [&](size_t i) {
    const float single = s[i];
    if (direction < 0 ? single >= bestSingle : single < bestSingle) return;
    if (Ds_CompareSingles(single, bestSingle) == direction) {
      best = static_cast<int32_t>(i);
      bestSingle = single;
    }
  };
  size_t i = 1;
#if defined(__SSE2__)
  // Only an entry below the best can become the lowest (a NaN never does): four at a time
  // with none below are passed over together.
  if (direction < 0) {
    // With 10 entries the blocks are 1 to 4 and 5 to 8, and the loop below takes 9. A block
    // holding a lower entry is gone through singly, because the best may change inside it.
    for (; i + 4 <= n; i += 4) {
      if (_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(s + i), _mm_set1_ps(bestSingle))) == 0) continue;
      for (size_t k = i; k < i + 4; ++k) consider(k);
    }
  }
#endif
  for (; i < n; ++i) consider(i);
  return best;
}

int32_t CDS_Priority::IndexOfExtreme(int direction) const {
  if (values_.empty()) return -1;
  if (others_ == 0) return IndexOfExtremeSingle(direction);
  // Every entry is compared with the best so far. While the priorities are reals, the usual
  // case, the loop narrows each once and calls nothing; the first other value ends it and the
  // general comparison takes the rest.
  const ScriptValue* p = priorities_.data();
  const size_t n = priorities_.size();
  int32_t best = 0;
  size_t i = 1;
  if (p[0].kind == VALUE_REAL) {
    float bestSingle = Ds_Single(p[0].real);
    for (; i < n && p[i].kind == VALUE_REAL; ++i) {
      const float single = Ds_Single(p[i].real);
      // Not beyond the best in the scan's direction: the narrowed difference cannot be either.
      // (Equal priorities do count as higher under a tolerance of 0.)
      if (direction < 0 ? single >= bestSingle : single < bestSingle) continue;
      if (Ds_CompareSingles(single, bestSingle) == direction) {
        best = static_cast<int32_t>(i);
        bestSingle = single;
      }
    }
  }
  // Goes on where the loop above stopped, or from 1 when the first priority is not a real. `best`
  // carries over as an index, so full values are compared from here.
  for (; i < n; ++i) {
    if (Ds_CompareValues(&p[i], &p[best]) == direction) best = static_cast<int32_t>(i);
  }
  return best;
}

const ScriptValue* CDS_Priority::FindMin() const {
  int32_t i = IndexOfExtreme(-1);
  return i >= 0 ? &values_[i] : nullptr;
}

const ScriptValue* CDS_Priority::FindMax() const {
  int32_t i = IndexOfExtreme(1);
  return i >= 0 ? &values_[i] : nullptr;
}

void CDS_Priority::Clear() {
  Ds_FreeValues(&values_);
  Ds_FreeValues(&priorities_);
  singles_.clear();
  others_ = 0;
}

void CDS_Priority::Copy(const CDS_Priority& source) {
  if (&source == this) return;
  Clear();
  for (size_t i = 0; i < source.values_.size(); ++i) Add(&source.values_[i], &source.priorities_[i]);
}

std::string CDS_Priority::Write() const {
  DsRecordWriter w(DS_HEADER_PRIORITY);
  w.Int(Size());
  for (const ScriptValue& p : priorities_) w.Value(p);
  for (const ScriptValue& v : values_) w.Value(v);
  return w.Hex();
}

bool CDS_Priority::Read(const char* text) {
  DsRecordReader r;
  int32_t count;
  if (!r.Open(text) || r.Int() != DS_HEADER_PRIORITY || !r.Count(&count)) return false;
  std::vector<ScriptValue> priorities, values;
  // Priorities come before values, as in Write. Both are decoded before Clear, so a failed read
  // leaves the contents unchanged.
  if (!Ds_ReadValues(r, count, &priorities)) return false;
  if (!Ds_ReadValues(r, count, &values)) {
    Ds_FreeValues(&priorities);
    return false;
  }
  Clear();
  priorities_.swap(priorities);
  values_.swap(values);
  // The swapped-in priorities did not pass through Add, so the singles and the count are rebuilt
  // from them.
  NoteAll();
  return true;
}
