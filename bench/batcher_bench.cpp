// Vertex generation for textured quads through the batcher: the CPU side of sprite drawing
// (allocation, vertex writes, batch joins, flushes to a device that records), no GPU upload.
// Target: under 40 ns per quad.
#include <benchmark/benchmark.h>

#include "gfx/graphics_device.h"
#include "gfx/platform_texture.h"
#include "gfx/recording_device.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr int kQuadsPerFrame = 2000;

void BM_TexturedQuads(benchmark::State& state) {
  auto* device = new gfx::RecordingDevice(1024, 640);
  g_Graphics.device = device;
  g_Graphics.renderTargetCount = 1;
  PlatformTexture* page = GR_PlatformTexture_Create(1024, 1024, 1, 0, 6);
  int64_t quads = 0;
  for (auto _ : state) {
    for (int i = 0; i < kQuadsPerFrame; ++i) {
      auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(gfx::PT_TRIANGLELIST, page, 24, 6));
      if (!v) continue;
      float x = float(i & 63) * 16, y = float(i >> 6) * 16, x2 = x + 16, y2 = y + 16;
      const uint32_t c = 0xFFFFFFFFu;
      v[0] = {x, y, 0, c, 0.0f, 0.0f};
      v[1] = {x2, y, 0, c, 0.25f, 0.0f};
      v[2] = {x2, y2, 0, c, 0.25f, 0.25f};
      v[3] = {x2, y2, 0, c, 0.25f, 0.25f};
      v[4] = {x, y2, 0, c, 0.0f, 0.25f};
      v[5] = {x, y, 0, c, 0.0f, 0.0f};
    }
    GR_D3D_Flush();
    GR_D3D_EndFrameBuffers();
    device->draws.clear();
    quads += kQuadsPerFrame;
  }
  state.counters["per_quad"] =
      benchmark::Counter(double(quads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("target: per_quad under 40 ns");
  GR_PlatformTexture_Free(page);
  GR_D3D_FreeVertexBuffers();
  g_Graphics.device = nullptr;
  device->Release();
}
BENCHMARK(BM_TexturedQuads);

}  // namespace

BENCHMARK_MAIN();
