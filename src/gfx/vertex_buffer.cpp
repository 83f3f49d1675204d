/*
 * Keeps a table of byte blocks that are filled with vertices and then drawn. Begin, the slot
 * functions, End and Submit run in that order: a slot function returns where to write and advances
 * the counters, End makes the format the one to draw with, and Submit copies the vertices into a
 * batch. Freeze moves the contents into a device buffer instead and gives up the block.
 */
#include "gfx/vertex_buffer.h"

#include <cstring>
#include <new>

#include "gfx/draw3d.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_format.h"

namespace {

// A block past this is refused rather than allocated: no script needs it.
constexpr uint64_t kMaxBlockBytes = 1ull << 30;

}  // namespace

VertexBufferState& VertexBuffer_State() {
  static VertexBufferState s;
  return s;
}

void VertexBuffer_Reset() { VertexBuffer_State().slots.clear(); }

VertexBuffer::~VertexBuffer() {
  if (device) {
    device->Release();
    delete device;
  }
}

bool VertexBuffer::Reserve(uint64_t needed, uint32_t stride) {
  if (needed <= data.size()) return true;
  uint64_t cap = data.size();
  // A 256-byte block with stride 24 grows to 256 + 128 + 24 = 408. Resizing can move the block, so
  // a slot pointer must be written through before the next slot is asked for.
  uint64_t grown = cap + cap / 2 + stride;
  if (grown < needed) grown = needed;
  if (grown > kMaxBlockBytes) return false;
  try {
    data.resize(size_t(grown), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void VertexBuffer::Begin(VertexFormat* format) {
  writtenMask = 0;
  writeOffset = 0;
  vertexCount = 0;
  elementCounter = 0;
  building = format;
  elementCount = format ? uint32_t(format->elements.size()) : 0;
}

bool VertexBuffer::End() {
  // Only VertexBuffer_ElementSlot sets this mask, so a vertex left partial by the fast writers is
  // not noticed here.
  if (writtenMask != 0) return false;
  ended = building;
  building = nullptr;
  return true;
}

bool VertexBuffer::Freeze() {
  if (!ended) return false;
  // Null also for zero vertices; the block is then untouched and the buffer can still be filled.
  VertexBufferD3D* d = VertexBufferD3D::Create(ended->id, vertexCount, 0);
  if (!d) return false;
  d->Upload(data.data(), writeOffset);
  device = d;
  frozen = true;
  // Swapping with an empty vector frees the memory, which clear() would not do.
  std::vector<uint8_t>().swap(data);
  return true;
}

uint8_t* VertexBuffer_ElementSlot(VertexBuffer* vb, uint32_t usage, uint32_t type, ElementLookup* why) {
  const VertexFormat* f = vb->building;
  // Room for a whole vertex is reserved at its first element, so the later ones need no check. A
  // format must have been given to Begin.
  if (vb->writtenMask == 0 && !vb->Reserve(uint64_t(vb->writeOffset) + f->stride, f->stride)) {
    *why = ElementLookup::kNoSuchElement;
    return nullptr;
  }
  bool matched = false;
  const VertexFormatElement* found = nullptr;
  for (const VertexFormatElement& e : f->elements) {
    if (e.type != type || (usage != 0 && e.usage != usage)) continue;
    matched = true;
    // With two elements of the same type and usage, the first call gets the earlier one and the
    // second call the next.
    if ((vb->writtenMask & e.bit) == 0) {
      found = &e;
      break;
    }
  }
  if (!found) {
    *why = matched ? ElementLookup::kAlreadyWritten : ElementLookup::kNoSuchElement;
    return nullptr;
  }
  *why = ElementLookup::kFound;
  vb->writtenMask |= found->bit;
  uint8_t* p = vb->data.data() + vb->writeOffset + found->offset;
  // All bits set completes the vertex; p was taken before writeOffset moves on, so it still points
  // into this one.
  if (vb->writtenMask == f->usageMask) {
    vb->writtenMask = 0;
    ++vb->vertexCount;
    vb->writeOffset += f->stride;
  }
  return p;
}

uint8_t* VertexBuffer_FastSlot(VertexBuffer* vb, uint32_t bytes) {
  // The fast form keeps the id and frozen checks (its callers make them) and never writes
  // outside the block.
  const VertexFormat* f = vb->building ? vb->building : vb->ended;
  uint32_t stride = f ? f->stride : bytes;
  if (!vb->Reserve(uint64_t(vb->writeOffset) + bytes, stride)) return nullptr;
  uint8_t* p = vb->data.data() + vb->writeOffset;
  vb->writeOffset += bytes;
  // With 3 elements in the format, every third write completes a vertex, whatever sizes were
  // written.
  if (++vb->elementCounter >= vb->elementCount) {
    vb->elementCounter = 0;
    ++vb->vertexCount;
  }
  return p;
}

void VertexBuffer_Submit(VertexBuffer* vb, int kind, int32_t textureHandle) {
  if (!vb->ended || vb->vertexCount == 0) return;
  TextureHandleInfo tex = GR_3D_ResolveTexture(textureHandle);
  if (vb->frozen) {
    if (!vb->device && !vb->Freeze()) return;
    GR_D3D_DrawVertexBuffer(kind, int(vb->vertexCount), tex.platform, vb->device);
    return;
  }
  // Only whole vertices are drawn (the fast writers may leave a part of one).
  uint32_t stride = vb->ended->stride;
  if (stride == 0) return;
  // 100 bytes at stride 24 give 4 vertices, and the last 4 bytes are left out.
  uint32_t count = vb->writeOffset / stride;
  if (count > vb->vertexCount) count = vb->vertexCount;
  if (count == 0) return;
  uint32_t bytes = count * stride;
  void* dst = GR_D3D_AllocVerts(kind, tex.platform, vb->ended->id, int(count));
  if (dst) {
    std::memcpy(dst, vb->data.data(), bytes);
    return;
  }
  // More than one batch can hold: a device buffer made for this draw alone.
  VertexBufferD3D* once = VertexBufferD3D::Create(vb->ended->id, count, 0);
  if (!once) return;
  once->Upload(vb->data.data(), bytes);
  GR_D3D_DrawVertexBuffer(kind, int(count), tex.platform, once);
  once->Release();
  delete once;
}

int32_t VertexBuffer_Create(int64_t bytes) {
  // Also lifts negative sizes to the minimum, so the unsigned comparison below sees no wrapped
  // value.
  if (bytes < kVertexBufferMinBytes) bytes = kVertexBufferMinBytes;
  if (uint64_t(bytes) > kMaxBlockBytes) return -1;
  auto vb = std::make_unique<VertexBuffer>();
  try {
    vb->data.assign(size_t(bytes), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  auto& slots = VertexBuffer_State().slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = std::move(vb);
      return int32_t(i);
    }
  }
  size_t first = slots.size();
  // A full table of 32 becomes 64 and the new buffer gets id 32.
  slots.resize(first == 0 ? 32 : first * 2);
  slots[first] = std::move(vb);
  return int32_t(first);
}

// The table owns the buffer: the pointer survives growth of the table, but not VertexBuffer_Delete
// or VertexBuffer_Reset.
VertexBuffer* VertexBuffer_Get(int64_t id) {
  auto& slots = VertexBuffer_State().slots;
  return id >= 0 && id < int64_t(slots.size()) ? slots[size_t(id)].get() : nullptr;
}

bool VertexBuffer_Delete(int64_t id) {
  if (!VertexBuffer_Get(id)) return false;
  VertexBuffer_State().slots[size_t(id)].reset();
  return true;
}
