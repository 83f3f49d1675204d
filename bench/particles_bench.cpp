// Particle update per particle (plain, and with gravity) against a plain C++ loop of the same
// arithmetic, and the vertex building of shape particles through the batcher.
// Targets: update at most 1.3x the plain loop; vertex building under 40 ns per particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gfx/graphics_device.h"
#include "gfx/platform_texture.h"
#include "gfx/recording_device.h"
#include "gfx/vertex_batcher.h"
#include "world/particles.h"

namespace {

constexpr int kCount = 5000;

// A system of kCount long-lived particles of a type with the given gravity.
int32_t MakeSystem(float gravity) {
  Particle_FreeAll();
  int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
  ParticleType_Life(t, 1000000000, 1000000000);
  ParticleType_Speed(t, 1, 2, 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Gravity(t, gravity, 270);
  ParticleType_Alpha2(t, 1, 0);
  ParticleSystem_CreateParticles(ps, 320, 240, t, kCount);
  return ps;
}

void BM_ParticleUpdate(benchmark::State& state) {
  const int32_t ps = MakeSystem(state.range(0) ? 0.1f : 0);
  for (auto _ : state) ParticleSystem_Update(ps);
  state.counters["per_particle"] = benchmark::Counter(double(state.iterations()) * kCount,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) ? "with gravity" : "plain");
  Particle_FreeAll();
}
BENCHMARK(BM_ParticleUpdate)->Arg(0)->Arg(1);

// The same per-particle arithmetic in a bare loop: motion, wiggle phases, size and alpha.
struct Bare {
  float x, y, xp, yp, speed, direction, size, alpha;
  int32_t age, life, seed;
};
void BM_BareLoop(benchmark::State& state) {
  const bool gravity = state.range(0) != 0;
  std::vector<Bare> ps(kCount);
  for (int i = 0; i < kCount; ++i) ps[i] = {320, 240, 0, 0, 1.5f, float(i % 360), 1, 1, 0, 1000000000, i * 7};
  const double k = 3.1415927410125732 / 180;
  for (auto _ : state) {
    for (Bare& p : ps) ++p.age;  // ageing walk
    for (Bare& p : ps) {
      p.xp = p.x, p.yp = p.y;
      if (gravity) {
        double vx = p.speed * std::cos(p.direction * k), vy = -p.speed * std::sin(p.direction * k) + 0.1;
        double c = std::atan2(vy, vx) / k;
        p.direction = float(c <= 0 ? -c : 360 - c);
        p.direction -= 360.0f * std::floor(p.direction / 360.0f);
        p.speed = float(std::sqrt(vx * vx + vy * vy));
      }
      float w24 = float((p.age + p.seed * 3) % 24) / 6, w20 = float((p.age + p.seed * 4) % 20) / 5;
      double md = (p.direction + 0 * w24) * k, ms = p.speed + 0 * w20;
      p.x = float(p.x + std::cos(md) * ms);
      p.y = float(p.y - std::sin(md) * ms);
    }
    for (Bare& p : ps) {
      p.size += 0;
      float f = 2.0f * p.age / p.life;
      p.alpha = f < 1 ? (1 - f) * 1 + f * 0.5f : (2 - f) * 0.5f;
    }
    benchmark::DoNotOptimize(ps.data());
  }
  state.counters["per_particle"] = benchmark::Counter(double(state.iterations()) * kCount,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(gravity ? "with gravity" : "plain");
}
BENCHMARK(BM_BareLoop)->Arg(0)->Arg(1);

void BM_ParticleVertices(benchmark::State& state) {
  auto* device = new gfx::RecordingDevice(1024, 640);
  g_Graphics.device = device;
  g_Graphics.renderTargetCount = 1;
  const int32_t ps = MakeSystem(0);
  Particle_CreateShapeTextures();
  for (auto _ : state) {
    ParticleSystem_Draw(ps);
    GR_D3D_Flush();
    GR_D3D_EndFrameBuffers();
    device->draws.clear();
  }
  state.counters["per_particle"] = benchmark::Counter(double(state.iterations()) * kCount,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("target: per_particle under 40 ns");
  Particle_FreeAll();
  GR_D3D_FreeVertexBuffers();
  g_Graphics.device = nullptr;
  device->Release();
}
BENCHMARK(BM_ParticleVertices);

}  // namespace
BENCHMARK_MAIN();
