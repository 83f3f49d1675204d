// Model files from anywhere: the loader must refuse what is not a whole model without crashing,
// what it accepts must save and load again to the same commands, and drawing it (onto a device
// that records) must not fault whatever numbers it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/draw3d.h"
#include "gfx/graphics_device.h"
#include "gfx/model3d.h"
#include "gfx/recording_device.h"
#include "gfx/vertex_batcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  C3DModel model;
  if (!model.Parse(data, size)) {
    if (!model.commands.empty()) std::abort();
    return 0;
  }
  std::string text = model.Serialise();
  C3DModel again;
  if (!again.Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size())) std::abort();
  if (again.commands.size() != model.commands.size()) std::abort();
  for (size_t i = 0; i < model.commands.size(); ++i)
    if (again.commands[i].kind != model.commands[i].kind) std::abort();
  static gfx::RecordingDevice* device = [] {
    auto* d = new gfx::RecordingDevice(64, 48);
    g_Graphics.device = d;
    return d;
  }();
  if (model.commands.size() <= 256) {
    model.Draw(1, 2, 3, -1);
    GR_D3D_Flush();
    GR_D3D_EndFrameBuffers();
    device->ClearRecords();
  }
  GR_3D_Reset();
  return 0;
}
