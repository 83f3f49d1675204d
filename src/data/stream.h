// A growable byte stream in memory with one read/write position. The ds text serialisation
// writes values into it and turns it into hexadecimal text; whole files are loaded into it.
// Integers are 4 bytes little-endian, reals 8-byte doubles, strings a 32-bit length and the
// bytes without a terminator.
#pragma once

#include <cstdint>

class CStream {
 public:
  explicit CStream(int64_t initialSize = 0);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  void SetPosition(int64_t p);
  int64_t GetPosition() const { return position_; }
  int64_t GetSize() const { return size_; }
  uint8_t* GetBuffer() const { return buffer_; }

  // Copies min(length, size - position) bytes; 0 for a null destination or nothing left.
  int64_t Read(void* destination, int64_t length);
  int64_t ReadBlock(void* destination, int64_t length) { return Read(destination, length); }
  // Origin 0 start, 1 position, 2 end; a result below 0 becomes 0. Returns the new position.
  int64_t Seek(int64_t offset, int32_t origin);
  // Grows as needed; returns length, or 0 when nothing could be written.
  int64_t Write(const void* source, int64_t length);
  void WriteInteger(int32_t v);
  void WriteReal(double x);
  void WriteString(const char* text);
  // 0 with the position unchanged when fewer than 4 (8) bytes remain.
  int32_t ReadInteger();
  double ReadReal();
  // *out: null for a length of 0, else a new tracked, zero-terminated block. A length beyond
  // the bytes left is clipped to them. Returns the bytes copied.
  int64_t ReadString(char** out);
  // *out: new tracked text of the bytes before the position in upper-case hex (null when the
  // position is 0). Returns the position.
  int64_t ConvertToHex(char** out);
  // Replaces the contents with the bytes of pairs of hex digits; position 0.
  void ConvertFromHex(const char* text);
  // Length 0: appends all of `other`. Otherwise takes `length` bytes from other's position,
  // borrowing them when `external` (clipped to what other holds).
  int64_t CopyFrom(CStream* other, int64_t length, bool external);
  // Replaces the contents with the file (save area first, then the game folder) from `skip` on.
  void LoadFromFile(const char* name, int64_t skip);
  // Passes a byte range through the descrambler of stored script text.
  void UnscrambleRange(int64_t start, int64_t length);

 private:
  bool Reserve(int64_t needed);
  void FreeBuffer();

  bool external_ = false;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint8_t* buffer_ = nullptr;
};
