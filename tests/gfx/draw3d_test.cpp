// The 3-D batch, shapes and lights on the recording device.
#include <gtest/gtest.h>

#include <cstring>

#include "core/texture_page_entry.h"
#include "gfx/draw3d.h"
#include "gfx/draw_primitives.h"
#include "gfx/recording_fixture.h"
#include "gfx/texture_page_handles.h"
#include "gfx/texture_table.h"

using gfx::PT_LINESTRIP;
using gfx::PT_POINTLIST;
using gfx::PT_TRIANGLEFAN;
using gfx::PT_TRIANGLELIST;
using gfx::PT_TRIANGLESTRIP;

namespace {

// Runs the 3-D functions on a device that only records calls, so tests check vertices and state
// instead of pixels. The records are cleared at the end of SetUp, so what a test finds there comes
// from its own calls.
class Draw3D : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    GR_3D_Reset();
    dev().ClearRecords();
  }
  void TearDown() override {
    GR_3D_Reset();
    // Frees the textures before the table that lists them is replaced, and while the device of the
    // base fixture still exists.
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    GR_Texture_ResetPageHandles();
    RecordingGraphics::TearDown();
  }
  // Views the recorded bytes as vertices. This holds only for draws made in this one format, whose
  // size is 36 bytes: position 12, normal 12, colour 4, texture coordinates 8.
  static const VertexPosNormalColourTex* Verts(const gfx::RecordingDevice::DrawCall& d) {
    return reinterpret_cast<const VertexPosNormalColourTex*>(d.vertices.data());
  }
  static size_t VertexCount(const gfx::RecordingDevice::DrawCall& d) { return d.vertices.size() / 36; }
};

TEST_F(Draw3D, LongStripIsHandedOverInBatchesThatKeepTheWinding) {
  GR_3D_PrimitiveBegin(PT_TRIANGLESTRIP, -1);
  // x is the vertex's index, so any recorded vertex can be traced back to its place in the strip.
  for (int i = 0; i < 2500; ++i) GR_3D_Vertex(float(i), float(i % 2), 0);
  GR_3D_PrimitiveEnd();
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 3u);
  EXPECT_EQ(VertexCount(dev().draws[0]), 1000u);
  EXPECT_EQ(VertexCount(dev().draws[1]), 1000u);
  // Batch one holds vertices 0 to 999, batch two 998 to 1997, batch three 1996 to 2499, which is
  // 504.
  EXPECT_EQ(VertexCount(dev().draws[2]), 504u);
  // Each batch starts with the last two vertices of the one before; the strip is unbroken, so
  // every original triangle appears once, with the same orientation as in one long strip.
  EXPECT_EQ(Verts(dev().draws[1])[0].x, 998.0f);
  EXPECT_EQ(Verts(dev().draws[1])[1].x, 999.0f);
  EXPECT_EQ(Verts(dev().draws[1])[2].x, 1000.0f);
  EXPECT_EQ(Verts(dev().draws[2])[0].x, 1996.0f);
  EXPECT_EQ(Verts(dev().draws[2])[503].x, 2499.0f);
  // Triangles in a strip alternate their winding, so a batch that began on an odd vertex would
  // turn all its faces round.
  for (const auto& d : dev().draws) EXPECT_EQ(int(Verts(d)[0].x) % 2, 0) << "a batch starts on an odd triangle";
}

TEST_F(Draw3D, FullBatchesOfOtherKinds) {
  struct Case {
    int kind, vertices;
    std::vector<size_t> counts;  // what the device draws, merged by the batcher where it may
  };
  // A line strip repeats one vertex: 1000, then 999 to 1499, which is 501. A fan repeats two:
  // 1000, then vertices 0 and 999 followed by the last 200, which is 202. Lists and points repeat
  // nothing, so their pieces can be joined.
  const Case cases[] = {
      {PT_LINESTRIP, 1500, {1000, 501}},
      {PT_TRIANGLEFAN, 1200, {1000, 202}},
      {PT_TRIANGLELIST, 3000, {3000}},  // batches of 999 join again in the batcher
      {PT_POINTLIST, 1001, {1001}},
  };
  for (const Case& c : cases) {
    dev().ClearRecords();
    GR_3D_PrimitiveBegin(c.kind, -1);
    for (int i = 0; i < c.vertices; ++i) GR_3D_Vertex(float(i), 0, 0);
    GR_3D_PrimitiveEnd();
    GR_D3D_Flush();
    ASSERT_EQ(dev().draws.size(), c.counts.size()) << c.kind;
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(VertexCount(dev().draws[i]), c.counts[i]) << c.kind;
  }
  // A fan's next batch starts with the first vertex and the last one handed over.
  GR_3D_PrimitiveBegin(PT_TRIANGLEFAN, -1);
  // The 1000th vertex fills the batch. It is handed over, vertices 0 and 999 are kept, and vertex
  // 1000 makes the count 3.
  for (int i = 0; i < 1001; ++i) GR_3D_Vertex(float(i), 0, 0);
  EXPECT_EQ(GR_3D_State().batch.count, 3);
  EXPECT_EQ(GR_3D_State().batch.vertices[0].x, 0.0f);
  EXPECT_EQ(GR_3D_State().batch.vertices[1].x, 999.0f);
  // Triangle lists stop at 999 so that no triangle is split.
  GR_3D_PrimitiveBegin(PT_TRIANGLELIST, -1);
  // The first 999 vertices have been handed over as 333 whole triangles; the last one waits alone.
  for (int i = 0; i < 1000; ++i) GR_3D_Vertex(float(i), 0, 0);
  EXPECT_EQ(GR_3D_State().batch.count, 1);
  // A kind outside 1..6 collects and draws nothing.
  GR_D3D_Flush();
  // The flush above comes first so that triangles still waiting from the list are not counted as
  // draws of kind 9.
  dev().ClearRecords();
  GR_3D_PrimitiveBegin(9, -1);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_PrimitiveEnd();
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());
}

TEST_F(Draw3D, ColoursKeepBit0ForCurrentColourVertices) {
  GR_SetDrawColour(0xFF0000);  // blue: 0xFF0000FF as a vertex colour
  GR_3D_PrimitiveBegin(PT_POINTLIST, -1);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_VertexColour(0, 0, 0, 0x0000FE, 0.5f);
  const auto& v = GR_3D_State().batch.vertices;
  // Bit 0 tells the two sorts of vertex apart: it is cleared for one that takes the current draw
  // colour and set for one given its own. Here 0xFF becomes 0xFE.
  EXPECT_EQ(v[0].colour, 0xFF0000FEu);
  // 0x0000FE becomes 0x0000FF, which is full red, and alpha 0.5 * 255 is cut down to 127 = 0x7F.
  EXPECT_EQ(v[1].colour, 0x7FFF0000u);  // colour OR 1 sets the low bit of red
}

TEST_F(Draw3D, PageEntryMapsTextureCoordinatesAndUnknownHandlesDrawUntextured) {
  int tex = GR_Texture_Create(256, 256, false);
  ASSERT_GE(tex, 0);
  TexturePageEntry entry;
  entry.x = 64, entry.y = 32, entry.targetWidth = 32, entry.targetHeight = 64;
  entry.texture = int16_t(tex);
  int32_t handle = GR_Texture_PageHandle(&entry);
  GR_3D_PrimitiveBegin(PT_TRIANGLELIST, handle);
  GR_3D_VertexTexture(0, 0, 0, 1.0f, 0.5f);
  // Coordinates given from 0 to 1 within the entry become page coordinates: u = (64 + 1.0 * 32) /
  // 256 = 0.375 and v = (32 + 0.5 * 64) / 256 = 0.25.
  EXPECT_FLOAT_EQ(GR_3D_State().batch.vertices[0].u, 0.375f);
  EXPECT_FLOAT_EQ(GR_3D_State().batch.vertices[0].v, 0.25f);
  EXPECT_EQ(GR_3D_State().batch.texture.textureId, tex);
  // Handles that match no texture and no page entry must resolve to "no texture" instead of
  // failing.
  for (int32_t bad : {-2, tex + 1, 5000, handle + 1}) {
    TextureHandleInfo t = GR_3D_ResolveTexture(bad);
    EXPECT_EQ(t.textureId, -1) << bad;
    EXPECT_EQ(t.platform, nullptr) << bad;
  }
}

TEST_F(Draw3D, ShapesEmitTheirVerticesAndRestoreRepeat) {
  // Repeat starts off, so a shape that turns it on for its own drawing and forgets to restore it
  // fails the check in the loop.
  GR_D3D_SetRepeat(false);
  struct Case {
    const char* name;
    void (*draw)();
    // Vertices per draw call. A ring of n steps needs n + 1 points to close. The open cylinder
    // with 3 steps has 4 * 2 = 8; with 128 steps the side has 129 * 2 = 258 and each cap 129 plus
    // its centre, 130. The block has 6 faces of 6.
    std::vector<size_t> counts;
  };
  const Case cases[] = {
      {"block", [] { GR_3D_DrawBlock(0, 0, 0, 1, 1, 1, -1, 1, 1); }, {36}},
      {"open cylinder, steps 2 -> 3", [] { GR_3D_DrawCylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, false, 2); }, {8}},
      {"closed cylinder, steps 500 -> 128",
       [] { GR_3D_DrawCylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, true, 500); },
       {130, 258, 130}},
      {"closed cone", [] { GR_3D_DrawCone(0, 0, 0, 1, 1, 1, -1, 1, 1, true, 8); }, {18, 10}},
      {"ellipsoid, 4 rings", [] { GR_3D_DrawEllipsoid(0, 0, 0, 1, 1, 1, -1, 1, 1, 8); }, {18, 18, 18, 18}},
      {"wall", [] { GR_3D_DrawWall(0, 0, 0, 1, 0, 1, -1, 1, 1); }, {4}},
      {"wall of no length", [] { GR_3D_DrawWall(1, 1, 0, 1, 1, 1, -1, 1, 1); }, {}},
      {"floor", [] { GR_3D_DrawFloor(0, 0, 0, 1, 1, 0, -1, 1, 1); }, {4}},
  };
  for (const Case& c : cases) {
    dev().ClearRecords();
    c.draw();
    // Nothing is flushed here, so the draws must have reached the device by the time the shape
    // function returns.
    ASSERT_EQ(dev().draws.size(), c.counts.size()) << c.name;
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(VertexCount(dev().draws[i]), c.counts[i]) << c.name;
    EXPECT_FALSE(GR_D3D_GetRepeat()) << c.name;
  }
  // The block's first face lies at z1 facing -z; the wall's normal is perpendicular to its base.
  dev().ClearRecords();
  GR_3D_DrawBlock(1, 2, 3, 4, 5, 6, -1, 2, 3);
  const VertexPosNormalColourTex* b = Verts(dev().draws[0]);
  EXPECT_EQ(b[0].z, 3.0f);
  EXPECT_EQ(b[0].nz, -1.0f);
  EXPECT_EQ(b[2].u, 2.0f);
  EXPECT_EQ(b[2].v, 3.0f);
  dev().ClearRecords();
  // The base runs along +y from (0, 0) to (0, 2), so the unit normal is (1, 0).
  GR_3D_DrawWall(0, 0, 0, 0, 2, 1, -1, 1, 1);
  EXPECT_FLOAT_EQ(Verts(dev().draws[0])[0].nx, 1.0f);
}

TEST_F(Draw3D, LightsGoStraightToTheDeviceWithTheIndexMasked) {
  // Only the low three bits of the index count: 9 becomes light 1, and 10 below becomes light 2.
  GR_3D_LightEnable(9, true);
  EXPECT_TRUE(dev().lightEnabled[1]);
  GR_3D_LightDefineDirection(10, 0, 0, 1, 0x00FF80);
  const gfx::Light& d = dev().lights[2];
  EXPECT_EQ(d.type, uint32_t(gfx::LIGHT_DIRECTIONAL));
  // The colour has red in the low byte: 0x00FF80 is red 0x80, green 0xFF, blue 0.
  EXPECT_FLOAT_EQ(d.diffuse.r, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(d.diffuse.g, 1.0f);
  EXPECT_EQ(d.diffuse.a, 0.0f);
  EXPECT_EQ(d.direction.z, 1.0f);
  GR_3D_LightDefinePoint(3, 1, 2, 3, 50, 0xFFFFFF);
  EXPECT_EQ(dev().lights[3].type, uint32_t(gfx::LIGHT_POINT));
  EXPECT_EQ(dev().lights[3].attenuation0, 1.0f);
  // The linear attenuation is 1 / range, here 1 / 50. A range of 0 gives 0 instead of dividing by
  // zero.
  EXPECT_FLOAT_EQ(dev().lights[3].attenuation1, 0.02f);
  GR_3D_LightDefinePoint(4, 1, 2, 3, 0, 0xFFFFFF);
  EXPECT_EQ(dev().lights[4].attenuation1, 0.0f);
  GR_3D_LightDefineAmbient(0x112233);
  // The device expects red on top, so the first and third colour bytes change places.
  EXPECT_EQ(dev().renderStates[gfx::RS_AMBIENT], 0x332211u);
  EXPECT_EQ(dev().material.power, 1.0f);
}

}  // namespace
