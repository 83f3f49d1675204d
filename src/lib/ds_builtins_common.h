// Shared pieces of the ds built-in routines: argument access that tolerates short argument lists,
// id conversion and the bad-id report.
#pragma once

#include <initializer_list>
#include <string>

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/element_store.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "lib/ds_tables.h"
#include "lib/ds_value.h"
#include "lib/lib_state.h"

#define DS_ROUTINE(name) \
  void name(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

namespace ds_builtin {

inline const ScriptValue& Arg(int argc, const ScriptValue* args, int i) {
  static const ScriptValue kZero{};
  return i < argc ? args[i] : kZero;
}
// Argument i for a routine that may take its text over (the caller releases whatever is left in
// its argument slots); past the end of the list, a real 0 in `spare`.
inline ScriptValue* Given(int argc, ScriptValue* args, int i, ScriptValue* spare) {
  if (i < argc) return &args[i];
  *spare = ScriptValue{};
  return spare;
}
inline int32_t Round(int argc, const ScriptValue* args, int i) { return qv::RoundToInt32(Arg(argc, args, i).real); }
// The first N arguments rounded, for the common access read in line: false when fewer are given
// or one needs more than the quick rounding (the general path then rounds and reports).
template <int N>
[[gnu::always_inline]] inline bool QuickRound(int argc, const ScriptValue* args, int32_t* out) {
  if (argc < N) return false;
  for (int i = 0; i < N; ++i)
    if (!qv::RoundToInt32Quick(args[i].real, &out[i])) return false;
  return true;
}
// The same for the real calls (BuiltinRealCall), whose arguments are plain reals.
template <int N>
[[gnu::always_inline]] inline bool QuickRound(int32_t argc, const double* args, int32_t* out) {
  if (argc < N) return false;
  for (int i = 0; i < N; ++i)
    if (!qv::RoundToInt32Quick(args[i], &out[i])) return false;
  return true;
}
inline int32_t Trunc(int argc, const ScriptValue* args, int i) { return qv::TruncToInt32(Arg(argc, args, i).real); }

inline void ReportMissing() { Error_ReportRuntime("Data structure with index does not exist.", false); }

// The container named by argument i (rounded), or null after the report.
template <typename T>
T* Lookup(DsTable<T>& table, int argc, const ScriptValue* args, int i = 0) {
  T* c = table.Get(Round(argc, args, i));
  if (c == nullptr) ReportMissing();
  return c;
}

// The container a real call's argument 0 names; null when there is none or the id needs the
// general path (which reports it).
template <typename T>
T* RealLookup(DsTable<T>& table, int32_t argc, const double* args) {
  int32_t id;
  return QuickRound<1>(argc, args, &id) ? table.Get(id) : nullptr;
}

// The real call of a measure of a container (its size, emptiness, width...: a member function).
template <typename T, DsTable<T> LibState::*Table, auto Measure>
bool RealMeasure(const double* args, int32_t argc, double* result) {
  const T* c = RealLookup(Lib_State().*Table, argc, args);
  if (!c) return false;
  *result = (c->*Measure)();
  return true;
}

// The real call of adding argument 1 to a container (a member function taking the value).
template <typename T, DsTable<T> LibState::*Table, auto Add>
bool RealAppend(const double* args, int32_t argc, double* result) {
  T* c = argc >= 2 ? RealLookup(Lib_State().*Table, argc, args) : nullptr;
  if (!c) return false;
  const ScriptValue value = ScriptValue_Real(args[1]);
  (c->*Add)(&value);
  *result = 0;
  return true;
}

// A real call's store of a real over a stored real, as Ds_Assign makes it; false, with nothing
// changed, over any other kind (the routine frees it). The routine's result stays real 0.
inline bool StoreReal(ScriptValue* stored, double value, double* result) {
  if (!StoreElementReal(stored, value)) return false;
  *result = 0;
  return true;
}

// The real calls of reading the element Locate finds (a container and a position in it, from the
// first arguments; false when the routine must see to them), and of writing argument ValueAt
// there.
using RealLocate = bool (*)(int32_t argc, const double* args, ScriptValue** element);
template <RealLocate Locate>
bool RealRead(const double* args, int32_t argc, double* result) {
  ScriptValue* e;
  return Locate(argc, args, &e) && ElementReal(*e, result);  // (else the routine copies it)
}
template <RealLocate Locate, int ValueAt>
bool RealWrite(const double* args, int32_t argc, double* result) {
  ScriptValue* e;
  return argc > ValueAt && Locate(argc, args, &e) && StoreReal(e, args[ValueAt], result);
}

// The real calls of a list's element and a grid's cell (list, position; grid, x, y), found as
// callers in line find them; and what such a call reaches, for them.
inline bool RealElement(int32_t argc, const double* args, ScriptValue** element) {
  int32_t n[2];
  return QuickRound<2>(argc, args, n) && (*element = ListElementAt(Ds_ListTable.SlotVector(), n));
}
inline bool RealCell(int32_t argc, const double* args, ScriptValue** cell) {
  int32_t n[3];
  return QuickRound<3>(argc, args, n) && (*cell = GridCellAt(Ds_GridTable.SlotVector(), n));
}
inline BuiltinElementAccess ListElement(bool write) {
  return {BUILTIN_ELEMENT_LIST, write, Ds_ListTable.SlotVector()};
}
inline BuiltinElementAccess GridCell(bool write) {
  return {BUILTIN_ELEMENT_GRID, write, Ds_GridTable.SlotVector()};
}

// Gives each named built-in its real call (and what it reaches, when that is one element).
struct RealCallEntry {
  const char* name;
  BuiltinRealCall call;
  BuiltinElementAccess element = {};
};
inline void SetRealCalls(std::initializer_list<RealCallEntry> entries) {
  for (const RealCallEntry& e : entries) Code_Function_SetRealCall(e.name, e.call, e.element);
}

// The destroy form of lists and maps: only an id outside the table is reported; an empty slot is
// passed over silently.
template <typename T>
void DestroyQuietly(DsTable<T>& table, int argc, const ScriptValue* args) {
  int32_t id = Round(argc, args, 0);
  if (id < 0 || id >= table.Length()) {
    ReportMissing();
    return;
  }
  table.Destroy(id);
}

// Copies a stored value (or real 0 for none) into the result, without marks.
inline void SetStored(ScriptValue& result, const ScriptValue* stored) {
  if (stored) Ds_SetResult(&result, stored); else Ds_SetResultReal(&result, 0);
}
// Hands a value owned by the caller to the result (marks cleared).
inline void SetOwned(ScriptValue& result, ScriptValue owned) {
  Ds_Release(&result);
  owned.kind &= ~DS_MARKS;
  result = owned;
}
inline bool IsText(int argc, const ScriptValue* args, int i) { return Arg(argc, args, i).kind == VALUE_STRING; }

}  // namespace ds_builtin
