// A bounds-checked, read-only view of a loaded game-data file. Every count, offset, length and
// string of the file is read through it; a read outside the file answers false and the caller
// fails the load. The image itself is never written to.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class GameDataView {
 public:
  GameDataView() = default;
  GameDataView(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  // True when [offset, offset + length) lies inside the file.
  bool Contains(uint32_t offset, uint64_t length) const {
    return data_ != nullptr && offset <= size_ && length <= uint64_t{size_} - offset;
  }

  bool U8(uint32_t offset, uint8_t* out) const { return Read(offset, out); }
  bool U16(uint32_t offset, uint16_t* out) const { return Read(offset, out); }
  bool I16(uint32_t offset, int16_t* out) const { return Read(offset, out); }
  bool U32(uint32_t offset, uint32_t* out) const { return Read(offset, out); }
  bool I32(uint32_t offset, int32_t* out) const { return Read(offset, out); }
  bool F32(uint32_t offset, float* out) const { return Read(offset, out); }
  bool U64(uint32_t offset, uint64_t* out) const { return Read(offset, out); }

  // A string reference: 0 gives null (no string). Otherwise the u32 byte count before the
  // reference, the bytes and the terminating NUL must all lie inside the file. The text points
  // into the image (read-only, kept for the run).
  bool String(uint32_t ref, const char** out, uint32_t* length = nullptr) const;
  // A list at `offset`: a u32 count, then count u32 entries, all inside [offset, end).
  bool List(uint32_t offset, uint32_t end, std::vector<uint32_t>* entries) const;

 private:
  template <typename T>
  bool Read(uint32_t offset, T* out) const {
    if (!Contains(offset, sizeof(T))) return false;
    std::memcpy(out, data_ + offset, sizeof(T));  // little-endian machine, unaligned-safe
    return true;
  }

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};
