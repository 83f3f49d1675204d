// Values inside ds containers: the shared comparison with its tolerance, the cell operations of
// grids, the nesting marks, and the copy rules between containers and script results.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/script_value.h"

// Tolerance of every container comparison of reals; ds_set_precision sets its absolute value.
extern double& Ds_Precision;  // in the library's state
void Ds_SetPrecision(double tolerance);

// -1, 0 or 1. Reals (unmarked) compare within Ds_Precision after narrowing to single precision,
// strings bytewise; mixed, marked or array values order a real first.
int Ds_CompareValues(const ScriptValue* a, const ScriptValue* b);

// The narrowing of that comparison: it saturates to infinity instead of leaving out-of-range
// values undefined.
inline float Ds_Single(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}
// Ds_CompareValues of two unmarked reals already narrowed, in line for scans that narrow each
// entry once.
inline int Ds_CompareSingles(float a, float b) {
  const float diff = Ds_Single(static_cast<double>(a) - static_cast<double>(b));
  if (Ds_Precision > std::fabs(static_cast<double>(diff))) return 0;
  return diff < 0 ? -1 : 1;  // a NaN difference gives 1
}

enum DsCellOperation : int { DS_CELL_SET = 1, DS_CELL_ADD = 2, DS_CELL_MULTIPLY = 3 };
// Joined strings of an add hold at most this many bytes.
constexpr int32_t DS_JOIN_LIMIT = 1023;

// Upper bound on the entries of one list, one grid or one text-read container. Positions and sizes
// at or above it are refused rather than handed to the allocator.
constexpr int64_t DS_MAX_ELEMENTS = int64_t(1) << 27;

constexpr uint32_t DS_MARKS = VALUE_MARK_DS_LIST | VALUE_MARK_DS_MAP;

// The kind of nested container a stored element names: 0 none, else VALUE_MARK_DS_MAP (both bits
// count as a map) or VALUE_MARK_DS_LIST. Only reals name nested containers.
inline uint32_t Ds_NestedKind(const ScriptValue& v) {
  if ((v.kind & 0xFFFFu) != 0) return 0;
  if (v.kind & VALUE_MARK_DS_MAP) return VALUE_MARK_DS_MAP;
  if (v.kind & VALUE_MARK_DS_LIST) return VALUE_MARK_DS_LIST;
  return 0;
}

// Reals, the common case, are copied in line; the ...Other forms take every other kind.
// A real (marks kept) copied as ScriptValue_Copy copies one into an empty value.
inline ScriptValue Ds_RealCopy(const ScriptValue& src) {
  ScriptValue v{};
  v.kind = src.kind;
  v.real = src.real;
  return v;
}
inline bool Ds_IsReal(const ScriptValue& v) { return ScriptValue_Kind(v) == VALUE_REAL; }

// A new stored copy of a value (texts duplicated, arrays shared), marks kept.
ScriptValue Ds_StoreCopyOther(const ScriptValue* src);
inline ScriptValue Ds_StoreCopy(const ScriptValue* src) {
  return Ds_IsReal(*src) ? Ds_RealCopy(*src) : Ds_StoreCopyOther(src);
}
// Frees a stored value and leaves it as real 0.
void Ds_ReleaseOther(ScriptValue* v);
inline void Ds_Release(ScriptValue* v) {
  if (!Ds_IsReal(*v)) return Ds_ReleaseOther(v);
  *v = ScriptValue{};
}
// Replaces *dst with a copy of src, marks kept.
void Ds_AssignOther(ScriptValue* dst, const ScriptValue* src);
inline void Ds_Assign(ScriptValue* dst, const ScriptValue* src) {
  if (!Ds_IsReal(*dst) || !Ds_IsReal(*src)) return Ds_AssignOther(dst, src);
  *dst = Ds_RealCopy(*src);
}
// A grid cell's set, add or multiply (other operations leave the cell).
void Ds_CellOpOther(int operation, ScriptValue* cell, const ScriptValue* value);
inline void Ds_CellOp(int operation, ScriptValue* cell, const ScriptValue* value) {
  if (operation == DS_CELL_SET) return Ds_Assign(cell, value);
  Ds_CellOpOther(operation, cell, value);
}
// Writes a copy of a stored value into a script result, without marks.
void Ds_SetResultOther(ScriptValue* result, const ScriptValue* stored);
inline void Ds_SetResult(ScriptValue* result, const ScriptValue* stored) {
  if (result == stored) return;
  if (!Ds_IsReal(*result) || !Ds_IsReal(*stored)) return Ds_SetResultOther(result, stored);
  *result = Ds_RealCopy(*stored);
  result->kind &= ~DS_MARKS;
}
void Ds_SetResultRealOther(ScriptValue* result, double value);
inline void Ds_SetResultReal(ScriptValue* result, double value) {
  if (!Ds_IsReal(*result)) return Ds_SetResultRealOther(result, value);
  *result = ScriptValue{};
  result->real = value;
}
