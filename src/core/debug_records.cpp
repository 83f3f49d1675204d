/*
 * Serialises strings, byte blocks, script values and variable stores into a buffer at its current
 * position. A variable store is written in one pass: a zero count is reserved, each variable's id
 * and value follow, and the count is patched once known. Arrays are not expanded but go out as a
 * 32-bit handle.
 */
#include "core/debug_records.h"

#include <cstring>

#include "core/buffer.h"
#include "core/variable_list.h"

namespace {

// Plain bytes at the position: whole words first, then the tail.
void WriteRaw(IBuffer* buffer, const uint8_t* p, size_t n) {
  size_t i = 0;
  // Six bytes go out as one word and two single bytes; memcpy lets p have any alignment.
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    buffer->WriteU32(w);
  }
  for (; i < n; ++i) buffer->WriteReal(BUFFER_U8, p[i]);
}

}  // namespace

void Debug_WriteString(IBuffer* buffer, const char* text) {
  if (text == nullptr) text = "";
  // The count includes the NUL, so "abc" is written as 4 and a null text as 1.
  const size_t n = std::strlen(text) + 1;
  buffer->WriteU32(static_cast<uint32_t>(n));
  WriteRaw(buffer, reinterpret_cast<const uint8_t*>(text), n);
}

void Debug_WriteBytes(IBuffer* buffer, const void* bytes, uint32_t length) {
  buffer->WriteU32(length);
  if (length > 0 && bytes != nullptr) WriteRaw(buffer, static_cast<const uint8_t*>(bytes), length);
  // The outer remainder turns a full 4 into 0: length 5 gets three zero bytes, length 8 none.
  for (uint32_t pad = (4 - length % 4) % 4; pad > 0; --pad) buffer->WriteReal(BUFFER_U8, 0);
}

void Debug_WriteF32(IBuffer* buffer, double value) { buffer->WriteReal(BUFFER_F32, value); }
void Debug_WriteF64(IBuffer* buffer, double value) { buffer->WriteReal(BUFFER_F64, value); }

int32_t Debug_BeginCount(IBuffer* buffer) {
  const int32_t at = buffer->Tell();
  buffer->WriteU32(0);
  return at;
}

void Debug_PatchU32(IBuffer* buffer, int32_t at, uint32_t value) {
  // Restored after the patch, so that later writes continue after the records instead of
  // overwriting them.
  const int32_t end = buffer->Tell();
  buffer->Seek(BUFFER_SEEK_START, at);
  buffer->WriteU32(value);
  buffer->Seek(BUFFER_SEEK_START, end);
}

uint32_t Debug_Identity(const void* address, uint32_t length) {
  return address != nullptr ? Buffer_AddressHandle(address, length) : 0;
}

void VM_WriteDebugValue(const ScriptValue* value, IBuffer* buffer) {
  buffer->WriteU32(value->kind);
  switch (value->kind) {
    case VALUE_REAL:
      Debug_WriteF64(buffer, value->real);
      break;
    case VALUE_STRING:
      Debug_WriteString(buffer, value->str);
      break;
    default:
      // Arrays (and anything else) go by identity; the arrays request takes it back.
      buffer->WriteU32(ScriptValue_Kind(*value) == VALUE_ARRAY ? Debug_Identity(value->arr, 1) : 0);
      break;
  }
}

void VM_WriteDebugVariables(IBuffer* buffer, const CVariableList* variables) {
  const int32_t at = Debug_BeginCount(buffer);
  // Leaves the zero placeholder standing as the count.
  if (variables == nullptr) return;
  uint32_t count = 0;
  for (int32_t b = 0; b < CVariableList::kBuckets; ++b) {
    for (const VariableNode* n = variables->Bucket(b); n != nullptr; n = n->bucketNext) {
      buffer->WriteU32(static_cast<uint32_t>(n->id));
      VM_WriteDebugValue(&n->value, buffer);
      ++count;
    }
  }
  Debug_PatchU32(buffer, at, count);
}
