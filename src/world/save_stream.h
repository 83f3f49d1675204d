// Typed writes and reads of the saved-game stream over a byte buffer (alignment 1,
// little-endian). Both sides remember the first failure, so a record is written or read as a
// run of plain calls and checked once at its end.
#pragma once

#include <cstdint>

#include "core/buffer.h"

class SaveWriter {
 public:
  explicit SaveWriter(IBuffer* buffer) : buffer_(buffer) {}
  void S32(int32_t v) { Put(BUFFER_S32, v); }
  void S16(int32_t v) { Put(BUFFER_S16, v); }
  void U32(uint32_t v) { Put(BUFFER_U32, v); }
  void F32(float v) { Put(BUFFER_F32, v); }
  void F64(double v) { Put(BUFFER_F64, v); }
  void Flag(bool v) { Put(BUFFER_S32, v ? 1 : 0); }
  // A null text travels as the one-character text 0x04.
  void Text(const char* text) {
    if (buffer_->WriteString(text) != BUFFER_OK) ok_ = false;
  }
  void Fail() { ok_ = false; }
  bool ok() const { return ok_; }
  IBuffer* buffer() { return buffer_; }

 private:
  void Put(int32_t type, double v) {
    if (buffer_->WriteReal(type, v) != BUFFER_OK) ok_ = false;
  }
  IBuffer* buffer_;
  bool ok_ = true;
};

class SaveReader {
 public:
  explicit SaveReader(IBuffer* buffer) : buffer_(buffer) {}
  int32_t S32() { return static_cast<int32_t>(Get(BUFFER_S32)); }
  int32_t S16() { return static_cast<int32_t>(Get(BUFFER_S16)); }
  uint32_t U32() { return static_cast<uint32_t>(Get(BUFFER_U32)); }
  float F32() { return static_cast<float>(Get(BUFFER_F32)); }
  double F64() { return Get(BUFFER_F64); }
  bool Flag() { return Get(BUFFER_S32) != 0; }
  // A new tracked text (caller frees with QV_FREE), null for the null marker or on failure.
  char* Text();
  // A count of records of at least minBytes each: refused (and the reader failed) when it is
  // negative or the bytes left cannot hold that many.
  int32_t Count(int32_t minBytes);
  void Fail() { ok_ = false; }
  bool ok() const { return ok_; }
  IBuffer* buffer() { return buffer_; }

 private:
  double Get(int32_t type);
  IBuffer* buffer_;
  bool ok_ = true;
};
