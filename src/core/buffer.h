// Binary buffers: a block of bytes with a size, a kind that decides what happens at the end of
// the block, an alignment and a read/write position. Typed values are written and read at the
// position, little-endian; region operations work on absolute offsets.
//
// Scripts reach buffers by id (the id table at the bottom); the network layer, saved games, the
// binary form of script values and variable stores use the same operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_value.h"

enum BufferKind : int32_t {
  BUFFER_FIXED = 0,
  BUFFER_GROW = 1,
  BUFFER_WRAP = 2,
  BUFFER_FAST = 3,  // single unsigned bytes only (Buffer_Fast)
};

// Type codes as scripts pass them.
enum BufferType : int32_t {
  BUFFER_U8 = 1,
  BUFFER_S8 = 2,
  BUFFER_U16 = 3,
  BUFFER_S16 = 4,
  BUFFER_U32 = 5,
  BUFFER_S32 = 6,
  BUFFER_F16 = 7,  // has a width but no conversion
  BUFFER_F32 = 8,
  BUFFER_F64 = 9,
  BUFFER_BOOL = 10,
  BUFFER_STRING = 11,
};

enum BufferSeekBase : int32_t {
  BUFFER_SEEK_START = 0,
  BUFFER_SEEK_RELATIVE = 1,
  BUFFER_SEEK_END = 2,
};

// Results of Write and Read.
enum : int32_t {
  BUFFER_OK = 0,
  BUFFER_ERR_TYPE = -1,     // f16 or a code outside 1..11
  BUFFER_ERR_NO_ROOM = -2,  // fixed buffer full; fast buffer at its end
  BUFFER_END_VALUE = -3,    // the real a Read yields at the end of the data
  BUFFER_ERR_FAST_TYPE = -4,
};

// Largest size a buffer may take (by creation, growth or resize). Keeps size + alignment and
// every doubling inside int32 and well below the memory manager's 2 GiB refusal.
constexpr int32_t BUFFER_MAX_SIZE = 1 << 30;

// Narrow hook through which the file sandbox (an upper area) serves buffer files. Without it
// names are used as plain paths.
struct BufferFileHooks {
  // The whole file: the save-area copy when it exists, else the game folder's. A tracked block
  // the caller frees; null when absent or refused.
  uint8_t* (*readFile)(const char* name, int32_t* sizeOut);
  // Into the save area; true when every byte was written.
  bool (*writeFile)(const char* name, const void* data, int32_t length);
};
void Buffer_SetFileHooks(const BufferFileHooks& hooks);

class IBuffer {
 public:
  virtual ~IBuffer();
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  // Out values are overwritten, never freed: pass values that own no string.
  // Typed value at the position (aligned first). Write: 0, -1 type not supported, -2 no room
  // (-4 on a fast buffer for a type other than u8). A string value is written for type 11; other
  // types take the value's real. Read: 0 (the out value is the real -3 at the end of the data or
  // when the value does not fit), -1 type not supported; a string read yields a new string value
  // (text with no NUL before the end of the data counts as not fitting: nothing is consumed).
  virtual int32_t Write(int32_t type, const ScriptValue* value);
  virtual int32_t Read(int32_t type, ScriptValue* out);
  // base: BUFFER_SEEK_*; returns the new position.
  virtual int32_t Seek(int32_t base, int32_t offset);
  // Absolute offsets, no alignment, position untouched; failures are silent (value 0 / nothing).
  virtual void Peek(int32_t offset, int32_t type, ScriptValue* out);
  virtual void Poke(int32_t offset, int32_t type, const ScriptValue* value);
  // A size below 0 stands for the whole buffer in the region operations below.
  virtual bool Save(const char* fileName, int32_t offset, int32_t size);
  virtual bool Load(const char* fileName, int32_t srcOffset, int32_t size, int32_t dstOffset);
  virtual void Base64Encode(ScriptValue* out, int32_t offset, int32_t size);
  virtual bool Base64Decode(const char* text, int32_t dstOffset, int32_t size);
  virtual void MD5(ScriptValue* out, int32_t offset, int32_t size);
  virtual void SHA1(ScriptValue* out, int32_t offset, int32_t size);
  // Sizes below 1 or above BUFFER_MAX_SIZE are refused (nothing changes); returns success.
  virtual bool Resize(int32_t newSize);
  virtual void Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset);
  virtual void Fill(int32_t offset, int32_t size, int32_t type, const ScriptValue* value);

  // Conveniences over Write/Read.
  int32_t WriteReal(int32_t type, double value);
  void WriteU32(uint32_t value);
  // Writes the text as type 11; a null text is written as the one-character text 0x04.
  int32_t WriteString(const char* text);
  // A new tracked copy of the next string (caller frees with QV_FREE), or null for the null
  // marker, at the end of the data, or when no NUL lies before the end.
  char* ReadString();

  // Reads for untrusted input: false at the end of the data, when the value does not fit, or
  // for an unsupported type; the out value is then the real 0. Strings: *out is null for the
  // null marker (TryReadString) or a string value (TryRead with type 11).
  bool TryRead(int32_t type, ScriptValue* out);
  bool TryReadString(char** out);

  static int32_t SizeOfType(int32_t type);
  // Smallest power of two not below the request, within 1..1024.
  static int32_t RoundAlignment(int32_t requested);

  // The region as a new tracked block (caller frees with QV_FREE); null when empty.
  uint8_t* CopyOut(int32_t offset, int32_t size, int32_t* outLength);
  // Plain bytes into the buffer (grow / wrap rules as Copy).
  bool CopyIn(const void* bytes, int32_t count, int32_t srcOffset, int32_t size, int32_t dstOffset);

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int32_t Size() const { return size_; }
  int32_t Alignment() const { return alignment_; }
  int32_t Kind() const { return kind_; }
  int32_t Tell() const { return position_; }
  int32_t Phase() const { return phase_; }
  // Bytes from the position to the end (0 when at or past it).
  int32_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

 protected:
  // size, kind, alignment: an owned, zero-filled block. Sizes are clamped to 0..BUFFER_MAX_SIZE.
  IBuffer(int32_t size, int32_t kind, int32_t alignment);
  // Empty: size 0, kind grow, alignment 1, no block.
  IBuffer();
  // Over existing memory (not rounded). When owns is set the memory must be a tracked block; it
  // is released with the buffer.
  IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);

  // The read behind Read and TryRead; *ended is set when the data ran out.
  virtual int32_t ReadInternal(int32_t type, ScriptValue* out, bool* ended);
  void AlignPosition();
  // One step of the position on a wrap buffer, continuing at 0 past the end.
  void StepWrapped();
  // Resizes a grow buffer by doubling until `needed` bytes fit; false past BUFFER_MAX_SIZE.
  bool GrowToHold(int64_t needed);

  uint8_t* rawBlock_ = nullptr;
  int32_t allocatedSize_ = 0;
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t alignment_ = 1;
  int32_t kind_ = BUFFER_GROW;
  int32_t position_ = 0;
  int32_t phase_ = 0;
  ScriptValue scratch_{};
  bool ownsBlock_ = true;
};

// Kinds fixed, grow, wrap (and any other number, which behaves as fixed).
class Buffer_Standard : public IBuffer {
 public:
  Buffer_Standard(int32_t size, int32_t kind, int32_t alignment) : IBuffer(size, kind, alignment) {}
  Buffer_Standard() : IBuffer() {}
  Buffer_Standard(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns)
      : IBuffer(memory, size, kind, alignment, owns) {}
};

// Kind fast: single unsigned bytes, no alignment, no wrap, no growth.
class Buffer_Fast : public IBuffer {
 public:
  Buffer_Fast(int32_t size, int32_t kind, int32_t alignment) : IBuffer(size, kind, alignment) {}
  int32_t Write(int32_t type, const ScriptValue* value) override;
  void Peek(int32_t offset, int32_t type, ScriptValue* out) override;
  void Poke(int32_t offset, int32_t type, const ScriptValue* value) override;

 protected:
  int32_t ReadInternal(int32_t type, ScriptValue* out, bool* ended) override;
};

// The region copy behind Copy and CopyIn (and other subsystems' body copies).
bool Buffer_WriteRegion(IBuffer* dst, const uint8_t* src, int32_t srcSize, int32_t srcOffset,
                        int32_t size, int32_t dstOffset, bool grow, bool dstWraps, bool srcWraps);

// ---- The id table: ids are the lowest free index; the table owns its buffers. ----

IBuffer* Buffer_Get(int32_t id);  // null outside the table or for a free id
int32_t Buffer_AllocIndex();
// Fast buffer for kind 3, standard for any other kind. Returns the id.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A fixed, alignment-1 buffer over the memory; released with the buffer when owns is set.
int32_t Buffer_Wrap(void* memory, int32_t size, bool owns);
// Puts an already built buffer at the lowest free id (the table takes it); returns the id.
int32_t Buffer_Store(IBuffer* buffer);
void Buffer_Delete(int32_t id);  // invalid ids are ignored
int32_t Buffer_TableCapacity();
void Buffer_DeleteAll();  // at shutdown and between tests

// 32-bit handles that stand for buffer data addresses outside the process (external calls take
// 32-bit numbers; a 64-bit pointer would be cut). Each published address gets its own range in a
// private 32-bit space as long as the buffer's data, so handle + k maps to byte k. Never 0; the
// same address gives the same handle; a range is dropped when its buffer is resized or deleted.
uint32_t Buffer_AddressHandle(const void* address);
void* Buffer_AddressFromHandle(uint32_t handle);  // null for a number outside every range
// The same handles for any other block that leaves the process by number (the debugger's code
// blocks, texts and arrays): a range of `length` bytes (at least 1). Its owner calls
// Buffer_ForgetAddress before the block goes away.
uint32_t Buffer_AddressHandle(const void* address, uint32_t length);
void Buffer_ForgetAddress(const void* address);
