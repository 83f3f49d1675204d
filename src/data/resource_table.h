// An index-addressed table of resources (sprites, backgrounds, paths): a slot per index that may
// be empty, with the table's own copy of each name. Look-ups by name find the first equal name
// (case-sensitive); a bad index is named "<undefined>". Additions always append, so indices are
// never reused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr char kUndefinedResourceName[] = "<undefined>";

template <typename T>
class ResourceTable {
 public:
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

  // Grows the table to n slots (new ones empty).
  void Resize(int32_t n) {
    items_.resize(static_cast<size_t>(n));
    names_.resize(static_cast<size_t>(n));
  }
  // Puts item in slot index (which must exist), replacing what was there.
  void Set(int32_t index, std::unique_ptr<T> item, std::string name) {
    items_[index] = std::move(item);
    names_[index] = std::move(name);
  }
  // Appends item under "<prefix><index>"; returns the index.
  int32_t Append(std::unique_ptr<T> item, const char* prefix) {
    int32_t index = Count();
    items_.push_back(std::move(item));
    names_.push_back(std::string(prefix) + std::to_string(index));
    return index;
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

  std::vector<std::unique_ptr<T>> items_;
  std::vector<std::string> names_;
};
