// Vertex buffers that scripts fill against a vertex format, element by element, and submit to the
// batcher under the format's id; a frozen buffer lives in a device buffer and is drawn without
// copying. The built-ins (lib/vertex_buffer_builtins) add the argument checks and messages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct VertexFormat;
struct VertexBufferD3D;

struct VertexBuffer {
  std::vector<uint8_t> data;  // the block; its size is the capacity (empty once frozen)
  uint32_t writeOffset = 0;   // bytes of complete vertices (the fast writers: bytes written)
  uint32_t elementCounter = 0;
  uint32_t elementCount = 0;
  uint32_t writtenMask = 0;
  uint32_t vertexCount = 0;
  bool frozen = false;
  VertexFormat* building = nullptr;
  VertexFormat* ended = nullptr;
  VertexBufferD3D* device = nullptr;

  VertexBuffer() = default;
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;
  ~VertexBuffer();

  uint32_t Capacity() const { return uint32_t(data.size()); }
  // Grows the block to capacity + capacity / 2 + stride when `needed` bytes do not fit.
  bool Reserve(uint64_t needed, uint32_t stride);
  void Begin(VertexFormat* format);
  // False while a vertex is half written.
  bool End();
  bool Freeze();
};

enum class ElementLookup { kFound, kNoSuchElement, kAlreadyWritten };

// Where the next element of (usage, type) goes in the current vertex, with its bit marked and the
// vertex completed when it was the last one; null with the reason otherwise. usage 0 matches any
// usage (the float and ubyte writers).
uint8_t* VertexBuffer_ElementSlot(VertexBuffer* vb, uint32_t usage, uint32_t type, ElementLookup* why);
// The fast writers' slot: `bytes` at the write offset, no lookup; null when the block cannot grow.
uint8_t* VertexBuffer_FastSlot(VertexBuffer* vb, uint32_t bytes);
// Draws the ended contents (kind 1..5) with a texture handle.
void VertexBuffer_Submit(VertexBuffer* vb, int kind, int32_t textureHandle);

struct VertexBufferState {
  std::vector<std::unique_ptr<VertexBuffer>> slots;
};
VertexBufferState& VertexBuffer_State();
void VertexBuffer_Reset();

constexpr uint32_t kVertexBufferDefaultBytes = 32768;
constexpr uint32_t kVertexBufferMinBytes = 256;
// The lowest free slot (the table doubles, 32 slots the first time); -1 when the block cannot be had.
int32_t VertexBuffer_Create(int64_t bytes);
VertexBuffer* VertexBuffer_Get(int64_t id);
bool VertexBuffer_Delete(int64_t id);
