// Binary buffers: construction, typed values at the position, seek, peek, poke and resize.
// Region operations (copy, fill, files, Base64, digests) are in buffer_region.cpp; the id table
// and the address handles in buffer_table.cpp.
#include "core/buffer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "platform/qv_assert.h"

// Numbers are copied to and from the block with memcpy in the machine's own byte order, so the
// stored format depends on this.
static_assert(std::endian::native == std::endian::little, "buffers store values little-endian");


namespace {

// The C++ remainder takes the sign of the dividend; this brings it into 0..m-1, so Mod(-3, 10) is
// 7.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Adds alignment - 1 and clears the low bits, which works only for a power of two, as
// RoundAlignment gives. With alignment 16, address 0x1009 becomes 0x1010.
uint8_t* AlignUp(uint8_t* p, int32_t alignment) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  v = (v + static_cast<uintptr_t>(alignment) - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  return reinterpret_cast<uint8_t*>(v);
}

// Doubles beyond float's range become infinities (a plain cast would be undefined).
float ToFloat(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

// ---- Value encoding ------------------------------------------------------------------------

int32_t IBuffer::SizeOfType(int32_t type) {
  // Indexed by type code. Strings have no fixed width and give 0 like an unknown code, so callers
  // must handle them before they treat 0 as an error.
  static constexpr int32_t kWidth[12] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0};
  return type >= 0 && type <= 11 ? kWidth[type] : 0;
}

// The masks in AlignUp and AlignPosition need a power of two, so a request of 5 becomes 8.
int32_t IBuffer::RoundAlignment(int32_t requested) {
  if (requested <= 1) return 1;
  if (requested >= 1024) return 1024;
  return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(requested)));
}

// The bytes of a value of a numeric type (f16 excluded) into out; returns the width, 0 when the
// type has no conversion.
int32_t Buffer_EncodeNumber(int32_t type, double d, uint8_t* out) {
  switch (type) {
    case BUFFER_U8:
    // Signed and unsigned types share a case because the kept low bits are the same: -1 is stored
    // as 0xFF either way, and 300 keeps 44.
    case BUFFER_S8: out[0] = static_cast<uint8_t>(qv::TruncToInt32(d)); return 1;
    case BUFFER_U16:
    case BUFFER_S16: {
      uint16_t v = static_cast<uint16_t>(qv::TruncToInt32(d));
      std::memcpy(out, &v, 2);
      return 2;
    }
    case BUFFER_U32: {
      uint32_t v = qv::TruncToUint32Wrap(d);
      std::memcpy(out, &v, 4);
      return 4;
    }
    case BUFFER_S32: {
      int32_t v = qv::TruncToInt32(d);
      std::memcpy(out, &v, 4);
      return 4;
    }
    case BUFFER_F32: {
      float v = ToFloat(d);
      std::memcpy(out, &v, 4);
      return 4;
    }
    case BUFFER_F64: std::memcpy(out, &d, 8); return 8;
    // Exactly 0.5 is stored as false, and so is NaN, since its comparison fails.
    case BUFFER_BOOL: out[0] = d > 0.5 ? 1 : 0; return 1;
    default: return 0;
  }
}

// The real of the bytes of a numeric type (f16 excluded).
double Buffer_DecodeNumber(int32_t type, const uint8_t* in) {
  switch (type) {
    case BUFFER_U8:
    case BUFFER_BOOL: return in[0];
    case BUFFER_S8: return static_cast<int8_t>(in[0]);
    case BUFFER_U16: { uint16_t v; std::memcpy(&v, in, 2); return v; }
    case BUFFER_S16: { int16_t v; std::memcpy(&v, in, 2); return v; }
    case BUFFER_U32: { uint32_t v; std::memcpy(&v, in, 4); return v; }
    case BUFFER_S32: { int32_t v; std::memcpy(&v, in, 4); return v; }
    case BUFFER_F32: { float v; std::memcpy(&v, in, 4); return v; }
    case BUFFER_F64: { double v; std::memcpy(&v, in, 8); return v; }
    default: return 0;
  }
}

// The bytes a value of the type stands for: a string type takes a string value's text and its
// NUL (a real gives nothing: there is no text to write); the numeric types take the real.
bool Buffer_EncodeValue(int32_t type, const ScriptValue* value, uint8_t* scratch,
                        const uint8_t** bytes, int32_t* width) {
  // For a string the result points into the value's own text and scratch stays unused, so the
  // value must stay alive until the bytes have been copied.
  if (type == BUFFER_STRING) {
    if (ScriptValue_Kind(*value) != VALUE_STRING) return false;
    const char* text = value->str ? value->str : "";
    size_t n = std::strlen(text) + 1;
    if (n > static_cast<size_t>(BUFFER_MAX_SIZE)) return false;
    *bytes = reinterpret_cast<const uint8_t*>(text);
    *width = static_cast<int32_t>(n);
    return true;
  }
  *width = Buffer_EncodeNumber(type, value->real, scratch);
  *bytes = scratch;
  return *width > 0;
}

// ---- Construction --------------------------------------------------------------------------

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) {
  size = size < 0 ? 0 : (size > BUFFER_MAX_SIZE ? BUFFER_MAX_SIZE : size);
  alignment_ = RoundAlignment(alignment);
  kind_ = kind;
  // Rounding the address up skips at most alignment_ - 1 bytes, so the extra alignment_ bytes
  // leave room for the full size after data_.
  allocatedSize_ = size + alignment_;
  rawBlock_ = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(allocatedSize_)));
  data_ = AlignUp(rawBlock_, alignment_);
  size_ = size;
  ownsBlock_ = true;
}

IBuffer::IBuffer() = default;

IBuffer::IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns) {
  rawBlock_ = static_cast<uint8_t*>(memory);
  data_ = rawBlock_;
  // Null memory or a negative size gives an empty buffer, so the size tests elsewhere keep data_
  // from being touched.
  size_ = memory && size > 0 ? size : 0;
  allocatedSize_ = size_;
  alignment_ = RoundAlignment(alignment);
  kind_ = kind;
  ownsBlock_ = owns;
}

IBuffer::~IBuffer() {
  // The address handle goes first; otherwise it would still map to the block after its release.
  Buffer_ForgetAddress(data_);
  if (ownsBlock_) QV_FREE(rawBlock_);
}

// Fills a fresh block before letting go of the old one, so data_ changes even when the size does
// not, and pointers taken from Data() are stale afterwards. The new block is owned, even if the
// buffer was built over memory it did not own.
bool IBuffer::Resize(int32_t newSize) {
  if (newSize < 1 || newSize > BUFFER_MAX_SIZE) return false;
  int32_t allocated = newSize + alignment_;
  uint8_t* raw = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(allocated)));
  uint8_t* data = AlignUp(raw, alignment_);
  if (data_ && size_ > 0) std::memcpy(data, data_, static_cast<size_t>(std::min(size_, newSize)));
  Buffer_ForgetAddress(data_);
  if (ownsBlock_) QV_FREE(rawBlock_);
  rawBlock_ = raw;
  allocatedSize_ = allocated;
  data_ = data;
  size_ = newSize;
  ownsBlock_ = true;
  // A position that still fits is kept with its phase; one cut off by the shrink starts again at
  // 0.
  if (position_ >= newSize) {
    position_ = 0;
    phase_ = 0;
  }
  return true;
}

bool IBuffer::GrowToHold(int64_t needed) {
  if (needed <= size_) return true;
  if (needed > BUFFER_MAX_SIZE) return false;
  // Doubling starts from 1 for an empty buffer, as 0 would never grow. A size of 6 that must hold
  // 20 goes through 12 to 24. The cap below still suffices, since needed was tested against it.
  int64_t n = size_ > 0 ? size_ : 1;
  while (n < needed) n *= 2;
  if (n > BUFFER_MAX_SIZE) n = BUFFER_MAX_SIZE;
  return Resize(static_cast<int32_t>(n));
}

// ---- Position ------------------------------------------------------------------------------

void IBuffer::AlignPosition() {
  // The phase is the number of bytes in the laps already made round a wrap buffer, modulo the
  // alignment. Adding it aligns the position in the running stream, not in the block: with
  // alignment 4, phase 2 and position 1, the sum 3 rounds to 4 and the position becomes 2.
  if (alignment_ > 1) {
    int64_t p = static_cast<int64_t>(position_) + phase_;
    p = (p + alignment_ - 1) & ~static_cast<int64_t>(alignment_ - 1);
    position_ = static_cast<int32_t>(p - phase_);
  }
  if (kind_ == BUFFER_WRAP && size_ > 0) {
    // Alignment can skip more than one whole length, hence the loop: with size 3 and alignment 8,
    // position 1 moves to 8, then 5, then 2, while the phase goes from 0 to 3 to 6.
    while (position_ >= size_) {
      phase_ = (phase_ + size_) % alignment_;
      position_ -= size_;
    }
  }
}

// The multi-byte loops call this before each byte, so the position may rest at size_ after the
// last one; the next AlignPosition folds it back.
void IBuffer::StepWrapped() {
  if (position_ >= size_) {
    position_ = 0;
    phase_ = (phase_ + size_) % alignment_;
  }
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  // Keeps the position on an existing byte; in an empty buffer the upper bound is -1 and the
  // result is 0.
  auto clamp = [this](int64_t v) -> int32_t {
    if (v > size_ - 1) v = size_ - 1;
    return static_cast<int32_t>(v < 0 ? 0 : v);
  };
  switch (base) {
    case BUFFER_SEEK_START:
      position_ = clamp(offset);
      phase_ = 0;
      break;
    case BUFFER_SEEK_RELATIVE: {
      // Summed in 64 bits, as position and offset together can pass the int32 range.
      int64_t target = static_cast<int64_t>(position_) + offset;
      if (kind_ != BUFFER_WRAP || size_ < 1) {
        position_ = clamp(target);
        break;
      }
      // Each whole length crossed moves the phase as the position would have, one lap at a time.
      int64_t laps = target < 0 ? (-target + size_ - 1) / size_ : target / size_;
      int64_t a = alignment_;
      if (target < 0) {
        // Going back a lap takes size_ off the phase, written as adding its complement modulo the
        // alignment. With size 10, alignment 4, position 2 and offset -5, the target is -3: one
        // lap, phase up by 2, position 7. Reducing laps first keeps the product small.
        phase_ = static_cast<int32_t>(Mod(phase_ + (laps % a) * (a - size_ % a), a));
      } else {
        phase_ = static_cast<int32_t>(Mod(phase_ + (laps % a) * (size_ % a), a));
      }
      position_ = static_cast<int32_t>(Mod(target, size_));
      break;
    }
    case BUFFER_SEEK_END: {
      if (size_ < 1) {
        position_ = 0;
      } else {
        // The offset counts back from the last byte: in a buffer of 10, offset 3 gives position 6.
        // A negative offset counts as 0.
        int64_t o = offset < 0 ? 0 : offset;
        if (o >= size_ - 1) o = size_ - 2;
        position_ = static_cast<int32_t>(size_ - 1 - o);
      }
      phase_ = 0;
      break;
    }
    default: break;
  }
  return position_;
}

// ---- Typed values at the position ----------------------------------------------------------

int32_t IBuffer::Write(int32_t type, const ScriptValue* value) {
  AlignPosition();
  // A wrap buffer gets here past its end only when it is empty, because AlignPosition has already
  // folded the position. The wrap loop below relies on that.
  if (position_ >= size_ && kind_ != BUFFER_GROW) return BUFFER_ERR_NO_ROOM;
  if (type == BUFFER_U8 || type == BUFFER_S8) {
    if (position_ >= size_ && !GrowToHold(static_cast<int64_t>(position_) + 1)) return BUFFER_ERR_NO_ROOM;
    data_[position_++] = static_cast<uint8_t>(qv::TruncToInt32(value->real));
    // Single bytes move on at once: a wrap buffer returns to 0 and a full grow buffer doubles
    // before the next write. If that growth is refused, the byte is still stored and the result is
    // still success.
    if (position_ >= size_) {
      if (kind_ == BUFFER_WRAP) StepWrapped();
      else if (kind_ == BUFFER_GROW) GrowToHold(static_cast<int64_t>(size_) + 1);
    }
    return BUFFER_OK;
  }
  uint8_t scratch[8];
  const uint8_t* bytes;
  int32_t width;
  if (!Buffer_EncodeValue(type, value, scratch, &bytes, &width)) return BUFFER_ERR_TYPE;
  int64_t end = static_cast<int64_t>(position_) + width;
  if (end > size_) {
    if (kind_ == BUFFER_GROW) {
      if (!GrowToHold(end)) return BUFFER_ERR_NO_ROOM;
    } else if (kind_ == BUFFER_WRAP) {
      // A value longer than the buffer runs round several times and overwrites its own first
      // bytes.
      for (int32_t i = 0; i < width; ++i) {
        StepWrapped();
        data_[position_++] = bytes[i];
      }
      return BUFFER_OK;
    } else {
      return BUFFER_ERR_NO_ROOM;
    }
  }
  QV_ASSERT(position_ >= 0 && end <= size_, "a value is written inside the buffer's block");
  std::memcpy(data_ + position_, bytes, static_cast<size_t>(width));
  position_ += width;
  return BUFFER_OK;
}

int32_t IBuffer::ReadInternal(int32_t type, ScriptValue* out, bool* ended) {
  *out = ScriptValue_Real(0);
  *ended = false;
  AlignPosition();
  if (position_ >= size_) {
    // The end is reported as success with the real -3, which a stored number can equal; only the
    // ended flag tells the two apart.
    out->real = BUFFER_END_VALUE;
    *ended = true;
    return BUFFER_OK;
  }
  if (type == BUFFER_STRING) {
    // Text without a NUL before the end of the data is an incomplete value: nothing is
    // consumed and the read reports the end of the data.
    const uint8_t* start = data_ + position_;
    // The search stops at size_ for every kind, so it does not carry on at 0 in a wrap buffer.
    const void* nul = std::memchr(start, 0, static_cast<size_t>(size_ - position_));
    if (!nul) {
      out->real = BUFFER_END_VALUE;
      *ended = true;
      return BUFFER_OK;
    }
    *out = ScriptValue_String(reinterpret_cast<const char*>(start));
    position_ += static_cast<int32_t>(static_cast<const uint8_t*>(nul) - start) + 1;
    return BUFFER_OK;
  }
  int32_t width = SizeOfType(type);
  if (width == 0) return BUFFER_ERR_TYPE;
  uint8_t bytes[8];
  if (static_cast<int64_t>(position_) + width > size_) {
    if (kind_ != BUFFER_WRAP) {
      out->real = BUFFER_END_VALUE;
      *ended = true;
      return BUFFER_OK;
    }
    // Collects the bytes one by one round the end, so the decoder gets them in a single run.
    for (int32_t i = 0; i < width; ++i) {
      StepWrapped();
      bytes[i] = data_[position_++];
    }
  } else {
    QV_ASSERT(position_ >= 0, "a value is read inside the buffer's block");
    std::memcpy(bytes, data_ + position_, static_cast<size_t>(width));
    position_ += width;
  }
  // f16 is refused only here, after its two bytes were passed, so the position has moved although
  // no value comes back.
  if (type == BUFFER_F16) return BUFFER_ERR_TYPE;
  out->real = Buffer_DecodeNumber(type, bytes);
  return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t type, ScriptValue* out) {
  bool ended;
  return ReadInternal(type, out, &ended);
}

bool IBuffer::TryRead(int32_t type, ScriptValue* out) {
  bool ended;
  int32_t r = ReadInternal(type, out, &ended);
  if (r == BUFFER_OK && !ended) return true;
  // Replaces whatever the failed read left, such as the end value -3, so the caller sees a plain
  // 0.
  ScriptValue_Free(out);
  *out = ScriptValue_Real(0);
  return false;
}

namespace {
// Matches what WriteString stores for a null text; a real text of that single character therefore
// reads back as null too.
bool IsNullMarker(const char* text) { return text && text[0] == 0x04 && text[1] == 0; }
}  // namespace

// Returns true with a null *out for the null marker and false at the end of the data. ReadString
// drops this difference.
bool IBuffer::TryReadString(char** out) {
  *out = nullptr;
  ScriptValue v;
  if (!TryRead(BUFFER_STRING, &v)) return false;
  if (ScriptValue_Kind(v) != VALUE_STRING) return false;
  // The caller owns a plain tracked block, as it does any text read from a file.
  if (!IsNullMarker(v.str)) *out = String_Duplicate(v.str);
  ScriptValue_Free(&v);
  return true;
}

char* IBuffer::ReadString() {
  char* text = nullptr;
  TryReadString(&text);
  return text;
}

int32_t IBuffer::WriteReal(int32_t type, double value) {
  ScriptValue v = ScriptValue_Real(value);
  return Write(type, &v);
}

void IBuffer::WriteU32(uint32_t value) {
  scratch_ = ScriptValue_Real(value);
  Write(BUFFER_U32, &scratch_);
}

int32_t IBuffer::WriteString(const char* text) {
  static char kNullMarker[2] = {0x04, 0};
  // The scratch value only carries the caller's text to the encoding, which reads its bytes; it
  // never owns, shares or drops it, so it may hold what no value may (core/text_block.h).
  scratch_ = ScriptValue{};
  scratch_.kind = VALUE_STRING;
  scratch_.str = text ? const_cast<char*>(text) : kNullMarker;
  int32_t r = Write(BUFFER_STRING, &scratch_);
  // Cleared at once, so that the member does not keep a pointer to the caller's text after the
  // call.
  scratch_ = ScriptValue{};
  return r;
}

// ---- Absolute offsets ----------------------------------------------------------------------

void IBuffer::Peek(int32_t offset, int32_t type, ScriptValue* out) {
  *out = ScriptValue_Real(0);
  int32_t width = SizeOfType(type);
  // Strings have width 0 and so peek as 0, although Poke does write them.
  if (offset < 0 || size_ < 1 || width == 0 || type == BUFFER_F16) return;
  uint8_t bytes[8];
  if (kind_ == BUFFER_WRAP) {
    int64_t at = offset % size_;
    for (int32_t i = 0; i < width; ++i) {
      bytes[i] = data_[at];
      at = at + 1 == size_ ? 0 : at + 1;
    }
  } else {
    // Subtracting on the right avoids overflow for a large offset, and a width above the size
    // makes the limit negative, which refuses every offset.
    if (offset > size_ - width) return;
    std::memcpy(bytes, data_ + offset, static_cast<size_t>(width));
  }
  out->real = Buffer_DecodeNumber(type, bytes);
}

void IBuffer::Poke(int32_t offset, int32_t type, const ScriptValue* value) {
  if (offset < 0 || size_ < 1) return;
  uint8_t scratch[8];
  const uint8_t* bytes;
  int32_t width;
  if (!Buffer_EncodeValue(type, value, scratch, &bytes, &width)) return;
  if (kind_ == BUFFER_WRAP) {
    int64_t at = offset % size_;
    for (int32_t i = 0; i < width; ++i) {
      data_[at] = bytes[i];
      at = at + 1 == size_ ? 0 : at + 1;
    }
    return;
  }
  // A poke must fit as a whole: it neither grows a grow buffer nor writes part of a value.
  if (offset > size_ - width) return;
  std::memcpy(data_ + offset, bytes, static_cast<size_t>(width));
}
