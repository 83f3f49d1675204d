// A 10 000-triangle model drawn each frame with d3d_model_draw against the same vertices sent
// through d3d_primitive_begin / d3d_vertex_colour / d3d_primitive_end, both through the built-in
// table onto a device that counts draws without copying them. Target: the model draw at least 5
// times faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/builtin_table.h"
#include "core/script_value.h"
#include "gfx/draw3d.h"
#include "gfx/graphics_device.h"
#include "gfx/model3d.h"
#include "gfx/recording_device.h"
#include "gfx/vertex_batcher.h"
#include "lib/d3d_builtins.h"

namespace {

// Three vertices each, so a frame sends 30,000 vertex calls on the primitive side against a single
// model call.
constexpr int kTriangles = 10000;

// Keeps the state a recording device keeps but only counts the draws, so that what is timed is
// the engine's side of drawing.
class CountingDevice : public gfx::RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  // Reports success without looking at the vertices, so that the device adds almost nothing to
  // either side's time.
  gfx::HResult DrawPrimitive(uint32_t, uint32_t, uint32_t count) override {
    primitives += count;
    return gfx::kOk;
  }
  gfx::HResult DrawPrimitiveUP(uint32_t, uint32_t count, const void*, uint32_t) override {
    primitives += count;
    return gfx::kOk;
  }
  uint64_t primitives = 0;
};

// Finds a built-in's routine by name, or null when the table has no entry for it; the benchmark
// uses that null to tell whether the d3d functions still need registering.
BuiltinRoutine Routine(const char* name) {
  int32_t id = -1;
  Code_Function_Lookup(name, &id);
  const BuiltinFunction* f = Code_Function_Get(id);
  return f ? f->routine : nullptr;
}

// A call prepared in advance: the name is looked up and the arguments are built once, so the timed
// loop pays for the routine alone. The stored arguments are passed directly and serve again on
// every frame.
struct Call {
  BuiltinRoutine routine;
  std::vector<ScriptValue> args;
  void operator()() {
    ScriptValue result{};
    routine(result, nullptr, nullptr, int(args.size()), args.data());
  }
};

std::vector<ScriptValue> Reals(std::initializer_list<double> values) {
  std::vector<ScriptValue> v;
  for (double d : values) v.push_back(ScriptValue_Real(d));
  return v;
}

void BM_ModelAgainstPrimitives(benchmark::State& state) {
  // Google Benchmark may run this function several times while it settles the iteration count, so
  // registration happens once, while the device and model are made and dropped on each run.
  if (!Routine("d3d_model_draw")) InitD3DFunctions();
  auto* device = new CountingDevice(1024, 640);
  g_Graphics.device = device;
  g_Graphics.renderTargetCount = 1;

  // The triangles, as the script would send them.
  std::vector<Call> primitives;
  primitives.push_back({Routine("d3d_primitive_begin"), Reals({gfx::PT_TRIANGLELIST})});
  Call model{Routine("d3d_model_create"), {}};
  ScriptValue id{};
  // Called directly, not through Call's operator, because the returned model id is needed for the
  // recording calls below.
  model.routine(id, nullptr, nullptr, 0, nullptr);
  std::vector<Call> recording;
  recording.push_back({Routine("d3d_model_primitive_begin"), Reals({id.real, gfx::PT_TRIANGLELIST})});
  for (int t = 0; t < kTriangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      // A grid of 100 by 100 cells, 10 wide and 6 high, which stays within the 1024 by 640 target.
      // For t = 250 and k = 1, x = 50 * 10 + 10 = 510, y = 2 * 6 = 12 and z = 2.5.
      double x = (t % 100) * 10 + (k == 1 ? 10 : 0), y = (t / 100) * 6 + (k == 2 ? 6 : 0), z = t * 0.01;
      double colour = double(0x102030 + t);
      primitives.push_back({Routine("d3d_vertex_colour"), Reals({x, y, z, colour, 1.0})});
      recording.push_back({Routine("d3d_model_vertex_colour"), Reals({id.real, x, y, z, colour, 1.0})});
    }
  }
  primitives.push_back({Routine("d3d_primitive_end"), {}});
  recording.push_back({Routine("d3d_model_primitive_end"), Reals({id.real})});
  // The model is filled once, outside the timing; only drawing it is measured.
  for (Call& c : recording) c();
  Call draw{Routine("d3d_model_draw"), Reals({id.real, 0, 0, 0, -1})};

  using Clock = std::chrono::steady_clock;
  double modelNs = 0, primitiveNs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    draw();
    // Each side flushes inside its own span, so vertices still waiting in the batcher are charged
    // to the side that queued them.
    GR_D3D_Flush();
    auto t1 = Clock::now();
    for (Call& c : primitives) c();
    GR_D3D_Flush();
    auto t2 = Clock::now();
    // After t2, so the end-of-frame work counts for neither side.
    GR_D3D_EndFrameBuffers();
    modelNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    primitiveNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ++frames;
  }
  // Nanoseconds summed over all frames become microseconds per frame: 2,000,000 ns over 100 frames
  // is 20 us. If the primitives took 12,000,000 ns, the ratio is 6.
  state.counters["model_us"] = modelNs / double(frames) / 1000.0;
  state.counters["primitives_us"] = primitiveNs / double(frames) / 1000.0;
  state.counters["ratio"] = modelNs > 0 ? primitiveNs / modelNs : 0;
  state.SetLabel("target: ratio (primitives / model) at least 5");
  // The model, 3D state and vertex buffers go while the device is still installed; then the global
  // pointer is cleared before the device is released, so it is not left dangling.
  GR_Model_Reset();
  GR_3D_Reset();
  GR_D3D_FreeVertexBuffers();
  g_Graphics.device = nullptr;
  device->Release();
}
// The benchmark's own time covers both ways of drawing together; the counters tell them apart.
BENCHMARK(BM_ModelAgainstPrimitives)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
