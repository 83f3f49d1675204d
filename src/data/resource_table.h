// An index-addressed table of resources (sprites, backgrounds, paths): a slot per index that may
// be empty, with the table's own copy of each name. Look-ups by name find the first equal name
// (case-sensitive); a bad index is named "<undefined>". Additions always append, so indices are
// never reused.
//
// A resource type T reads one record of its chunk with
//   bool LoadFromChunk(const GameDataView&, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd)
// and copies another with `void CopyFrom(const T&)`. A type that keeps its own `index` and `name`
// (sprites) has them set whenever the table places it in a slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/game_data.h"

inline constexpr char kUndefinedResourceName[] = "<undefined>";

template <typename T>
class ResourceTable {
 public:
  // `kind` names the resource in load errors ("sprite"); resources made at run time are named
  // `newPrefix` and their index ("__newsprite3").
  ResourceTable(const char* kind, const char* newPrefix) : kind_(kind), newPrefix_(newPrefix) {}

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Exists(int32_t index) const { return InRange(index) && items_[index] != nullptr; }
  // Range check only: null for an empty slot.
  T* Data(int32_t index) const { return InRange(index) ? items_[index].get() : nullptr; }
  const char* Name(int32_t index) const { return Exists(index) ? names_[index].c_str() : kUndefinedResourceName; }
  int32_t Find(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] != nullptr && names_[i] == name) return static_cast<int32_t>(i);
    return -1;
  }

  // Fills the table from its chunk: a list with one record per index (offset 0: an empty slot),
  // each starting with its name. A malformed record empties the table and fails the load.
  bool Load(const GameDataView& file, const GameDataChunk& chunk) {
    std::vector<uint32_t> list;
    if (!GameData_ReadList(file, chunk, &list)) return false;
    Clear();
    items_.resize(list.size());
    names_.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == 0) continue;
      auto item = std::make_unique<T>();
      uint32_t nameRef = 0;
      const char* name = nullptr;
      if (!file.U32(list[i], &nameRef) || !file.String(nameRef, &name) ||
          !item->LoadFromChunk(file, list[i], chunk.offset, chunk.offset + chunk.length)) {
        Core_GeneralLog()->Output("Bad game data: %s %d is malformed\n", kind_, static_cast<int32_t>(i));
        Clear();
        return false;
      }
      Set(static_cast<int32_t>(i), std::move(item), name ? name : "");
    }
    return true;
  }

  // Appends a new, empty resource; returns its index.
  int32_t AddEmpty() { return Append(std::make_unique<T>()); }
  // The resource of an existing slot, an empty one getting a new resource first; null for an
  // index outside the table.
  T* Ensure(int32_t index) {
    if (!InRange(index)) return nullptr;
    if (items_[index] == nullptr) Set(index, std::make_unique<T>(), newPrefix_ + std::to_string(index));
    return items_[index].get();
  }
  // Appends a copy of a resource; -1 for a bad source.
  int32_t Duplicate(int32_t index) {
    if (!Exists(index)) return -1;
    auto copy = std::make_unique<T>();
    copy->CopyFrom(*items_[index]);
    return Append(std::move(copy));
  }
  // Copies `source` over the slot `destination` (an empty slot gets a resource first). False
  // for a bad source or a destination outside the table.
  bool Assign(int32_t destination, int32_t source) {
    if (!InRange(destination) || !Exists(source)) return false;
    if (destination == source) return true;
    Ensure(destination)->CopyFrom(*items_[source]);
    return true;
  }
  // Empties a slot; true when it held a resource.
  bool Delete(int32_t index) {
    if (!Exists(index)) return false;
    items_[index].reset();
    names_[index].clear();
    return true;
  }
  // Drops the last slot (a failed addition).
  void RemoveLast() {
    if (items_.empty()) return;
    items_.pop_back();
    names_.pop_back();
  }
  void Clear() {
    items_.clear();
    names_.clear();
  }

 private:
  bool InRange(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }

  void Set(int32_t index, std::unique_ptr<T> item, std::string name) {
    items_[index] = std::move(item);
    names_[index] = std::move(name);
    if constexpr (requires(T& t) {
                    t.index = index;
                    t.name = names_[index];
                  }) {
      items_[index]->index = index;
      items_[index]->name = names_[index];
    }
  }

  int32_t Append(std::unique_ptr<T> item) {
    const int32_t index = Count();
    items_.emplace_back();
    names_.emplace_back();
    Set(index, std::move(item), newPrefix_ + std::to_string(index));
    return index;
  }

  const char* kind_;
  std::string newPrefix_;
  std::vector<std::unique_ptr<T>> items_;
  std::vector<std::string> names_;
};
