// Particle drawing read back from a recording device: vertices, uv and colours, draw order,
// blend switching, and the depth queries of room drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/texture_page_entry.h"
#include "data/sprite.h"
#include "gfx/recording_fixture.h"
#include "gfx/texture_table.h"
#include "world/particles.h"

namespace {

// Draws particles into a device that records its calls, then decodes the recorded vertex bytes to
// check where and how each quad came out. The fixture makes one system and one type of shape 1; a
// test adds particles through Add, overwrites their fields directly, draws and reads the result
// through Drawn. Records pile up across draws, so a test that draws again clears them in between.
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
  // The reference points into the system's own particle list, so set the fields at once, before
  // another particle is added and the list may grow.
  Particle& Add(float x, float y) {
    ParticleSystem_CreateParticles(ps, x, y, t, 1);
    return ParticleSystem_Get(ps)->particles.back();
  }
  std::vector<V> Drawn() {
    // Drawing is batched, so without the flush the last quads could still be waiting and missing
    // from the records.
    GR_D3D_Flush();
    std::vector<V> out;
    for (const auto& d : dev().draws) {
      // A vertex takes 24 bytes: x at 0, y at 4, colour at 12, u at 16 and v at 20; bytes 8 to 11
      // are skipped.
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
  // The position is cut to whole pixels first: 10.7 and 20.2 become 10 and 20, and the half size
  // of 32 gives corners (-22, -12) and (42, 52).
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
    // Alpha 0.5 x 255 = 127.5 is cut to 0x7F, and red moves from the low byte of the particle
    // colour to bits 16 to 23 of the vertex.
    EXPECT_EQ(v[i].colour, 0x7FFF0000u);
  }
}

TEST_F(ParticleDraw, RotationScaleAndAlphaClamp) {
  struct Case {
    float orientation, alpha;
    float tlx, tly;  // top-left corner
    uint32_t alphaByte;
  };
  // A turn of 0.005 degrees would move a corner by about 0.0028, beyond the tolerance of 0.001, so
  // an angle this small has to be drawn unturned. At 90 degrees the top-left corner goes
  // anticlockwise to the bottom left. Alpha is held to 0 to 1 before it becomes a byte.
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
  // Type scale and particle size multiply: 32 x 2 x 0.5 = 32 across and 32 x 0.5 x 0.5 = 8 down,
  // seen at v[2], the bottom-right corner.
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
  // Oldest first again, so the dead particle is met before the live one and neither is drawn.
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

  // Depths 5 and 5.005 count as the same depth, so one call draws both particles, 6 vertices each.
  ParticleSystem_Depth(ps, 5);
  ParticleSystem_Depth(high, 5.005f);
  Add(0, 0);
  ParticleSystem_CreateParticles(high, 0, 0, t, 1);
  ParticleSystem_DrawAtDepth(5);
  EXPECT_EQ(Drawn().size(), 12u);
}

// Sprite particles show a frame of their sprite (reduced to its frames), placed by its origin at
// the particle's own position, not truncated, in the particle's colour. Frames k sit at x = 16k
// of a 64 x 32 page.
TEST_F(ParticleDraw, SpriteParticlesPickTheirFrameAndKeepTheirPosition) {
  std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
  const int page = GR_Texture_CreateFromPixels(64, 32, pixels.data());
  TexturePageEntry entries[3] = {};
  Sprite_Init();
  const int32_t sprite = Sprite_CreateEmpty();
  CSprite* sp = Sprite_Data(sprite);
  sp->width = 16;
  sp->height = 8;
  sp->xOrigin = 8;
  sp->yOrigin = 4;
  sp->frameCount = 3;
  for (int k = 0; k < 3; ++k) {
    entries[k].texture = static_cast<int16_t>(page);
    entries[k].x = static_cast<int16_t>(16 * k);
    entries[k].width = entries[k].targetWidth = entries[k].boundingWidth = 16;
    entries[k].height = entries[k].targetHeight = entries[k].boundingHeight = 8;
    sp->entries.push_back(&entries[k]);
  }
  struct Case {
    bool animate, stretch;
    int32_t age;
    int frame;
  } cases[] = {
      {false, false, 4, 0},  // the start frame
      {true, false, 4, 1},   // start + age, 4 of 3 frames is frame 1
      {true, true, 4, 1},    // 3 x 4 / 10
      {true, true, 7, 2},    // 3 x 7 / 10
  };
  for (const Case& c : cases) {
    ParticleType_Sprite(t, sprite, c.animate, c.stretch, false);
    ParticleSystem_ClearParticles(ps);
    Particle& p = Add(100.5f, 50);
    p.age = c.age;
    p.life = 10;
    p.startFrame = 0;
    p.colour = 0x0000FF;
    p.alpha = 0.5f;
    ParticleSystem_Draw(ps);
    const std::vector<V> v = Drawn();
    dev().ClearRecords();
    ASSERT_EQ(v.size(), 6u) << c.age;
    // A frame is 16 of the page's 64 pixels wide, 0.25 in u. The origin (8, 4) puts the top-left
    // corner at 100.5 - 8 = 92.5 and 50 - 4 = 46.
    EXPECT_FLOAT_EQ(v[0].u, c.frame * 0.25f) << "animate " << c.animate << " stretch " << c.stretch << " age " << c.age;
    EXPECT_FLOAT_EQ(v[0].x, 92.5f);
    EXPECT_FLOAT_EQ(v[0].y, 46);
    EXPECT_FLOAT_EQ(v[2].x, 108.5f);
    EXPECT_FLOAT_EQ(v[2].y, 54);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
  }
  // A sprite without frames ends the system's drawing at that particle.
  sp->frameCount = 0;
  // A type with no sprite: its particle stays out because the walk stops at the sprite particle
  // before it.
  const int32_t shape = ParticleType_Create();
  Add(10, 10);
  ParticleSystem_CreateParticles(ps, 20, 20, shape, 1);
  ParticleSystem_Draw(ps);
  EXPECT_TRUE(Drawn().empty());
  // The sprite holds pointers into the local entries array, so they are dropped before that array
  // goes away.
  sp->entries.clear();
  Sprite_Init();
  GR_Texture_Free(page);
}

}  // namespace
