// All 2-D drawing appends vertices to one batch in a pooled vertex buffer; a batch is drawn with
// one call when something else is asked for, when a render state changes, or at frame end.
#pragma once

#include <cstdint>

#include "gfx/device.h"
#include "gfx/render_state_cache.h"

struct PlatformTexture;

struct VertexPosColour {
  float x, y, z;
  uint32_t colour;
};
struct VertexPosColourTex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct VertexPosNormalColourTex {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(VertexPosColour) == 16 && sizeof(VertexPosColourTex) == 24 &&
              sizeof(VertexPosNormalColourTex) == 36);

constexpr uint32_t kVertexFormatIdBit = 0x1000000;

struct VertexBufferD3D {
  enum : uint32_t { LOCKED = 1, DYNAMIC = 2, USED_THIS_FRAME = 4 };
  VertexBufferD3D* prev = nullptr;
  VertexBufferD3D* next = nullptr;
  uint32_t flags = 0;
  gfx::IVertexBuffer* buffer = nullptr;
  uint32_t format = 0, stride = 0;
  uint32_t batchStart = 0, writePos = 0, capacity = 0;
  uint8_t* lockPtr = nullptr;
  uint64_t lastFrame = 0;

  void Lock();
  void Unlock();
  // User vertex buffers: flags bit 1 asks for a dynamic buffer. Null without a device or when
  // the device cannot make it.
  static VertexBufferD3D* Create(uint32_t format, uint32_t vertexCount, uint32_t flags);
  void Upload(const void* data, uint32_t bytes);
  void Release();
  bool Valid() const { return true; }
};

struct BatcherState {
  VertexBufferD3D* pool = nullptr;  // creation order
  VertexBufferD3D* poolTail = nullptr;
  VertexBufferD3D* current = nullptr;
  int kind = -1;
  const PlatformTexture* texture = nullptr;
  uint32_t stride = 0;
  uint32_t format = 0;
  uint32_t minCapacity = 16384;
  uint64_t frame = 10;
  uint32_t lastAllocCount = 0;  // vertices of the last allocation not yet given back
};

extern BatcherState& g_Batcher;  // in the graphics state
// The sampler stage the batch texture goes to (the active shader's base texture sampler).
extern int& g_BatchTextureStage;
// Matches no texture: the batcher's texture after a flush.
extern const PlatformTexture* const kNoBatchTexture;

uint32_t GR_D3D_GetVertexStride(uint32_t format);
// Room for n vertices in a new batch, the open one drawn first; null (nothing to draw) when
// there is no device or no room can be had.
void* GR_D3D_AllocVertsInNewBatch(int kind, const PlatformTexture* texture, uint32_t sizeOrFormat, int n);
// Room for n vertices; null (nothing to draw) when there is no device or no room can be had.
// Vertices that join the open batch, nearly every draw, take the short way here.
inline void* GR_D3D_AllocVerts(int kind, const PlatformTexture* texture, uint32_t sizeOrFormat, int n) {
  BatcherState& b = g_Batcher;
  VertexBufferD3D* vb = b.current;  // only while the device and its pool live
  // Strips and fans (kinds 3, 5, 6) never join: each is drawn by itself.
  if (vb != nullptr && vb->lockPtr != nullptr && kind == b.kind && texture == b.texture && sizeOrFormat == b.stride &&
      n > 0 && kind != 3 && kind != 5 && kind != 6 && uint64_t(vb->writePos) + uint32_t(n) <= vb->capacity &&
      !g_RenderStateCache.Dirty()) {
    uint8_t* p = vb->lockPtr + size_t(vb->writePos - vb->batchStart) * b.stride;
    vb->writePos += uint32_t(n);
    b.lastAllocCount = uint32_t(n);
    return p;
  }
  return GR_D3D_AllocVertsInNewBatch(kind, texture, sizeOrFormat, n);
}
void GR_D3D_ReturnVerts(int n);
void GR_D3D_Flush();
void GR_D3D_DrawBatch(int kind, int vertexCount);
void GR_D3D_EndFrameBuffers();
VertexBufferD3D* GR_D3D_FindVertexBuffer(uint32_t n, uint32_t format);
VertexBufferD3D* GR_D3D_NewVertexBuffer(uint32_t format, uint32_t n);
void GR_D3D_DrawVertexBuffer(int kind, int vertexCount, PlatformTexture* texture, VertexBufferD3D* buffer);
// Releases the pool with the device.
void GR_D3D_FreeVertexBuffers();
// Primitive count of n vertices of a kind.
int GR_D3D_PrimitiveCount(int kind, int n);
