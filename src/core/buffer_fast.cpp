// The byte-stream buffer: u8 only, no alignment, no wrap, no growth.
#include "core/buffer.h"
#include "core/real_convert.h"

int32_t Buffer_Fast::Write(int32_t type, const ScriptValue* value) {
  if (type != BUFFER_U8) return BUFFER_ERR_FAST_TYPE;
  if (position_ >= size_) return BUFFER_ERR_NO_ROOM;
  // The cast keeps the low eight bits: an integer of 300 is stored as 44, and -1 as 255.
  data_[position_++] = static_cast<uint8_t>(qv::TruncToInt32(value->real));
  return BUFFER_OK;
}

int32_t Buffer_Fast::ReadInternal(int32_t type, ScriptValue* out, bool* ended) {
  *out = ScriptValue_Real(0);
  *ended = false;
  if (type != BUFFER_U8) return BUFFER_ERR_FAST_TYPE;
  // Wrong types have returned already, so ended turns true only when a u8 read finds no byte left.
  if (position_ >= size_) {
    *ended = true;
    return BUFFER_ERR_NO_ROOM;
  }
  out->real = data_[position_++];
  return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, ScriptValue* out) {
  *out = ScriptValue_Real(0);
  // A refused type or offset reads as the preset 0, and position_ does not move.
  if (type == BUFFER_U8 && offset >= 0 && offset < size_) out->real = data_[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const ScriptValue* value) {
  // Refused writes are dropped silently.
  if (type == BUFFER_U8 && offset >= 0 && offset < size_)
    data_[offset] = static_cast<uint8_t>(qv::TruncToInt32(value->real));
}
