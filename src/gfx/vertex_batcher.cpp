/*
 * Hands out room for vertices in locked pool buffers and turns what was written there into draw
 * calls. GR_D3D_AllocVertsInNewBatch flushes the open batch, finds or makes a buffer and locks it;
 * later allocations may extend that batch until GR_D3D_Flush draws it. g_Batcher holds the current
 * buffer and what a joining draw must match, kind -1 meaning that no batch is open.
 * GR_D3D_EndFrameBuffers rewinds the pool without drawing, so an open batch has to be flushed
 * before it.
 */
#include "gfx/vertex_batcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error_report.h"
#include "gfx/gfx_state.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "platform/platform_process.h"
#include "platform/qv_assert.h"

using namespace gfx;

static const PlatformTexture kNoTextureMarker{};
const PlatformTexture* const kNoBatchTexture = &kNoTextureMarker;

namespace {

// A pool buffer larger than this is refused: such a request is a fault of its caller.
constexpr uint64_t kMaxBufferBytes = 256u << 20;

[[noreturn]] void VertexBufferFatal() {
  Error_ReportRuntime("Fatel Error: Can not create vertex buffer", true);
  Platform_Exit(-1);
}

// One parameter carries either a vertex size or a ready format: 16, 24 and 36 are the sizes of the
// header's three vertex structs, and other values pass through as the format itself.
uint32_t FormatOfSize(uint32_t size) {
  switch (size) {
    case 16: return FVF_XYZ | FVF_DIFFUSE;
    case 24: return FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;
    case 36: return FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;
    default: return size;
  }
}

// A registered format has no FVF code, so the code is set to 0 before the hook, if there is one,
// is handed the id.
void SetFormat(uint32_t format) {
  if (format & kVertexFormatIdBit) {
    g_Graphics.device->SetFVF(0);
    if (g_GraphicsHooks.setVertexFormat) g_GraphicsHooks.setVertexFormat(format);
  } else {
    g_Graphics.device->SetFVF(format);
  }
}

void AppendToPool(VertexBufferD3D* vb) {
  vb->prev = g_Batcher.poolTail;
  if (g_Batcher.poolTail) g_Batcher.poolTail->next = vb;
  else g_Batcher.pool = vb;
  g_Batcher.poolTail = vb;
}

void EndBatch() {
  g_Batcher.kind = -1;
  g_Batcher.stride = 0;
  g_Batcher.texture = kNoBatchTexture;
  g_Batcher.lastAllocCount = 0;
}

}  // namespace

uint32_t GR_D3D_GetVertexStride(uint32_t format) {
  if (format & kVertexFormatIdBit)
    return g_GraphicsHooks.vertexFormatStride ? g_GraphicsHooks.vertexFormatStride(format) : 0;
  return FvfStride(format);
}

// Six vertices make 3 lines, 2 triangles as a list or 4 as a strip. Division drops the leftovers
// of a list, and too few vertices for a strip give zero or less, which callers must test for.
int GR_D3D_PrimitiveCount(int kind, int n) {
  switch (kind) {
    case PT_LINELIST: return n / 2;
    case PT_LINESTRIP: return n - 1;
    case PT_TRIANGLELIST: return n / 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return n - 2;
    default: return n;
  }
}

// Maps from writePos to the end of the buffer, so lockPtr addresses vertex batchStart, not vertex
// 0: with stride 24 and writePos 100 it points at byte 2400. On failure lockPtr is null and LOCKED
// stays clear.
void VertexBufferD3D::Lock() {
  if ((flags & LOCKED) || !buffer) return;
  batchStart = writePos;
  uint32_t lockFlags = 0;
  if (!(flags & USED_THIS_FRAME)) {
    lockFlags = (flags & DYNAMIC) ? uint32_t(LOCK_DISCARD) : 0u;
    flags |= USED_THIS_FRAME;
  } else if (flags & DYNAMIC) {
    // Promises the driver that vertices already written this frame, perhaps still being drawn, are
    // left alone.
    lockFlags = writePos > 0 ? LOCK_NOOVERWRITE : LOCK_DISCARD;
  }
  uint32_t offset = writePos * stride;
  void* p = nullptr;
  if (buffer->Lock(offset, capacity * stride - offset, &p, lockFlags) != kOk) p = nullptr;
  lockPtr = static_cast<uint8_t*>(p);
  if (lockPtr) flags |= LOCKED;
}

void VertexBufferD3D::Unlock() {
  if (!(flags & LOCKED)) return;
  buffer->Unlock();
  flags &= ~LOCKED;
  lockPtr = nullptr;
}

VertexBufferD3D* GR_D3D_NewVertexBuffer(uint32_t format, uint32_t n) {
  IDevice* d = g_Graphics.device;
  if (!d) return nullptr;
  uint32_t stride = GR_D3D_GetVertexStride(format);
  uint32_t capacity = n > g_Batcher.minCapacity ? n : g_Batcher.minCapacity;
  // The product is checked in 64 bits, so the 32-bit one handed to the device below cannot have
  // wrapped.
  if (stride == 0 || uint64_t(capacity) * stride > kMaxBufferBytes) return nullptr;
  uint32_t fvf = (format & kVertexFormatIdBit) ? 0 : format;
  auto* vb = new VertexBufferD3D();
  vb->format = format;
  vb->stride = stride;
  vb->capacity = capacity;
  if (d->CreateVertexBuffer(capacity * stride, USAGE_DYNAMIC, fvf, POOL_SYSTEMMEM, &vb->buffer) == kOk) {
    // Lock picks its flags by this bit, so the write-only fallback below leaves it clear and gets
    // plain locks.
    vb->flags |= VertexBufferD3D::DYNAMIC;
  } else if (d->CreateVertexBuffer(capacity * stride, USAGE_WRITEONLY, fvf, POOL_DEFAULT, &vb->buffer) != kOk) {
    delete vb;
    VertexBufferFatal();
  }
  AppendToPool(vb);
  return vb;
}

VertexBufferD3D* GR_D3D_FindVertexBuffer(uint32_t n, uint32_t format) {
  for (VertexBufferD3D* vb = g_Batcher.pool; vb; vb = vb->next) {
    // lastFrame changes only at frame end, so a buffer can serve several batches within a frame
    // and then rests: used in frame 20, it is taken again from frame 24. A new one has 0 while
    // frames start at 10, so it qualifies at once.
    if (vb->format == format && vb->capacity - vb->writePos >= n && vb->lastFrame + 3 < g_Batcher.frame) return vb;
  }
  return GR_D3D_NewVertexBuffer(format, n);
}

void* GR_D3D_AllocVertsInNewBatch(int kind, const PlatformTexture* texture, uint32_t size, int n) {
  BatcherState& b = g_Batcher;
  if (!g_Graphics.device || n <= 0) return nullptr;
  // Comes before the search, because it unlocks the old buffer and may mark it full.
  GR_D3D_Flush();
  uint32_t format = FormatOfSize(size);
  VertexBufferD3D* vb = GR_D3D_FindVertexBuffer(uint32_t(n), format);
  if (!vb) {
    b.current = nullptr;
    return nullptr;
  }
  b.current = vb;
  vb->Lock();
  if (!vb->lockPtr) {
    // Nothing can be written: no batch is open, and the caller draws nothing.
    b.current = nullptr;
    return nullptr;
  }
  b.kind = kind;
  b.texture = texture;
  b.format = format;
  // GR_D3D_AllocVerts compares its size argument with this stride, so a draw that passes a
  // registered format id opens a new batch.
  b.stride = vb->stride;
  uint8_t* p = vb->lockPtr + size_t(vb->writePos - vb->batchStart) * b.stride;
  vb->writePos += uint32_t(n);
  b.lastAllocCount = uint32_t(n);
  return p;
}

void GR_D3D_ReturnVerts(int n) {
  VertexBufferD3D* vb = g_Batcher.current;
  if (!vb || n <= 0) return;
  // Limited to the last allocation, so earlier draws in the batch keep their vertices: after 6
  // allocated, returning 2 leaves 4, and asking for 10 more takes back just those 4.
  uint32_t give = uint32_t(n) < g_Batcher.lastAllocCount ? uint32_t(n) : g_Batcher.lastAllocCount;
  vb->writePos -= give;
  g_Batcher.lastAllocCount -= give;
}

void GR_D3D_DrawBatch(int kind, int n) {
  VertexBufferD3D* vb = g_Batcher.current;
  IDevice* d = g_Graphics.device;
  int count = GR_D3D_PrimitiveCount(kind, n);
  if (!vb || !d || count <= 0) return;
  QV_ASSERT(uint64_t(vb->batchStart) + uint32_t(n) <= vb->capacity, "a batch's vertices lie inside the buffer they were written to");
  vb->Unlock();
  SetFormat(vb->format);
  d->SetStreamSource(0, vb->buffer, vb->batchStart * vb->stride, vb->stride);
  d->DrawPrimitive(uint32_t(kind), 0, uint32_t(count));
  ++g_Graphics.drawCalls;
}

void GR_D3D_Flush() {
  BatcherState& b = g_Batcher;
  if (b.kind != -1 && b.current) {
    GR_D3D_SetTexture(g_BatchTextureStage, const_cast<PlatformTexture*>(b.texture));
    VertexBufferD3D* vb = b.current;
    GR_D3D_DrawBatch(b.kind, int(vb->writePos - vb->batchStart));
    // Needed when DrawBatch returned early for too few vertices; after a draw it does nothing.
    vb->Unlock();
    // Marks the buffer full, so the next batch takes another until frame end rewinds this one.
    if (g_Graphics.smallBuffers) vb->writePos = vb->capacity;
    EndBatch();
  }
  // Follows the draw, so waiting vertices go out before the cached states are flushed.
  g_RenderStateCache.Flush();
}

void GR_D3D_EndFrameBuffers() {
  for (VertexBufferD3D* vb = g_Batcher.pool; vb; vb = vb->next) {
    vb->Unlock();
    if (vb->flags & VertexBufferD3D::USED_THIS_FRAME) {
      vb->writePos = 0;
      vb->lastFrame = g_Batcher.frame;
      vb->flags &= ~VertexBufferD3D::USED_THIS_FRAME;
    }
  }
  ++g_Batcher.frame;
  g_Batcher.current = nullptr;
  EndBatch();
  if (g_Graphics.smallBuffers) g_Batcher.minCapacity = 4096;
}

void GR_D3D_DrawVertexBuffer(int kind, int n, PlatformTexture* texture, VertexBufferD3D* vb) {
  IDevice* d = g_Graphics.device;
  if (!vb || n <= 0 || !d || !vb->buffer) return;
  GR_D3D_Flush();
  GR_D3D_SetTexture(g_BatchTextureStage, texture);
  int count = GR_D3D_PrimitiveCount(kind, n);
  if (count <= 0) return;
  vb->Unlock();
  SetFormat(vb->format);
  d->SetStreamSource(0, vb->buffer, vb->batchStart * vb->stride, vb->stride);
  d->DrawPrimitive(uint32_t(kind), 0, uint32_t(count));
  ++g_Graphics.drawCalls;
}

// The result stays outside the pool and belongs to the caller, who must call Release before
// delete, as the struct has no destructor to free the device buffer.
VertexBufferD3D* VertexBufferD3D::Create(uint32_t format, uint32_t n, uint32_t flags) {
  IDevice* d = g_Graphics.device;
  uint32_t stride = GR_D3D_GetVertexStride(format);
  if (!d || stride == 0 || n == 0 || uint64_t(n) * stride > kMaxBufferBytes) return nullptr;
  uint32_t fvf = (format & kVertexFormatIdBit) ? 0 : format;
  auto* vb = new VertexBufferD3D();
  vb->format = format;
  vb->stride = stride;
  vb->capacity = n;
  HResult r;
  if (flags & 2) r = d->CreateVertexBuffer(n * stride, USAGE_DYNAMIC, fvf, POOL_SYSTEMMEM, &vb->buffer);
  else r = d->CreateVertexBuffer(n * stride, USAGE_WRITEONLY, fvf, g_Graphics.plainD3D9 ? POOL_MANAGED : POOL_DEFAULT,
                                 &vb->buffer);
  if (r == kOk) {
    if (flags & 2) vb->flags |= DYNAMIC;
  } else if (d->CreateVertexBuffer(n * stride, USAGE_WRITEONLY, fvf, POOL_DEFAULT, &vb->buffer) != kOk) {
    // The caller reports it: a buffer a script asked for is no reason to end the process.
    delete vb;
    return nullptr;
  }
  return vb;
}

void VertexBufferD3D::Upload(const void* data, uint32_t bytes) {
  if ((flags & LOCKED) || !data || !buffer) return;
  uint32_t n = bytes < capacity * stride ? bytes : capacity * stride;
  void* p = nullptr;
  if (buffer->Lock(0, n, &p, (flags & DYNAMIC) ? uint32_t(LOCK_DISCARD) : 0u) != kOk || !p) {
    Error_ReportRuntime("Error: Could not update vertex buffer", false);
    return;
  }
  std::memcpy(p, data, n);
  if (buffer->Unlock() != kOk) Error_ReportRuntime("Error: Could not unlock vertex buffer", false);
}

void VertexBufferD3D::Release() { SafeRelease(buffer); }

void GR_D3D_FreeVertexBuffers() {
  VertexBufferD3D* vb = g_Batcher.pool;
  while (vb) {
    VertexBufferD3D* next = vb->next;
    vb->Unlock();
    vb->Release();
    delete vb;
    vb = next;
  }
  // Clears current too, so the inline path in GR_D3D_AllocVerts cannot write into a deleted
  // buffer.
  g_Batcher = BatcherState();
  g_Batcher.texture = kNoBatchTexture;
}
