#include <gtest/gtest.h>

#include <cstring>

#include "recording_fixture.h"

using namespace gfx;

using Batcher = RecordingGraphics;

TEST_F(Batcher, QuadsOnOneTextureShareOneDrawAndABlendChangeSplitsThem) {
  PlatformTexture* t = GR_PlatformTexture_Create(16, 16, 1, 0, 6);
  ASSERT_NE(t, nullptr);
  dev().ClearRecords();
  ASSERT_TRUE(Quad(t, 0, 0, 8));
  ASSERT_TRUE(Quad(t, 8, 0, 8));
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].kind, PT_TRIANGLELIST);
  EXPECT_EQ(dev().draws[0].primitiveCount, 4u);
  EXPECT_EQ(dev().draws[0].vertices.size(), 12u * 24);
  EXPECT_EQ(dev().draws[0].texture, t->texture);

  dev().ClearRecords();
  ASSERT_TRUE(Quad(t, 0, 0, 8));
  GR_D3D_SetBlendMode(1);  // additive
  ASSERT_TRUE(Quad(t, 8, 0, 8));
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 2u);
  EXPECT_EQ(dev().draws[0].destBlend, uint32_t(BLEND_INVSRCALPHA));
  // The second batch is drawn after the new factors reached the device.
  EXPECT_EQ(dev().draws[1].srcBlend, uint32_t(BLEND_SRCALPHA));
  EXPECT_EQ(dev().draws[1].destBlend, uint32_t(BLEND_ONE));
}

TEST_F(Batcher, StripsAreNeverJoinedAndEmptyPrimitivesDrawNothing) {
  dev().ClearRecords();
  ASSERT_NE(GR_D3D_AllocVerts(PT_LINESTRIP, nullptr, 16, 2), nullptr);
  ASSERT_NE(GR_D3D_AllocVerts(PT_LINESTRIP, nullptr, 16, 2), nullptr);
  ASSERT_NE(GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, 16, 2), nullptr);  // 0 triangles
  GR_D3D_Flush();
  EXPECT_EQ(dev().draws.size(), 2u);
}

TEST_F(Batcher, PoolBufferRestsThreeFramesAfterUse) {
  auto framesUntilReuse = [&] {
    VertexBufferD3D* first = nullptr;
    void* p = GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, 16, 3);
    EXPECT_NE(p, nullptr);
    first = g_Batcher.current;
    GR_D3D_Flush();
    GR_D3D_EndFrameBuffers();
    for (int frame = 1; frame <= 6; ++frame) {
      GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, 16, 3);
      bool same = g_Batcher.current == first;
      GR_D3D_Flush();
      GR_D3D_EndFrameBuffers();
      if (same) return frame;
    }
    return -1;
  };
  // Used in frame F, it is skipped in F+1..F+3 and picked again in F+4.
  EXPECT_EQ(framesUntilReuse(), 4);
}

TEST_F(Batcher, LargeRequestsGetTheirOwnBufferAndAbsurdOnesDrawNothing) {
  ASSERT_NE(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, 20000), nullptr);
  EXPECT_EQ(g_Batcher.current->capacity, 20000u);
  GR_D3D_Flush();
  dev().ClearRecords();
  EXPECT_EQ(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 36, 100000000), nullptr);
  EXPECT_EQ(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, 0), nullptr);
  EXPECT_EQ(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, -5), nullptr);
  GR_D3D_Flush();
  EXPECT_TRUE(dev().draws.empty());
}

TEST_F(Batcher, ReturnVertsGivesBackAtMostWhatTheLastAllocationTook) {
  dev().ClearRecords();
  ASSERT_NE(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, 5), nullptr);
  ASSERT_NE(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, 3), nullptr);
  GR_D3D_ReturnVerts(1);
  GR_D3D_ReturnVerts(100);  // only the 2 left of the last allocation
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].primitiveCount, 5u);
}

TEST(BatcherWithoutDevice, AllocationFailsAndFlushIsHarmless) {
  EXPECT_EQ(GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, 24, 6), nullptr);
  GR_D3D_Flush();
  GR_D3D_ReturnVerts(3);
}

TEST_F(Batcher, UserVertexBuffersDrawWhatWasUploaded) {
  const uint32_t format = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;
  VertexBufferD3D* vb = VertexBufferD3D::Create(format, 6, 2);
  ASSERT_NE(vb, nullptr);
  EXPECT_TRUE(vb->flags & VertexBufferD3D::DYNAMIC);
  VertexPosColourTex v[6] = {};
  for (int i = 0; i < 6; ++i) v[i] = {float(i), 0, 0, 0xFF00FF00u, 0, 0};
  vb->Upload(v, sizeof(v) + 1000);  // cut at the buffer's size
  ASSERT_NE(GR_D3D_AllocVerts(PT_POINTLIST, nullptr, 16, 1), nullptr);  // an open batch goes first
  dev().ClearRecords();
  GR_D3D_DrawVertexBuffer(PT_TRIANGLELIST, 6, nullptr, vb);
  ASSERT_EQ(dev().draws.size(), 2u);
  EXPECT_EQ(dev().draws[1].primitiveCount, 2u);
  EXPECT_EQ(dev().draws[1].fvf, format);
  EXPECT_EQ(std::memcmp(dev().draws[1].vertices.data(), v, sizeof(v)), 0);
  GR_D3D_DrawVertexBuffer(PT_TRIANGLELIST, 0, nullptr, vb);
  GR_D3D_DrawVertexBuffer(PT_TRIANGLELIST, 6, nullptr, nullptr);
  EXPECT_EQ(dev().draws.size(), 2u);
  vb->Release();
  delete vb;
}

using BatcherDeathTest = RecordingGraphics;

TEST_F(BatcherDeathTest, ABatchBeyondItsBufferStops) {
  ASSERT_NE(GR_D3D_AllocVerts(PT_TRIANGLELIST, nullptr, 16, 3), nullptr);
  VertexBufferD3D* vb = g_Batcher.current;
  const uint32_t written = vb->writePos;
  vb->writePos = vb->capacity + 6;  // as a miscounted allocation would leave it
  EXPECT_DEATH(GR_D3D_Flush(), "inside the buffer they were written to");
  vb->writePos = written;
  GR_D3D_Flush();
}
