/*
 * Turns container contents into hexadecimal text and back. The writer gathers bytes and encodes
 * them at the end; the reader decodes the entire text in Open, then walks it with pos_ as Int,
 * Real, Count and Value consume fields. Value recurses through arrays on both sides with the same
 * depth limit. The remaining functions code single fields for map texts, where reals run from the
 * high byte down and drop trailing zero bytes.
 */
#include "lib/ds_text.h"

#include <cstring>

#include "core/memory_manager.h"
#include "lib/ds_value.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHexByte(std::string* out, uint8_t b) {
  out->push_back(kHexDigits[b >> 4]);
  out->push_back(kHexDigits[b & 15]);
}

constexpr int32_t kMaxArrayDimension = ARRAY_ROW_STRIDE;

}  // namespace

void DsRecordWriter::Int(int32_t v) {
  // Shifting the unsigned form fixes the byte order whatever the host: 101 becomes 65000000.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void DsRecordWriter::Real(double v) {
  uint64_t u;
  // The bits are copied, so the exact double survives a round trip; 1.0 gives 000000000000F03F.
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void DsRecordWriter::Value(const ScriptValue& v, int depth) {
  // Marks are not written: a nested container's id travels as a plain real.
  uint32_t kind = ScriptValue_Kind(v);
  // An array that contains itself would recurse without end; at depth 32 it becomes real 0, a
  // record the reader can take.
  if (kind == VALUE_ARRAY && depth >= DS_MAX_ARRAY_DEPTH) {
    Int(VALUE_REAL);
    Real(0);
    return;
  }
  switch (kind) {
    case VALUE_STRING: {
      Int(VALUE_STRING);
      const char* text = v.str ? v.str : "";
      size_t n = std::strlen(text);
      Int(static_cast<int32_t>(n));
      bytes_.append(text, n);
      return;
    }
    case VALUE_ARRAY: {
      Int(VALUE_ARRAY);
      const ScriptArray* a = v.arr;
      int32_t rows = a ? a->rowCount : 0;
      // Row count first, then for each row its length and its values; a null array is written as
      // zero rows.
      Int(rows);
      for (int32_t r = 0; r < rows; ++r) {
        const ScriptArrayRow& row = a->rows[r];
        Int(row.length);
        for (int32_t i = 0; i < row.length; ++i) Value(row.items[i], depth + 1);
      }
      return;
    }
    default:
      Int(VALUE_REAL);
      Real(v.real);
      return;
  }
}

std::string DsRecordWriter::Hex() const {
  std::string out;
  out.reserve(bytes_.size() * 2);
  for (char c : bytes_) AppendHexByte(&out, static_cast<uint8_t>(c));
  return out;
}

bool DsRecordReader::Open(const char* text) {
  bytes_.clear();
  pos_ = 0;
  // A null text opens as an empty record; its header then reads as 0, which matches no
  // DsRecordHeader.
  if (text == nullptr) return true;
  size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  bytes_.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    int hi = HexValue(text[i]);
    int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes_.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

int32_t DsRecordReader::Int() {
  uint32_t u = 0;
  // pos_ moves on even past the end, so a short record yields zeros and Remaining gives 0.
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (pos_ < bytes_.size()) u |= static_cast<uint32_t>(bytes_[pos_]) << (8 * i);
  }
  return static_cast<int32_t>(u);
}

double DsRecordReader::Real() {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i, ++pos_) {
    if (pos_ < bytes_.size()) u |= static_cast<uint64_t>(bytes_[pos_]) << (8 * i);
  }
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

bool DsRecordReader::Count(int32_t* out) {
  int32_t n = Int();
  if (n < 0 || static_cast<size_t>(n) > Remaining()) return false;
  *out = n;
  return true;
}

bool DsRecordReader::Value(ScriptValue* out, int depth) {
  *out = ScriptValue{};
  int32_t kind = Int();
  switch (kind) {
    case VALUE_REAL:
      out->real = Real();
      return true;
    case VALUE_STRING: {
      int32_t n;
      if (!Count(&n)) return false;
      // Count has shown that n bytes remain. c_str() ends the stored text at the first zero byte,
      // while pos_ still passes all n.
      std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<size_t>(n));
      pos_ += static_cast<size_t>(n);
      *out = ScriptValue_String(text.c_str());
      return true;
    }
    case VALUE_ARRAY: {
      if (depth >= DS_MAX_ARRAY_DEPTH) return false;
      int32_t rows;
      if (!Count(&rows) || rows > kMaxArrayDimension) return false;
      // *out owns the array from here on, so each failure below releases the partly built array
      // and leaves *out as real 0.
      out->kind = VALUE_ARRAY;
      out->arr = ScriptArray_Create(nullptr);
      if (rows > 0) {
        out->arr->rows = static_cast<ScriptArrayRow*>(QV_ALLOC(sizeof(ScriptArrayRow) * rows));
        out->arr->rowCount = rows;
      }
      for (int32_t r = 0; r < rows; ++r) {
        int32_t length;
        if (!Count(&length) || length > kMaxArrayDimension) {
          Ds_Release(out);
          return false;
        }
        ScriptArrayRow& row = out->arr->rows[r];
        if (length > 0) {
          row.items = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * length));
          row.length = length;
        }
        for (int32_t i = 0; i < length; ++i) {
          // The failed element has already freed its own content and become real 0, so releasing
          // the outer array does not free it twice.
          if (!Value(&row.items[i], depth + 1)) {
            Ds_Release(out);
            return false;
          }
        }
      }
      return true;
    }
    default:
      return false;
  }
}

bool Ds_ReadValues(DsRecordReader& reader, int64_t count, std::vector<ScriptValue>* out) {
  out->clear();
  // Room is reserved at once, so count must already be checked against the text, as Count does.
  out->reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    ScriptValue v;
    // A failed Value leaves v owning nothing; just the earlier values need freeing.
    if (!reader.Value(&v)) {
      Ds_FreeValues(out);
      return false;
    }
    out->push_back(v);
  }
  return true;
}

void Ds_FreeValues(std::vector<ScriptValue>* values) {
  for (ScriptValue& v : *values) Ds_Release(&v);
  values->clear();
}

// 1.0 has the bits 3FF0000000000000 and gives 3FF0; 0.0 gives no digits at all, and -0.0 gives 80.
void Ds_HexOfReal(double v, std::string* out) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  // Most significant byte first, stopping once every remaining byte is zero.
  for (int i = 7; i >= 0 && (u << (8 * (7 - i))) != 0; --i) {
    AppendHexByte(out, static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
  }
}

void Ds_HexOfString(const char* text, std::string* out) {
  if (text == nullptr) return;
  for (const char* p = text; *p; ++p) AppendHexByte(out, static_cast<uint8_t>(*p));
}

// Bytes fill from the top down, reversing Ds_HexOfReal: 3FF0 puts 3F at bit 56 and F0 at bit 48
// and the rest stay zero, so an empty field is 0.0. On failure *out is untouched.
bool Ds_ReadHexReal(const char* begin, const char* end, double* out) {
  size_t n = static_cast<size_t>(end - begin);
  if (n % 2 != 0 || n > 16) return false;
  uint64_t u = 0;
  for (size_t i = 0; i < n; i += 2) {
    int hi = HexValue(begin[i]);
    int lo = HexValue(begin[i + 1]);
    if (hi < 0 || lo < 0) return false;
    u |= static_cast<uint64_t>(hi * 16 + lo) << (8 * (7 - i / 2));
  }
  std::memcpy(out, &u, 8);
  return true;
}

// Unlike the real reader, this clears *out first; a bad digit leaves the bytes decoded before it.
bool Ds_ReadHexString(const char* begin, const char* end, std::string* out) {
  size_t n = static_cast<size_t>(end - begin);
  out->clear();
  if (n % 2 != 0) return false;
  out->reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    int hi = HexValue(begin[i]);
    int lo = HexValue(begin[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}
