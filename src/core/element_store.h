// The elements of lists and grids, kept here so that callers below the container library (the
// script machine's register runs) can find one element in line, without the built-in's call:
// CDS_List and CDS_Grid keep their elements in these bases, and the library's tables keep their
// slots as pointers to them (the vectors a BuiltinElementAccess names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/script_value.h"

// A list's elements, positions 0 .. count - 1.
class ElementList {
 public:
  bool Inside(int64_t position) const { return position >= 0 && position < static_cast<int64_t>(items_.size()); }
  // The element at a position inside the list.
  ScriptValue* At(int32_t position) { return &items_[static_cast<size_t>(position)]; }
  // The element at a position, or null outside the list. (The bound is compared in bytes: the
  // count would take a division by the element's size.)
  ScriptValue* Find(int32_t position) {
    ScriptValue* const first = items_.data();
    const uintptr_t bytes = reinterpret_cast<uintptr_t>(first + items_.size()) - reinterpret_cast<uintptr_t>(first);
    return position >= 0 && static_cast<uintptr_t>(position) * sizeof(ScriptValue) < bytes ? first + position : nullptr;
  }

 protected:
  ElementList() = default;
  ~ElementList() = default;  // (destroyed as the container)
  std::vector<ScriptValue> items_;
};

// A grid's width x height cells, column by column (cell (x, y) is cell y of column x).
class ElementGrid {
 public:
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  ScriptValue* Cell(int32_t x, int32_t y) { return &cells_[Index(x, y)]; }
  const ScriptValue* Cell(int32_t x, int32_t y) const { return &cells_[Index(x, y)]; }

 protected:
  ElementGrid() = default;
  ~ElementGrid() = default;
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(x) * height_ + y; }
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<ScriptValue> cells_;
};

// A stored plain real's value (the marks a list's element may carry are no part of it); false
// for any other kind.
inline bool ElementReal(const ScriptValue& stored, double* value) {
  if (ScriptValue_Kind(stored) != VALUE_REAL) return false;
  *value = stored.real;
  return true;
}
// A real stored over a stored real, its marks cleared; false, with nothing changed, over any other
// kind (which needs freeing).
inline bool StoreElementReal(ScriptValue* stored, double value) {
  if (ScriptValue_Kind(*stored) != VALUE_REAL) return false;
  *stored = ScriptValue{};
  stored->real = value;
  return true;
}

// The container a table's slots hold at id (a slot of the ids' table), or null.
template <typename T>
T* ElementContainer(const std::vector<T*>& slots, int32_t id) {
  return static_cast<uint32_t>(id) < slots.size() ? slots[static_cast<size_t>(id)] : nullptr;
}

// The element the rounded ids and positions n name (a list's n[0], n[1]; a grid's n[0], n[1],
// n[2]) in the table whose slots are `slots`, or null when there is no such container or the
// position is outside it. Nothing is kept: a caller finds the element anew at each access.
inline ScriptValue* ListElementAt(const void* slots, const int32_t* n) {
  ElementList* l = ElementContainer(*static_cast<const std::vector<ElementList*>*>(slots), n[0]);
  return l ? l->Find(n[1]) : nullptr;
}
inline ScriptValue* GridCellAt(const void* slots, const int32_t* n) {
  ElementGrid* g = ElementContainer(*static_cast<const std::vector<ElementGrid*>*>(slots), n[0]);
  return g && g->Inside(n[1], n[2]) ? g->Cell(n[1], n[2]) : nullptr;
}
