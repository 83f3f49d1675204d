/*
 * Holds the paths that the header's inline helpers hand over when a value is not a real, plus the
 * full comparison and the cell arithmetic. Ownership is kept by hand: storing copies, replacing
 * releases the old content first, and releasing resets to real 0, so a second release finds
 * nothing to free.
 */
#include "lib/ds_value.h"

#include <cfloat>
#include <cmath>
#include <cstring>

void Ds_SetPrecision(double tolerance) { Ds_Precision = std::fabs(tolerance); }

namespace {

int CompareBytes(const char* a, const char* b) {
  int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int Ds_CompareValues(const ScriptValue* a, const ScriptValue* b) {
  // Whole kinds are compared, marks included, so a marked real falls through to the last line and
  // does not match even itself.
  if (a->kind == VALUE_REAL && b->kind == VALUE_REAL) return Ds_CompareSingles(Ds_Single(a->real), Ds_Single(b->real));
  if (a->kind == VALUE_STRING && b->kind == VALUE_STRING) {
    if (a->str == nullptr || b->str == nullptr) return 1;
    return CompareBytes(a->str, b->str);
  }
  // A real against a string gives -1, the reverse 1; two arrays give 1 in either order.
  return a->kind != 0 ? 1 : -1;
}

ScriptValue Ds_StoreCopyOther(const ScriptValue* src) {
  ScriptValue v{};
  ScriptValue_Copy(&v, src);
  return v;
}

void Ds_ReleaseOther(ScriptValue* v) {
  ScriptValue_Free(v);
  *v = ScriptValue{};
}

void Ds_AssignOther(ScriptValue* dst, const ScriptValue* src) {
  // Releasing dst would destroy the source when both are the same value.
  if (dst == src) return;
  Ds_Release(dst);
  ScriptValue_Copy(dst, src);
}

void Ds_SetResultOther(ScriptValue* result, const ScriptValue* stored) {
  if (result == stored) return;
  Ds_Release(result);
  ScriptValue_Copy(result, stored);
  result->kind &= ~DS_MARKS;
}

void Ds_SetResultRealOther(ScriptValue* result, double value) {
  Ds_Release(result);
  result->real = value;
}

namespace {

// Joins two texts, cutting the result at DS_JOIN_LIMIT bytes on a character boundary.
void JoinInto(ScriptValue* cell, const char* tail) {
  const char* head = cell->str ? cell->str : "";
  size_t headLen = std::strlen(head);
  size_t total = headLen + std::strlen(tail);
  if (total > static_cast<size_t>(DS_JOIN_LIMIT)) {
    total = DS_JOIN_LIMIT;
    const char* joinedAt = total >= headLen ? tail + (total - headLen) : head + total;
    // Step back over continuation bytes so a character is never split.
    const char* start = total >= headLen ? tail : head;
    // joinedAt is the first byte cut off. A 1022-byte head plus a two-byte character makes 1024,
    // cut to 1023; the byte there is a continuation, so the cut steps back to 1022 and drops the
    // character.
    while (joinedAt > start && (static_cast<unsigned char>(*joinedAt) & 0xC0) == 0x80) {
      --joinedAt;
      --total;
    }
  }
  char buffer[DS_JOIN_LIMIT + 1];
  size_t fromHead = headLen < total ? headLen : total;
  std::memcpy(buffer, head, fromHead);
  std::memcpy(buffer + fromHead, tail, total - fromHead);
  buffer[total] = '\0';
  ScriptValue joined = ScriptValue_String(buffer);
  joined.kind |= cell->kind & DS_MARKS;
  // Released after the copying, since head, and tail when a cell is added to itself, point into
  // this text.
  Ds_Release(cell);
  *cell = joined;
}

}  // namespace

void Ds_CellOpOther(int operation, ScriptValue* cell, const ScriptValue* value) {
  switch (operation) {
    case DS_CELL_SET:
      Ds_Assign(cell, value);
      return;
    case DS_CELL_ADD:
      if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) {
        cell->real += value->real;
      } else if (cell->kind == VALUE_STRING && value->kind == VALUE_STRING) {
        JoinInto(cell, value->str ? value->str : "");
      } else {
        // Mixed kinds, arrays and marked reals take the new value instead of a sum.
        Ds_Assign(cell, value);
      }
      return;
    case DS_CELL_MULTIPLY:
      if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) cell->real *= value->real;
      return;
    default:
      return;
  }
}
