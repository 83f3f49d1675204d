// Particle drawing read back from a recording device: vertices, uv and colours, draw order,
// blend switching, and the depth queries of room drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/recording_fixture.h"
#include "world/particles.h"

namespace {

struct V {
  float x, y;
  uint32_t colour;
  float u, v;
};

class ParticleDraw : public RecordingGraphics {
 protected:
  void SetUp() override {
    RecordingGraphics::SetUp();
    Particle_FreeAll();
    Particle_CreateShapeTextures();
    ps = ParticleSystem_Create();
    t = ParticleType_Create();
    ParticleType_Shape(t, 1);
    dev().ClearRecords();
  }
  void TearDown() override {
    Particle_FreeAll();
    RecordingGraphics::TearDown();
  }
  Particle& Add(float x, float y) {
    ParticleSystem_CreateParticles(ps, x, y, t, 1);
    return ParticleSystem_Get(ps)->particles.back();
  }
  std::vector<V> Drawn() {
    GR_D3D_Flush();
    std::vector<V> out;
    for (const auto& d : dev().draws) {
      for (size_t off = 0; off + 24 <= d.vertices.size(); off += 24) {
        V v;
        std::memcpy(&v.x, &d.vertices[off], 4);
        std::memcpy(&v.y, &d.vertices[off + 4], 4);
        std::memcpy(&v.colour, &d.vertices[off + 12], 4);
        std::memcpy(&v.u, &d.vertices[off + 16], 4);
        std::memcpy(&v.v, &d.vertices[off + 20], 4);
        out.push_back(v);
      }
    }
    return out;
  }
  int32_t ps = -1, t = -1;
};

TEST_F(ParticleDraw, QuadCornersUvAndColour) {
  Particle& p = Add(10.7f, 20.2f);
  p.colour = 0x0000FF;  // red
  p.alpha = 0.5f;
  ParticleSystem_Draw(ps);
  std::vector<V> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  const float expect[6][4] = {{-22, -12, 0, 0}, {42, -12, 1, 0}, {42, 52, 1, 1},
                              {42, 52, 1, 1},   {-22, 52, 0, 1}, {-22, -12, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expect[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, expect[i][1]) << i;
    EXPECT_EQ(v[i].u, expect[i][2]);
    EXPECT_EQ(v[i].v, expect[i][3]);
    EXPECT_EQ(v[i].colour, 0x7FFF0000u);
  }
}

TEST_F(ParticleDraw, RotationScaleAndAlphaClamp) {
  struct Case {
    float orientation, alpha;
    float tlx, tly;  // top-left corner
    uint32_t alphaByte;
  };
  for (Case c : {Case{0.005f, 1.2f, -32, -32, 255}, Case{90, -0.1f, -32, 32, 0}}) {
    ParticleSystem_ClearParticles(ps);
    dev().ClearRecords();
    Particle& p = Add(0, 0);
    p.orientation = c.orientation;
    p.alpha = c.alpha;
    ParticleSystem_Draw(ps);
    std::vector<V> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, c.tlx, 1e-3) << c.orientation;
    EXPECT_NEAR(v[0].y, c.tly, 1e-3) << c.orientation;
    EXPECT_EQ(v[0].colour >> 24, c.alphaByte);
  }
  ParticleType_Scale(t, 2, 0.5f);
  ParticleSystem_ClearParticles(ps);
  dev().ClearRecords();
  Add(0, 0).size = 0.5f;
  ParticleSystem_Draw(ps);
  std::vector<V> v = Drawn();
  EXPECT_FLOAT_EQ(v[2].x, 32);
  EXPECT_FLOAT_EQ(v[2].y, 8);
}

TEST_F(ParticleDraw, OrderLifeStopAndBlendSwitching) {
  Add(1, 0);
  Add(2, 0);
  ParticleSystem_DrawOrder(ps, false);
  ParticleSystem_Draw(ps);
  std::vector<V> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[0].x, 2 - 32);  // newest first
  EXPECT_FLOAT_EQ(v[6].x, 1 - 32);

  // A particle of life 0 stops the system's drawing.
  dev().ClearRecords();
  ParticleSystem_DrawOrder(ps, true);
  ParticleSystem_Get(ps)->particles[0].life = 0;
  ParticleSystem_Draw(ps);
  EXPECT_TRUE(Drawn().empty());

  // Additive then normal: each is drawn with its own blending, normal afterwards.
  ParticleSystem_ClearParticles(ps);
  int32_t add = ParticleType_Create();
  ParticleType_Blend(add, true);
  ParticleSystem_CreateParticles(ps, 0, 0, add, 1);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  dev().ClearRecords();
  ParticleSystem_Draw(ps);
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 2u);
  EXPECT_FALSE(Particle_State().additiveOn);
  // The destination factor of the two draws: one (additive), then inverse source alpha.
  std::vector<uint32_t> dest;
  for (const auto& s : dev().renderStateCalls)
    if (s.state == gfx::RS_DESTBLEND) dest.push_back(s.value);
  ASSERT_GE(dest.size(), 2u);
  EXPECT_EQ(dest[0], uint32_t(gfx::BLEND_ONE));
  EXPECT_EQ(dest[1], uint32_t(gfx::BLEND_INVSRCALPHA));
}

TEST_F(ParticleDraw, DepthQueries) {
  ParticleSystem_Depth(ps, 0);
  int32_t high = ParticleSystem_Create(), hidden = ParticleSystem_Create();
  ParticleSystem_Depth(high, 100);
  ParticleSystem_Depth(hidden, 500);
  ParticleSystem_AutomaticDraw(hidden, false);
  EXPECT_EQ(ParticleSystem_TopAutoDrawDepth(), 100);
  EXPECT_EQ(ParticleSystem_NextAutoDrawDepth(100), 0);
  EXPECT_EQ(ParticleSystem_NextAutoDrawDepth(0), kParticleNoDepth);

  ParticleSystem_Depth(ps, 5);
  ParticleSystem_Depth(high, 5.005f);
  Add(0, 0);
  ParticleSystem_CreateParticles(high, 0, 0, t, 1);
  ParticleSystem_DrawAtDepth(5);
  EXPECT_EQ(Drawn().size(), 12u);
}

}  // namespace
