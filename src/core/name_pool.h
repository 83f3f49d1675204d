// Copies of names kept packed side by side for a table that frees them all at once: one
// allocation for many names instead of one each, at start-up's hundreds of registrations.
// Trivially destroyed, so a table in static storage needs no constructor or exit-time clean-up.
#pragma once

#include <cstddef>
#include <cstring>

class NamePool {
 public:
  constexpr NamePool() = default;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  // A copy of `name` (not null; `length` bytes before its NUL) that stays put until Release.
  const char* Add(const char* name, size_t length) {
    if (length >= left_) NewChunk(length + 1);
    char* copy = free_;
    std::memcpy(copy, name, length + 1);
    free_ += length + 1;
    left_ -= length + 1;
    return copy;
  }
  const char* Add(const char* name) { return Add(name, std::strlen(name)); }
  // Frees every copy.
  void Release();

 private:
  struct Chunk;
  void NewChunk(size_t atLeast);

  Chunk* chunks_ = nullptr;  // newest first
  char* free_ = nullptr;     // the unused end of the newest chunk
  size_t left_ = 0;
};
