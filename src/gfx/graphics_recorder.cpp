/*
 * Unrolls strips and fans into plain lists and draws them later from vertex buffers under a
 * shifted world matrix. Record only appends to the vertex vectors; Draw makes a missing buffer
 * from them and reuses it afterwards. The vectors stay in memory as the source for Recolour, which
 * edits them and drops the buffers so that the next Draw uploads the new colours. Draw goes around
 * the batcher, so it flushes first and puts the world matrix and the repeat setting back at the
 * end.
 */
#include "gfx/graphics_recorder.h"

#include <cstring>

#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"

using namespace gfx;

namespace {

constexpr uint32_t kRecorderFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;  // 0x152
constexpr uint32_t kStride = sizeof(VertexPosNormalColourTex);

}  // namespace

void CGraphicsRecorder::Record(int kind, int count, const VertexPosNormalColourTex* v) {
  if (count <= 0) return;
  auto& tri = lists[TRIANGLES].vertices;
  auto& lines = lists[LINES].vertices;
  switch (kind) {
    case PT_LINELIST: lines.insert(lines.end(), v, v + count); break;
    case PT_LINESTRIP:
      // Points a, b, c give the lines ab and bc; a single point gives none.
      for (int i = 0; i + 1 < count; ++i) {
        lines.push_back(v[i]);
        lines.push_back(v[i + 1]);
      }
      break;
    case PT_TRIANGLELIST: tri.insert(tri.end(), v, v + count); break;
    case PT_TRIANGLESTRIP:
      // Five vertices give three triangles: 0 1 2, then 3 2 1, then 2 3 4. Fewer than three give
      // none.
      for (int i = 0; i + 2 < count; ++i) {
        // Odd triangles are reversed so that every triangle keeps the strip's winding.
        if (i % 2 == 0) tri.insert(tri.end(), {v[i], v[i + 1], v[i + 2]});
        else tri.insert(tri.end(), {v[i + 2], v[i + 1], v[i]});
      }
      break;
    case PT_TRIANGLEFAN:
      for (int i = 1; i + 1 < count; ++i) tri.insert(tri.end(), {v[0], v[i], v[i + 1]});
      break;
    default: lists[POINTS].vertices.insert(lists[POINTS].vertices.end(), v, v + count); break;
  }
}

void CGraphicsRecorder::Recolour(uint32_t colour) {
  if (recordedColour & 1) return;
  // Bit 0 must stay clear, or the new colour would read as the marker tested above: 0xFF00FF01 is
  // stored as 0xFF00FF00.
  uint32_t to = colour & ~1u;
  for (List& l : lists)
    for (VertexPosNormalColourTex& v : l.vertices)
      if (v.colour == recordedColour) v.colour = to;
  ReleaseBuffers();
  recordedColour = to;
}

void CGraphicsRecorder::ReleaseBuffers() {
  for (List& l : lists) SafeRelease(l.buffer);
}

gfx::IVertexBuffer* CGraphicsRecorder_CreateBuffer(const VertexPosNormalColourTex* v, uint32_t count) {
  IDevice* d = g_Graphics.device;
  if (!d || count == 0) return nullptr;
  IVertexBuffer* b = nullptr;
  uint32_t pool = g_Graphics.plainD3D9 ? POOL_MANAGED : POOL_DEFAULT;
  if (d->CreateVertexBuffer(count * kStride, USAGE_WRITEONLY, kRecorderFvf, pool, &b) != kOk || !b) return nullptr;
  void* p = nullptr;
  // A failed lock gives the new buffer back, so the caller gets a filled buffer or null.
  if (b->Lock(0, count * kStride, &p, 0) != kOk || !p) {
    b->Release();
    return nullptr;
  }
  std::memcpy(p, v, size_t(count) * kStride);
  b->Unlock();
  return b;
}

void CGraphicsRecorder::Draw(float x, float y, float z) {
  IDevice* d = g_Graphics.device;
  if (!d) return;
  // Vertices still waiting in the batcher must go out before the matrix and texture change under
  // them.
  GR_D3D_Flush();
  Matrix world;
  GR_D3D_GetMatrix(MATRIX_WORLD, &world);
  Matrix moved;
  Matrix shift = Matrix::Identity();
  shift.m[3][0] = x, shift.m[3][1] = y, shift.m[3][2] = z;
  // The shift comes first, so the world matrix applies to it too: under a world that scales by 2,
  // x = 5 moves the lists by 10.
  Matrix_Multiply(&moved, shift, world);
  GR_D3D_SetMatrix(MATRIX_WORLD, moved);
  bool repeat = GR_D3D_GetRepeat();
  GR_D3D_SetRepeat(true);
  g_RenderStateCache.Flush();
  GR_D3D_SetTexture(g_BatchTextureStage, texture);
  static const uint32_t kKinds[3] = {PT_TRIANGLELIST, PT_LINELIST, PT_POINTLIST};
  static const uint32_t kPerPrimitive[3] = {3, 2, 1};
  for (int i = 0; i < 3; ++i) {
    List& l = lists[i];
    // Only whole primitives count: 7 line vertices give 3 lines.
    uint32_t primitives = uint32_t(l.vertices.size()) / kPerPrimitive[i];
    if (primitives == 0) continue;
    if (!l.buffer) {
      l.vertices.shrink_to_fit();
      // A buffer the device could not make draws nothing now and is tried again next time.
      l.buffer = CGraphicsRecorder_CreateBuffer(l.vertices.data(), uint32_t(l.vertices.size()));
      if (!l.buffer) continue;
    }
    d->SetStreamSource(0, l.buffer, 0, kStride);
    d->SetFVF(kRecorderFvf);
    d->DrawPrimitive(kKinds[i], 0, primitives);
    ++g_Graphics.drawCalls;
  }
  // The stream and format were set here, not by the batcher: it has no open batch.
  g_Batcher.kind = -1;
  GR_D3D_SetRepeat(repeat);
  GR_D3D_SetMatrix(MATRIX_WORLD, world);
}
