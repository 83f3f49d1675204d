// Visible virtual keys are drawn as white rectangles scaled from GUI to window pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "../gfx/recording_fixture.h"
#include "world/io_input.h"

namespace {

// Checks that a visible key slot becomes one white two-triangle rectangle while empty or merely
// active slots draw nothing, by filling the shared input state, drawing, flushing the batch to the
// recording device and reading back the captured vertices.
class VirtualKeyDrawing : public RecordingGraphics {};

TEST_F(VirtualKeyDrawing, VisibleKeysOnly) {
  IO_DeleteAllVirtualKeys();
  IO_State().virtualKeyCount = IO_VIRTUAL_KEY_SLOTS;
  IO_DrawVirtualKeys();
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());
  static const auto gui = [](int32_t* w, int32_t* h) { *w = 32, *h = 24; };
  InputHooks hooks;
  hooks.guiSize = gui;
  IO_SetHooks(hooks);
  g_Graphics.clientWidth = 64;
  g_Graphics.clientHeight = 48;
  VirtualKeySlot& shown = IO_State().virtualKeys[3];
  // The GUI is 32 x 24 and the client area 64 x 48, so both axes double: corners (2, 4) and (12,
  // 14) come out as (4, 8) and (24, 28).
  shown = {3, 3, 2, 4, 12, 14, 10, 10, 0, 0, 'A', 0};
  IO_State().virtualKeys[4] = {1, 4, 0, 0, 5, 5, 5, 5, 0, 0, 'B', 0};  // active, not visible
  IO_DrawVirtualKeys();
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].kind, gfx::PT_TRIANGLELIST);
  EXPECT_EQ(dev().draws[0].primitiveCount, 2u);
  VertexPosColourTex v[6];
  // Stops the test unless six whole vertices were recorded, since the copy below reads that many
  // bytes.
  ASSERT_EQ(dev().draws[0].vertices.size(), sizeof v);
  std::memcpy(v, dev().draws[0].vertices.data(), sizeof v);
  EXPECT_EQ(v[0].x, 4.0f);
  EXPECT_EQ(v[0].y, 8.0f);
  EXPECT_EQ(v[2].x, 24.0f);
  EXPECT_EQ(v[2].y, 28.0f);
  EXPECT_EQ(v[4].x, 4.0f);
  EXPECT_EQ(v[4].y, 28.0f);
  EXPECT_EQ(v[1].colour, 0xFFFFFFFFu);
  EXPECT_EQ(v[1].z, 0.5f);
  IO_SetHooks(InputHooks());
  IO_DeleteAllVirtualKeys();
}

}  // namespace
