// The memory stream.
#include "data/stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"

namespace {

// Only the low 32 bits of size and position take part in any computation: keep them there.
constexpr int64_t kLimit = INT32_MAX;

int64_t Clamp(int64_t v) { return std::clamp<int64_t>(v, 0, kLimit); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// A negative size counts as 0 and allocates nothing. When the allocation fails size_ drops back to
// 0, so a non-zero size_ never goes with a null buffer here.
CStream::CStream(int64_t initialSize) {
  size_ = Clamp(initialSize);
  if (size_ > 0) {
    buffer_ = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size_)));
    if (buffer_ == nullptr) size_ = 0;
  }
}

CStream::~CStream() { FreeBuffer(); }

// A borrowed buffer belongs to another stream and is only let go, not freed. The position is left
// alone, so a caller that wants to start over sets it itself.
void CStream::FreeBuffer() {
  if (!external_) QV_FREE(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  external_ = false;
}

void CStream::SetPosition(int64_t p) { position_ = Clamp(p); }

// Growth doubles the size, or grows to exactly what is needed when doubling is not enough. So a
// string written into an empty stream leaves a size of 8 for "abc" (4 for the length, doubled).
bool CStream::Reserve(int64_t needed) {
  // The position may lie past the end after a seek; the difference is then negative and the stream
  // grows. With size and position both 8, a need of 4 gives 16 (12 is less than twice 8), while a
  // need of 20 gives 28.
  if (size_ - position_ >= needed) return true;
  int64_t newSize = position_ + needed < 2 * size_ ? 2 * size_ : position_ + needed;
  if (newSize > kLimit) return false;
  if (external_) {
    // A borrowed buffer is never reallocated: the stream takes its own copy first.
    auto* own = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(newSize)));
    if (own == nullptr) return false;
    if (buffer_ != nullptr && size_ > 0) std::memcpy(own, buffer_, static_cast<size_t>(size_));
    buffer_ = own;
    external_ = false;
  } else {
    auto* grown = static_cast<uint8_t*>(QV_REALLOC(buffer_, static_cast<size_t>(newSize)));
    if (grown == nullptr) return false;
    buffer_ = grown;
  }
  // size_ changes only once the new block is in place, so every failing return above leaves the
  // size and buffer pointer as they were. It counts spare bytes from doubling too; the position
  // marks where writing stopped.
  size_ = newSize;
  return true;
}

int64_t CStream::Read(void* destination, int64_t length) {
  if (destination == nullptr) return 0;
  // With size 10 and position 8, a request for 4 bytes gives 2. A negative length, or a position
  // past the end, makes n zero or less and moves nothing.
  int64_t n = std::min(length, size_ - position_);
  if (n <= 0) return 0;
  std::memcpy(destination, buffer_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t CStream::Seek(int64_t offset, int32_t origin) {
  switch (origin) {
    case 0: position_ = Clamp(offset); break;
    case 1: position_ = Clamp(position_ + offset); break;
    // Offsets from the end are normally negative: -3 on a size of 10 gives 7. A positive one lands
    // past the data, which is allowed; reads then return nothing and a later write grows the
    // buffer. An origin outside 0 to 2 leaves the position as it is.
    case 2: position_ = Clamp(size_ + offset); break;
    default: break;
  }
  return position_;
}

int64_t CStream::Write(const void* source, int64_t length) {
  if (length <= 0 || source == nullptr) return 0;
  if (!Reserve(length)) return 0;
  std::memmove(buffer_ + position_, source, static_cast<size_t>(length));
  position_ += length;
  return length;
}

void CStream::WriteInteger(int32_t v) {
  if (!Reserve(4)) return;
  // The position can be any byte offset, so values are moved with memcpy instead of through a
  // typed pointer, which would need an aligned address.
  std::memcpy(buffer_ + position_, &v, 4);
  position_ += 4;
}

void CStream::WriteReal(double x) {
  if (!Reserve(8)) return;
  std::memcpy(buffer_ + position_, &x, 8);
  position_ += 8;
}

void CStream::WriteString(const char* text) {
  // A null text is stored just like an empty one, as a length of 0, and ReadString gives null back
  // for both.
  uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
  if (!Reserve(4)) return;
  std::memcpy(buffer_ + position_, &length, 4);
  position_ += 4;
  if (length > 0) Write(text, length);
}

int32_t CStream::ReadInteger() {
  // The result alone does not tell a stored 0 from too few bytes; comparing the position before
  // and after the call does.
  if (size_ - position_ < 4) return 0;
  int32_t v;
  std::memcpy(&v, buffer_ + position_, 4);
  position_ += 4;
  return v;
}

double CStream::ReadReal() {
  if (size_ - position_ < 8) return 0.0;
  double x;
  std::memcpy(&x, buffer_ + position_, 8);
  position_ += 8;
  return x;
}

int64_t CStream::ReadString(char** out) {
  *out = nullptr;
  uint32_t length = 0;
  if (size_ - position_ >= 4) {
    std::memcpy(&length, buffer_ + position_, 4);
    position_ += 4;
  } else {
    // Unlike ReadInteger, a cut-off length field uses up the remaining bytes: the position goes to
    // the end. The max keeps a position that is already past the end from moving back.
    position_ = std::max(position_, size_);
  }
  if (length == 0) return 0;
  // A length past the end (0xFFFFFFFF included) is clipped to the bytes that are there.
  int64_t n = std::min<int64_t>(length, std::max<int64_t>(size_ - position_, 0));
  char* text = static_cast<char*>(QV_ALLOC(static_cast<size_t>(n) + 1));
  if (text == nullptr) return 0;
  int64_t copied = Read(text, n);
  *out = text;
  return copied;
}

int64_t CStream::ConvertToHex(char** out) {
  *out = nullptr;
  if (position_ <= 0) return position_;
  static const char kDigits[] = "0123456789ABCDEF";
  // The text covers the bytes up to the position, not size_, which would include the spare room
  // left by Reserve. Each byte gives two digits, high half first: 0x3F becomes "3F".
  int64_t count = std::min(position_, size_);
  char* text = static_cast<char*>(QV_ALLOC(static_cast<size_t>(2 * position_ + 1)));
  if (text == nullptr) return position_;
  for (int64_t i = 0; i < position_; ++i) {
    uint8_t b = i < count ? buffer_[i] : 0;  // a position past the data reads as zero bytes
    text[2 * i] = kDigits[b >> 4];
    text[2 * i + 1] = kDigits[b & 15];
  }
  text[2 * position_] = '\0';
  *out = text;
  return position_;
}

void CStream::ConvertFromHex(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  size_t length = std::strlen(text);
  size_t n = 0;
  // Counts characters in pairs at even offsets, two for each pair of valid digits. An odd last
  // character is dropped: "A1B" counts 2 and gives one byte.
  for (size_t j = 0; j + 1 < length; j += 2)
    if (HexValue(text[j]) >= 0 && HexValue(text[j + 1]) >= 0) n += 2;
  int64_t bytes = static_cast<int64_t>(std::min<size_t>(n / 2, kLimit));
  uint8_t* block;
  // A borrowed block must not be resized, as it belongs to the other stream, so new memory is
  // taken. An owned block is resized in place of a new allocation, or kept with a size of 0 when
  // there are no bytes.
  if (external_ || buffer_ == nullptr) {
    block = bytes > 0 ? static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(bytes))) : nullptr;
    if (!external_) QV_FREE(buffer_);
    external_ = false;
  } else {
    block = bytes > 0 ? static_cast<uint8_t*>(QV_REALLOC(buffer_, static_cast<size_t>(bytes))) : buffer_;
  }
  if (bytes > 0 && block == nullptr) return;
  buffer_ = block;
  size_ = bytes;
  position_ = 0;
  // The first n characters decode pair by pair, as the count above was taken.
  for (int64_t i = 0; i < bytes; ++i) {
    // Letters have bit 0x40 set and digits do not. 'A' is 0x41 and 'a' is 0x61, so both give 1 + 9
    // = 10, while '7' is 0x37 and gives 7. "3F" decodes to 3 * 16 + 15 = 63.
    auto digit = [](char c) { return (c & 0x40) ? (c & 15) + 9 : (c & 15); };
    buffer_[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
}

int64_t CStream::CopyFrom(CStream* other, int64_t length, bool external) {
  if (other == nullptr) return 0;
  if (length == 0) {
    external_ = false;
    // This case ignores where the other stream stands: it takes all size_ bytes from the start and
    // leaves that stream at its end.
    other->position_ = 0;
    int64_t written = Write(other->buffer_, other->size_);
    other->position_ = other->size_;
    return written;
  }
  int64_t left = std::max<int64_t>(other->size_ - other->position_, 0);
  length = std::clamp<int64_t>(length, 0, left);
  if (external) {
    if (!external_) QV_FREE(buffer_);
    external_ = true;
    // The borrowed pointer leads into the other stream's buffer, so that stream must outlive the
    // loan and must not grow or free its buffer meanwhile. Writes that fit in size_ change its
    // bytes directly. The position starts at the end, so a reader has to seek back first.
    buffer_ = other->buffer_ != nullptr ? other->buffer_ + other->position_ : nullptr;
    size_ = length;
    position_ = length;
    other->position_ += length;
    return length;
  }
  int64_t written = Write(other->buffer_ + other->position_, length);
  other->position_ += length;
  return written;
}

void CStream::LoadFromFile(const char* name, int64_t skip) {
  FreeBuffer();
  int32_t fileSize = 0;
  uint8_t* data = nullptr;
  if (LoadSave_SaveFileExists(name))
    data = LoadSave_ReadSaveFile(name, &fileSize);
  else if (LoadSave_BundleFileExists(name))
    data = LoadSave_ReadBundleFile(name, &fileSize);
  if (data == nullptr) return;
  // A skip beyond the file is cut to its size and gives an empty stream. A file that is not found
  // has already left the stream empty through FreeBuffer.
  skip = std::clamp<int64_t>(skip, 0, fileSize);
  int64_t size = fileSize - skip;
  if (skip == 0) {
    buffer_ = data;
  } else {
    // The tail is copied to a block of its own because a pointer into the middle of the loaded
    // block could not be freed later. Without a skip the loaded block itself is taken over.
    buffer_ = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size > 0 ? size : 1)));
    if (buffer_ != nullptr && size > 0) std::memcpy(buffer_, data + skip, static_cast<size_t>(size));
    QV_FREE(data);
  }
  size_ = buffer_ != nullptr ? size : 0;
}

// Stored script text is scrambled by XOR with a byte that depends on its offset in the range;
// the operation is its own inverse.
void CStream::UnscrambleRange(int64_t start, int64_t length) {
  start = Clamp(start);
  // The range is cut at the end of the data. The XOR byte counts from start, so undoing a range
  // needs the same start: offset 0 uses 0x3B, offset 1 uses 0x42, and offset 40 gives 339, which
  // wraps to 83.
  int64_t end = std::min(size_, start + std::max<int64_t>(length, 0));
  for (int64_t i = start; i < end; ++i)
    buffer_[i] ^= static_cast<uint8_t>((i - start) * 7 + 0x3B);
}
