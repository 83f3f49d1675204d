// Models: the text file, and drawing through recorders on the recording device.
#include <gtest/gtest.h>

#include <string>

#include "gfx/draw3d.h"
#include "gfx/draw_primitives.h"
#include "gfx/model3d.h"
#include "gfx/recording_fixture.h"
#include "gfx/texture_table.h"

namespace {

bool Parse(C3DModel& m, const std::string& text) {
  return m.Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Fills the values not given with zero, since a command takes ten numbers. At most ten may be
// passed, because the array is not bounds-checked.
void Add(C3DModel& m, int32_t kind, std::initializer_list<double> values) {
  double v[10] = {};
  int i = 0;
  for (double d : values) v[i++] = d;
  m.AddCommand(kind, v);
}

TEST(ModelFile, SavesCrLfLinesAndLoadsThemBackByteForByte) {
  C3DModel m;
  Add(m, MC_VERTEX_COLOUR, {1, 2, 3, 255, 0.5});
  Add(m, MC_CYLINDER, {0, 0, 0, 10, 10, 10, 1, 1, 1, 24});
  Add(m, MC_BEGIN, {5});
  std::string text = m.Serialise();
  EXPECT_EQ(text.substr(0, 8), "100\r\n3\r\n");
  // Each number is right-aligned in 11 columns with four decimals; missing values are written as
  // zeros.
  EXPECT_EQ(text.find("3     1.0000     2.0000     3.0000   255.0000     0.5000     0.0000"), 8u);
  C3DModel back;
  ASSERT_TRUE(Parse(back, text));
  ASSERT_EQ(back.commands.size(), 3u);
  EXPECT_EQ(back.commands[0].I(3), 255);
  EXPECT_EQ(back.commands[1].I(8), 1);
  EXPECT_EQ(back.commands[1].I(9), 24);
  EXPECT_EQ(back.commands[2].F(0), 5.0f);
  // Saving the loaded model must give the same text, so neither the format nor the parser may lose
  // anything for these values.
  EXPECT_EQ(back.Serialise(), text);
}

TEST(ModelFile, LoadAcceptsWhatAWholeFileHoldsAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    size_t commands;
  };
  const Case cases[] = {
      {"LF alone", "100\n2\n2 1 2 3 0 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\n", true, 2},
      {"no final line break", "100\r\n1\r\n2 1 2 3 0 0 0 0 0 0 9", true, 1},
      {"an empty model", "100\r\n0\r\n", true, 0},
      {"version 101", "101\r\n0\r\n", false, 0},
      {"fewer lines than the count", "100\r\n3\r\n1 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
      {"a negative count", "100\r\n-1\r\n", false, 0},
      {"a count the data cannot hold", "100\r\n2000000000\r\n1\r\n", false, 0},
      {"a kind outside 0..15", "100\r\n1\r\n16 0 0 0 0 0 0 0 0 0 0\r\n", false, 0},
      {"a line that is not a command", "100\r\n1\r\nx\r\n", false, 0},
      {"no count", "100\r\n", false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    C3DModel m;
    // The model already holds a command, so a refused file has to leave it empty rather than
    // unchanged, and an accepted one has to replace its contents.
    Add(m, MC_END, {});
    EXPECT_EQ(Parse(m, c.text), c.loads) << c.name;
    EXPECT_EQ(m.commands.size(), c.commands) << c.name;
  }
  C3DModel last;
  ASSERT_TRUE(Parse(last, "100\r\n1\r\n2 1 2 3 0 0 0 0 0 0 9"));
  // The last number ends at the end of the data, with no line break to stop the reader.
  EXPECT_EQ(last.commands[0].F(9), 9.0f);
}

TEST(ModelTable, SlotsAreReusedLowestFirst) {
  // The table is global, so slots left by other tests would change the indices below.
  GR_Model_Reset();
  EXPECT_EQ(GR_Model_Create(), 0);
  EXPECT_EQ(GR_Model_Create(), 1);
  EXPECT_EQ(GR_Model_Create(), 2);
  GR_Model_Destroy(1);
  EXPECT_EQ(GR_Model_Get(1), nullptr);
  // Slot 1 was freed while 0 and 2 are in use, so it is handed out before a new slot 3.
  EXPECT_EQ(GR_Model_Create(), 1);
  // Indices outside the table are ignored when destroying, and loading into one reports false.
  GR_Model_Destroy(-1);
  GR_Model_Destroy(99);
  EXPECT_FALSE(GR_Model_LoadData(99, nullptr, 0));
  GR_Model_Reset();
}

// Gives each drawing test a reset 3D state, a white draw colour and empty device records.
class ModelDraw : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    GR_3D_Reset();
    GR_SetDrawColour(0xFFFFFF);
    // Comes last, so that calls made during the setup are not counted by the tests.
    dev().ClearRecords();
  }
  void TearDown() override {
    GR_3D_Reset();
    // Textures are freed before the table is replaced, because their entries are needed to find
    // them, and before the base class tears down.
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    RecordingGraphics::TearDown();
  }
  // Views the recorded bytes as vertices. It holds only for draws made in this vertex format, and
  // the pointer lasts as long as the record does.
  static const VertexPosNormalColourTex* Verts(const gfx::RecordingDevice::DrawCall& d) {
    return reinterpret_cast<const VertexPosNormalColourTex*>(d.vertices.data());
  }
};

TEST_F(ModelDraw, ReplaysOncePerTextureAndDrawsWithAtMostThreeCalls) {
  C3DModel m;
  Add(m, MC_BLOCK, {0, 0, 0, 1, 1, 1, 1, 1});
  Add(m, MC_BEGIN, {gfx::PT_LINESTRIP});
  Add(m, MC_VERTEX, {0, 0, 0});
  Add(m, MC_VERTEX, {1, 0, 0});
  Add(m, MC_VERTEX, {1, 1, 0});
  Add(m, MC_END, {});
  Add(m, MC_BEGIN, {gfx::PT_POINTLIST});
  Add(m, MC_VERTEX, {5, 5, 5});
  Add(m, MC_END, {});
  m.Draw(10, 0, 0, -1);
  ASSERT_EQ(m.recorders.size(), 1u);
  // A block has 6 faces of 2 triangles, so 36 vertices. The strip of 3 points becomes 2 separate
  // segments, so 4 vertices.
  EXPECT_EQ(m.recorders[0]->lists[CGraphicsRecorder::TRIANGLES].vertices.size(), 36u);
  EXPECT_EQ(m.recorders[0]->lists[CGraphicsRecorder::LINES].vertices.size(), 4u);
  EXPECT_EQ(m.recorders[0]->lists[CGraphicsRecorder::POINTS].vertices.size(), 1u);
  // One draw for each of the three lists, however many primitives the model has.
  EXPECT_EQ(dev().draws.size(), 3u);
  // Moved by (10, 0, 0) before the world matrix, which is restored afterwards.
  EXPECT_EQ(dev().world.m[3][0], 0.0f);

  dev().ClearRecords();
  size_t buffersBefore = dev().CountLog("CreateVertexBuffer");
  // The same texture finds the existing recorder, so nothing is replayed and no vertex buffer is
  // created.
  m.Draw(0, 0, 0, -1);
  EXPECT_EQ(m.recorders.size(), 1u);
  EXPECT_EQ(dev().draws.size(), 3u);
  EXPECT_EQ(dev().CountLog("CreateVertexBuffer"), buffersBefore);

  int tex = GR_Texture_Create(8, 8, false);
  // A new texture gets a recorder of its own, and the first one is kept.
  m.Draw(0, 0, 0, tex);
  EXPECT_EQ(m.recorders.size(), 2u);
  EXPECT_EQ(m.recorders[1]->textureHandle, tex);
}

TEST_F(ModelDraw, RecolouringTouchesOnlyCurrentColourVertices) {
  C3DModel m;
  Add(m, MC_BEGIN, {gfx::PT_TRIANGLELIST});
  Add(m, MC_VERTEX, {0, 0, 0});
  Add(m, MC_VERTEX_COLOUR, {1, 0, 0, 0x00FF00, 1});
  Add(m, MC_VERTEX, {0, 1, 0});
  Add(m, MC_END, {});
  m.Draw(0, 0, 0, -1);
  // Changed after the first draw, so the recorded vertices have to be updated: red in the low byte
  // becomes 0xFFFF0000. Vertex 1 carries its own colour and stays green.
  GR_SetDrawColour(0x0000FF);
  dev().ClearRecords();
  m.Draw(0, 0, 0, -1);
  ASSERT_EQ(dev().draws.size(), 1u);
  const VertexPosNormalColourTex* v = Verts(dev().draws[0]);
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);
  EXPECT_EQ(v[1].colour, 0xFF01FF00u);
  EXPECT_EQ(v[2].colour, 0xFFFF0000u);

  // Only explicitly coloured vertices: the recorder is never recoloured.
  C3DModel fixed;
  Add(fixed, MC_BEGIN, {gfx::PT_POINTLIST});
  Add(fixed, MC_VERTEX_COLOUR, {1, 0, 0, 0x00FF00, 1});
  Add(fixed, MC_END, {});
  fixed.Draw(0, 0, 0, -1);
  // This marker says that no vertex uses the current colour, so the colour change below must not
  // cause a new buffer.
  EXPECT_EQ(fixed.recorders[0]->recordedColour, CGraphicsRecorder::kNoCurrentColour);
  GR_SetDrawColour(0xFFFFFF);
  size_t buffersBefore = dev().CountLog("CreateVertexBuffer");
  fixed.Draw(0, 0, 0, -1);
  EXPECT_EQ(dev().CountLog("CreateVertexBuffer"), buffersBefore);
}

TEST_F(ModelDraw, StripsAndFansAreUnrolledKeepingTheirWinding) {
  VertexPosNormalColourTex v[5] = {};
  // x carries the vertex number, so the order after unrolling can be read from the positions.
  for (int i = 0; i < 5; ++i) v[i].x = float(i);
  CGraphicsRecorder r(0, -1, nullptr);
  r.Record(gfx::PT_TRIANGLESTRIP, 5, v);
  const auto& t = r.lists[CGraphicsRecorder::TRIANGLES].vertices;
  ASSERT_EQ(t.size(), 9u);
  // Five vertices make three triangles: 0 1 2, then 3 2 1, then 2 3 4. The middle one is listed
  // backwards because every second triangle of a strip has its winding reversed.
  const float strip[9] = {0, 1, 2, 3, 2, 1, 2, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i].x, strip[i]) << i;
  CGraphicsRecorder f(0, -1, nullptr);
  f.Record(gfx::PT_TRIANGLEFAN, 5, v);
  // Every triangle of a fan starts at vertex 0.
  const float fan[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.lists[CGraphicsRecorder::TRIANGLES].vertices[i].x, fan[i]) << i;
  CGraphicsRecorder s(0, -1, nullptr);
  // One point makes no line and two make no triangle, so the lists stay empty.
  s.Record(gfx::PT_LINESTRIP, 1, v);
  s.Record(gfx::PT_TRIANGLESTRIP, 2, v);
  for (const auto& l : s.lists) EXPECT_TRUE(l.vertices.empty());
}

TEST_F(ModelDraw, LoadedNumbersOutOfRangeDrawWithoutFault) {
  C3DModel m;
  // The values are not-a-number, infinite or far beyond the integer range, which matters wherever
  // a command reads its number as an integer. Lines with fewer than ten numbers still load.
  ASSERT_TRUE(Parse(m, "100\n4\n0 nan\n2 inf -inf nan\n0 1e30\n11 0 0 0 1 1 1 1 1 1e12 -1e12\n"));
  m.Draw(0, 0, 0, -1);
  EXPECT_EQ(m.recorders.size(), 1u);
}

TEST_F(ModelDraw, ABufferTheDeviceCannotMakeIsTriedAgainOnTheNextDraw) {
  C3DModel m;
  Add(m, MC_BLOCK, {0, 0, 0, 1, 1, 1, 1, 1});
  dev().failVertexBufferCreation = true;
  m.Draw(0, 0, 0, -1);
  // Without a buffer nothing is drawn, and the failure must not be remembered: the same model
  // draws once the device can create buffers again.
  EXPECT_TRUE(dev().draws.empty());
  dev().failVertexBufferCreation = false;
  m.Draw(0, 0, 0, -1);
  EXPECT_EQ(dev().draws.size(), 1u);
}

}  // namespace
