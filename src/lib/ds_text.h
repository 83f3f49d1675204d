// Text forms of the ds containers. Stacks, queues, lists, priority queues and grids write a
// little-endian record (header, counts, value records) as upper-case hexadecimal; maps write
// "T:K:V" entries joined by commas. Texts come from scripts, files and peers, so every reader
// checks digits, counts, indices and nesting before it touches a container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_value.h"

enum DsRecordHeader : int32_t {
  DS_HEADER_STACK = 101,
  DS_HEADER_QUEUE = 201,
  DS_HEADER_LIST = 301,
  DS_HEADER_PRIORITY = 501,
  DS_HEADER_GRID = 601,
};

// Arrays inside a record nest at most this deep.
constexpr int DS_MAX_ARRAY_DEPTH = 32;

class DsRecordWriter {
 public:
  explicit DsRecordWriter(int32_t header) { Int(header); }
  void Int(int32_t v);
  void Real(double v);
  // Ds_WriteValue. Arrays nested deeper than a reader accepts (or nested in themselves) are
  // written as real 0 at that depth.
  void Value(const ScriptValue& v, int depth = 0);
  std::string Hex() const;

 private:
  std::string bytes_;
};

class DsRecordReader {
 public:
  // Decodes the hexadecimal text (digits of either case, an even count). False for anything else.
  bool Open(const char* text);
  // Fields at or beyond the end read as 0.
  int32_t Int();
  double Real();
  // A count must lie in 0 .. remaining bytes: every counted entry takes at least one byte, so
  // nothing larger than the text can be asked of the allocator.
  bool Count(int32_t* out);
  // Ds_ReadValue: false for an unknown kind, a bad count or arrays nested too deep.
  bool Value(ScriptValue* out, int depth = 0);
  size_t Remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Reads `count` value records into `out`; on failure frees what it read and returns false.
bool Ds_ReadValues(DsRecordReader& reader, int64_t count, std::vector<ScriptValue>* out);
// Frees every value of a vector (no nested destruction).
void Ds_FreeValues(std::vector<ScriptValue>* values);

// Map text fields.
void Ds_HexOfReal(double v, std::string* out);
void Ds_HexOfString(const char* text, std::string* out);
// Decode one field [begin, end). False for non-hex digits, an odd digit count or a real longer
// than 8 bytes.
bool Ds_ReadHexReal(const char* begin, const char* end, double* out);
bool Ds_ReadHexString(const char* begin, const char* end, std::string* out);
