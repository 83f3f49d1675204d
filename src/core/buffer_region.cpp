// Region operations of binary buffers: copy in and out, fill, files, Base64 and digests.
#include <algorithm>
#include "core/core_hook_fields.h"
#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/checksums.h"
#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/text_block.h"
#include "platform/file_system.h"

bool Buffer_EncodeValue(int32_t type, const ScriptValue* value, uint8_t* scratch,
                        const uint8_t** bytes, int32_t* width);

namespace {

int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Plain-path fallbacks used until the file sandbox registers its hooks.
uint8_t* ReadPlainFile(const char* name, int32_t* sizeOut) {
  *sizeOut = 0;
  platform::FileReader f;
  if (!f.Open(name) || f.Size() >= BUFFER_MAX_SIZE) return nullptr;
  const size_t n = static_cast<size_t>(f.Size());
  auto* block = static_cast<uint8_t*>(QV_ALLOC(n + 1));
  if (f.Read(block, n) != n) {
    QV_FREE(block);
    return nullptr;
  }
  *sizeOut = static_cast<int32_t>(n);
  return block;
}

bool WritePlainFile(const char* name, const void* data, int32_t length) {
  return platform::File_WriteWhole(name, data, length > 0 ? static_cast<size_t>(length) : 0);
}

bool IsUrl(const char* name) {
  return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// Writes n bytes of the source ring from *sOff on to out, and moves *sOff on round the ring.
// Past one lap the bytes repeat, so what is already laid is doubled rather than copied per lap.
void CopyFromRing(uint8_t* out, int64_t n, const uint8_t* src, int64_t srcSize, int64_t* sOff) {
  int64_t first = std::min(n, srcSize - *sOff);
  std::memmove(out, src + *sOff, static_cast<size_t>(first));
  if (n > first) {
    int64_t rest = std::min(n - first, *sOff);
    std::memmove(out + first, src, static_cast<size_t>(rest));
    for (int64_t done = first + rest; done < n;) {
      int64_t piece = std::min(done, n - done);
      std::memcpy(out + done, out, static_cast<size_t>(piece));
      done += piece;
    }
  }
  *sOff = (*sOff + n) % srcSize;
}

}  // namespace

void Buffer_SetFileHooks(const BufferFileHooks& hooks) { Core_State().buffers.fileHooks = hooks; }
const BufferFileHooks& Buffer_FileHooks() { return Core_State().buffers.fileHooks; }

// ---- Region copy ---------------------------------------------------------------------------

bool Buffer_WriteRegion(IBuffer* dst, const uint8_t* src, int32_t srcSize, int32_t srcOffset,
                        int32_t size, int32_t dstOffset, bool grow, bool dstWraps, bool srcWraps) {
  if (!dst || !src || srcSize < 1) return false;
  int64_t len = size < 0 ? srcSize : size;
  int64_t sOff = srcOffset;
  if (srcWraps) {
    sOff = Mod(sOff, srcSize);
    if (sOff + len <= srcSize) srcWraps = false;
  } else {
    sOff = std::clamp<int64_t>(sOff, 0, srcSize - 1);
    len = std::min<int64_t>(len, srcSize - sOff);
  }
  // A source inside the destination may move when the destination grows, and may overlap the
  // bytes being written: work from a copy of it then.
  uint8_t* copy = nullptr;
  const uint8_t* dstData = dst->Data();
  if (dstData && src >= dstData && src < dstData + dst->Size()) {
    copy = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(srcSize)));
    std::memcpy(copy, src, static_cast<size_t>(srcSize));
    src = copy;
  }
  int64_t dOff = dstOffset;
  bool ok = true;
  if (grow) {
    if (dOff < 0) dOff = 0;
    if (dOff + len > dst->Size()) ok = dOff + len <= BUFFER_MAX_SIZE && dst->Resize(static_cast<int32_t>(dOff + len));
  } else if (dst->Size() < 1) {
    ok = false;
  } else if (dstWraps) {
    dOff = Mod(dOff, dst->Size());
  } else {
    dOff = std::clamp<int64_t>(dOff, 0, dst->Size() - 1);
    len = std::min<int64_t>(len, dst->Size() - dOff);
  }
  if (ok && len > 0) {
    uint8_t* out = dst->Data();
    int64_t dSize = dst->Size();
    if (dstWraps && len > dSize) {
      // Only the last lap round the destination survives.
      int64_t skip = len - dSize;
      sOff = srcWraps ? Mod(sOff + skip, srcSize) : sOff + skip;
      dOff = Mod(dOff + skip, dSize);
      len = dSize;
    }
    // One piece up to the destination's end, then (on a wrap destination) one from its start.
    int64_t head = dstWraps ? std::min(len, dSize - dOff) : len;
    CopyFromRing(out + dOff, head, src, srcSize, &sOff);
    if (len > head) CopyFromRing(out, len - head, src, srcSize, &sOff);
  }
  QV_FREE(copy);
  return ok;
}

void IBuffer::Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset) {
  if (!dst) return;
  Buffer_WriteRegion(dst, data_, size_, srcOffset, size, dstOffset,
                     dst->Kind() == BUFFER_GROW || dst->Size() == 0, dst->Kind() == BUFFER_WRAP,
                     kind_ == BUFFER_WRAP);
}

bool IBuffer::CopyIn(const void* bytes, int32_t count, int32_t srcOffset, int32_t size,
                     int32_t dstOffset) {
  return Buffer_WriteRegion(this, static_cast<const uint8_t*>(bytes), count, srcOffset, size,
                            dstOffset, kind_ == BUFFER_GROW || size_ == 0, kind_ == BUFFER_WRAP,
                            false);
}

uint8_t* IBuffer::CopyOut(int32_t offset, int32_t size, int32_t* outLength) {
  *outLength = 0;
  if (size_ < 1) return nullptr;
  int64_t off = std::clamp<int64_t>(offset, 0, size_ - 1);
  int64_t len = size < 0 ? size_ : size;
  len = std::min<int64_t>(len, size_ - off);
  if (len < 1) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(len)));
  std::memcpy(block, data_ + off, static_cast<size_t>(len));
  *outLength = static_cast<int32_t>(len);
  return block;
}

// ---- Fill ----------------------------------------------------------------------------------

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, const ScriptValue* value) {
  if (size_ < 1) return;
  uint8_t scratch[8];
  const uint8_t* bytes;
  int32_t width;
  if (type == BUFFER_F16 || !Buffer_EncodeValue(type, value, scratch, &bytes, &width)) return;
  int64_t len = size < 0 ? size_ : size;
  int64_t off = offset;
  bool wraps = kind_ == BUFFER_WRAP;
  if (wraps) {
    off = Mod(off, size_);
  } else {
    if (off < 0 || off >= size_) return;
    len = std::min<int64_t>(len, size_ - off);
  }
  // The walk uses unwrapped offsets p; bytes land at p mod size on a wrap buffer.
  auto put = [&](int64_t p, const uint8_t* from, int64_t n) {
    while (n > 0) {
      int64_t at = wraps ? p % size_ : p;
      int64_t piece = std::min(n, size_ - at);
      if (from) std::memcpy(data_ + at, from, static_cast<size_t>(piece));
      else std::memset(data_ + at, 0, static_cast<size_t>(piece));
      if (from) from += piece;
      p += piece;
      n -= piece;
    }
  };
  const int64_t a = alignment_;
  int64_t p = off;
  const int64_t e = off + len;
  if (wraps) {
    // Every unwrapped offset is visited once, so each byte keeps what the last lap wrote. From
    // the first aligned offset the walk repeats every `period` bytes: start it at a repeat that
    // leaves more than one lap and one value before the end instead of walking every lap.
    const int64_t first = (off + a - 1) / a * a;
    const int64_t period = (width + a - 1) / a * a;
    const int64_t from = e - width - size_ - period;
    if (from > first) p = first + (from - first) / period * period;
  }
  while (p < e) {
    if (p % a == 0) {
      // Fewer bytes than one value left at an aligned offset: the fill ends, those bytes keep
      // their contents.
      if (e - p < width) break;
      put(p, bytes, width);
      p += width;
    } else {
      int64_t next = std::min((p / a + 1) * a, e);
      put(p, nullptr, next - p);
      p = next;
    }
  }
}

// ---- Files ---------------------------------------------------------------------------------

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t size) {
  if (!fileName) return false;
  int32_t length;
  uint8_t* block = CopyOut(offset, size, &length);
  bool ok = Core_State().buffers.fileHooks.writeFile ? Core_State().buffers.fileHooks.writeFile(fileName, block, length)
                                  : WritePlainFile(fileName, block, length);
  QV_FREE(block);
  return ok;
}

bool IBuffer::Load(const char* fileName, int32_t srcOffset, int32_t size, int32_t dstOffset) {
  if (!fileName || IsUrl(fileName)) return false;
  int32_t length = 0;
  uint8_t* block = Core_State().buffers.fileHooks.readFile ? Core_State().buffers.fileHooks.readFile(fileName, &length)
                                        : ReadPlainFile(fileName, &length);
  bool ok = block && length > 0 && CopyIn(block, length, srcOffset, size, dstOffset);
  QV_FREE(block);
  return ok;
}

// ---- Base64 and digests --------------------------------------------------------------------

void IBuffer::Base64Encode(ScriptValue* out, int32_t offset, int32_t size) {
  *out = ScriptValue_Real(0);
  int32_t count;
  uint8_t* region = CopyOut(offset, size, &count);
  // Sized in 64 bits: four characters per three bytes of a region up to the largest buffer.
  int64_t capacity = 4 * ((static_cast<int64_t>(count) + 2) / 3) + 1;
  char* text = Text_Reserve(static_cast<size_t>(capacity - 1));
  if (count > 0) Base64_Encode(region, count, text);
  QV_FREE(region);
  out->kind = VALUE_STRING;
  out->str = Text_Seal(text, std::strlen(text));
}

bool IBuffer::Base64Decode(const char* text, int32_t dstOffset, int32_t size) {
  if (!text) return false;
  int64_t capacity = static_cast<int64_t>(std::strlen(text)) * 3 / 4 + 4;
  if (capacity > BUFFER_MAX_SIZE) return false;
  uint8_t* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(capacity)));
  Base64_Decode(text, static_cast<int32_t>(capacity), block, false);
  // The buffer receives the whole block: the decoded bytes, then zeros.
  bool ok = CopyIn(block, static_cast<int32_t>(capacity), 0, size, dstOffset);
  QV_FREE(block);
  return ok;
}

namespace {

// Feeds the region to `update` in pieces up to the end of the data; on a wrap buffer the region
// runs round the ring as often as its length asks. False for an empty buffer.
template <typename Update>
bool FeedRegion(const uint8_t* data, int32_t dataSize, bool wraps, int32_t offset, int32_t size,
                Update update) {
  if (dataSize < 1) return false;
  int64_t len = size < 0 ? dataSize : size;
  int64_t off;
  if (wraps) {
    off = Mod(offset, dataSize);
  } else {
    off = std::clamp<int64_t>(offset, 0, dataSize - 1);
    len = std::min<int64_t>(len, dataSize - off);
  }
  while (len > 0) {
    int64_t piece = std::min<int64_t>(len, dataSize - off);
    update(data + off, static_cast<uint32_t>(piece));
    len -= piece;
    off = 0;
  }
  return true;
}

}  // namespace

void IBuffer::MD5(ScriptValue* out, int32_t offset, int32_t size) {
  if (size_ < 1) return;  // the out value stays as the caller set it
  *out = ScriptValue_Real(0);
  MD5Context ctx;
  MD5_Init(&ctx);
  FeedRegion(data_, size_, kind_ == BUFFER_WRAP, offset, size,
             [&](const uint8_t* p, uint32_t n) { MD5_Update(&ctx, p, n); });
  MD5_Final(&ctx);
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  *out = ScriptValue_String(hex);
}

void IBuffer::SHA1(ScriptValue* out, int32_t offset, int32_t size) {
  if (size_ < 1) return;
  *out = ScriptValue_Real(0);
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  FeedRegion(data_, size_, kind_ == BUFFER_WRAP, offset, size,
             [&](const uint8_t* p, uint32_t n) { SHA1_Input(&ctx, p, n); });
  if (!SHA1_Result(&ctx)) return;
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  *out = ScriptValue_String(hex);
}
