// Every particle shape drawn through the real device: the pixels it lights match the shape
// image's coverage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/particle_shapes.h"
#include "gfx/render_state_cache.h"
#include "world/particles.h"

using namespace gfx;

namespace {

// Opens a real window, draws one particle of each shape in a row and compares the pixels that
// light up with the coverage of the shape's own image. The shape textures are created before
// anything is drawn, and the back buffer is read after the scene ends but before it is presented.
TEST(ParticleDrawGl, EveryShapeCoversWhatItsImageCovers) {
  ASSERT_TRUE(GR_Startup_OpenWindow(1024, 128, 0, "Quorvex"));
  Particle_FreeAll();
  Particle_CreateShapeTextures();
  const int32_t ps = ParticleSystem_Create();
  for (int k = 0; k < kParticleShapeCount; ++k) {
    int32_t t = ParticleType_Create();
    ParticleType_Shape(t, k);
    ParticleSystem_CreateParticles(ps, 32.0f + 70 * k, 64, t, 1);
  }
  ASSERT_TRUE(GR_D3D_StartFrame());
  Graphics::Clear(0x000000, 1.0f, 0, 7);
  GR_D3D_SetViewport(0, 0, 1024, 128);
  GR_D3D_SetView(0, 0, 1024, 128, 0);
  ParticleSystem_Draw(ps);
  GR_D3D_EndScene();
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  std::vector<uint32_t> screen(1024 * 128);
  ASSERT_EQ(g_Graphics.device->ReadSurface(back, Rect{0, 0, 1024, 128}, screen.data(), 1024 * 4), kOk);
  back->Release();
  std::vector<uint32_t> image(kParticleShapeSize * kParticleShapeSize);
  for (int k = 0; k < kParticleShapeCount; ++k) {
    GR_ParticleShapeImage(k, image.data());
    int expected = 0, lit = 0;
    for (uint32_t p : image) expected += (p >> 24) >= 128;
    // Particle k is centred at (32 + 70k, 64), so its 64-pixel square spans x 70k to 70k + 63 and
    // y 32 to 95; shape 2 is counted from x 140 to 203.
    for (int y = 32; y < 96; ++y)
      for (int x = 70 * k; x < 70 * k + 64; ++x) lit += ((screen[y * 1024 + x] >> 16) & 0xFF) >= 128;
    EXPECT_NEAR(lit, expected, 4 + expected / 20) << "shape " << k;
  }
  GR_D3D_Present();
  Particle_FreeAll();
  GR_Startup_Close();
}

}  // namespace
