// Conformance of the OpenGL device: what the drawing code expects of the device, read back pixel
// by pixel from render targets and from the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gl_device.h"
#include "gfx/matrices.h"
#include "platform/display.h"
#include "platform/gl_context.h"
#include "platform/window.h"

using namespace gfx;

namespace {

constexpr int kWin = 64;

struct VRhw {
  float x, y, z, rhw;
  uint32_t colour;
};
struct VRhwTex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
struct VXyz {
  float x, y, z;
  uint32_t colour;
};
struct VXyzTex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct VNormal {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
};

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

class GlDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::Window_Create(kWin, kWin, platform::WINDOW_FIXED, "conformance"));
    ASSERT_TRUE(platform::GL_CreateContext()) << platform::GL_LastError();
    platform::Window_Show();
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = kWin;
    device_ = CreateGlDevice(&pp);
    ASSERT_NE(device_, nullptr);
    device_->GetBackBuffer(&backBuffer_);
  }
  static void TearDownTestSuite() {
    SafeRelease(backBuffer_);
    SafeRelease(device_);
    platform::Window_Destroy();
  }

  void SetUp() override {
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = kWin;
    device_->Reset(&pp);  // every test starts from the documented defaults
    IDevice& d = *device_;
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_ZENABLE, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    // Stage 0 as the engine sets it: texture times vertex colour (no texture reads as white).
    d.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  }
  void TearDown() override {
    for (auto* s : owned_) s->Release();
    owned_.clear();
  }

  template <class T>
  T* Own(T* p) {
    owned_.push_back(p);
    return p;
  }

  // A w x h colour target (optionally multisampled) made current with a depth buffer.
  ISurface* Target(uint32_t w, uint32_t h, uint32_t samples = 0) {
    ISurface *c = nullptr, *z = nullptr;
    EXPECT_EQ(device_->CreateRenderTarget(w, h, FMT_A8R8G8B8, samples, 0, false, &c), kOk);
    EXPECT_EQ(device_->CreateDepthStencilSurface(w, h, FMT_D24S8, samples, 0, true, &z), kOk);
    Own(c);
    Own(z);
    device_->SetRenderTarget(0, c);
    device_->SetDepthStencilSurface(z);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
    return c;
  }

  ISurface* Window() {
    device_->SetRenderTarget(0, backBuffer_);
    ISurface* autoDepth = nullptr;
    device_->SetDepthStencilSurface(nullptr);
    (void)autoDepth;
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
    return backBuffer_;
  }

  static uint32_t Pixel(ISurface* s, int x, int y) {
    uint32_t p = 0xDEADBEEF;
    Rect r{x, y, x + 1, y + 1};
    EXPECT_EQ(device_->ReadSurface(s, r, &p, 4), kOk);
    return p;
  }

  // Screen-space rectangle [x0, x1) x [y0, y1) in pixel-centre coordinates.
  void RectRhw(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
    VRhw v[4] = {{x0, y0, z, 1, colour}, {x1, y0, z, 1, colour}, {x0, y1, z, 1, colour}, {x1, y1, z, 1, colour}};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhw)), kOk);
  }

  // The engine's 2-D camera over a w x h target, half-pixel shift included.
  void EngineCamera(float w, float h) {
    Matrix proj = Matrix_OrthoLH(w, -h, 1, 32000);
    proj.m[3][0] -= 1.0f / w;
    proj.m[3][1] += 1.0f / h;
    device_->SetTransform(TS_PROJECTION, proj);
    device_->SetTransform(TS_VIEW, Matrix_LookAtLH({w / 2, h / 2, -16000}, {w / 2, h / 2, 0}, {0, 1, 0}));
    device_->SetTransform(TS_WORLD, Matrix::Identity());
  }

  void RectWorld(float x0, float y0, float x1, float y1, uint32_t colour) {
    VXyz v[6] = {{x0, y0, 0, colour}, {x1, y0, 0, colour}, {x1, y1, 0, colour},
                 {x0, y0, 0, colour}, {x1, y1, 0, colour}, {x0, y1, 0, colour}};
    device_->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(VXyz)), kOk);
  }

  static IDevice* device_;
  static ISurface* backBuffer_;
  std::vector<Unknown*> owned_;
};

IDevice* GlDeviceTest::device_ = nullptr;
ISurface* GlDeviceTest::backBuffer_ = nullptr;

TEST_F(GlDeviceTest, PixelCentresLieOnIntegerCoordinates) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "target");
    ISurface* s = window ? Window() : Target(16, 16);
    // The engine's camera: a rectangle from (0,0) to (10,10) covers pixels 0..9.
    EngineCamera(float(s->Width()), float(s->Height()));
    RectWorld(0, 0, 10, 10, 0xFFFF0000);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(Pixel(s, i, 5) == 0xFFFF0000u, i < 10) << "x " << i;
      EXPECT_EQ(Pixel(s, 5, i) == 0xFFFF0000u, i < 10) << "y " << i;
    }
    // Screen space without the shift: centres are integers, so [0.25, 10.25) covers 1..10.
    device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    RectRhw(0.25f, 0.25f, 10.25f, 10.25f, 0xFF00FF00);
    EXPECT_EQ(Pixel(s, 0, 0), 0u);
    EXPECT_EQ(Pixel(s, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(Pixel(s, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(s, 11, 11), 0u);
  }
}

TEST_F(GlDeviceTest, TheBackBufferIsStretchedOverAResizedWindow) {
  platform::Window_SetClientSize(2 * kWin, kWin, true);
  int w = 0, h = 0;
  platform::Window_GetClientSize(&w, &h);
  if (w != 2 * kWin) GTEST_SKIP() << "the window system kept the old size";
  device_->Present();  // the window's buffers take the new size at the next swap
  ISurface* s = Window();
  device_->SetViewport({0, 0, 16, 16, 0, 1});
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  device_->SetViewport({0, 0, kWin, kWin, 0, 1});
  RectRhw(31.5f, 31.5f, 47.5f, 47.5f, 0xFF00FF00);
  // Read back at the back buffer's own size: the picture is where it was drawn.
  EXPECT_EQ(Pixel(s, 8, 8), 0xFFFF0000u);
  EXPECT_EQ(Pixel(s, 20, 8), 0u);
  EXPECT_EQ(Pixel(s, 40, 40), 0xFF00FF00u);
  EXPECT_EQ(Pixel(s, 50, 40), 0u);
  platform::Window_SetClientSize(kWin, kWin, true);
  device_->Present();
}

TEST_F(GlDeviceTest, ReadBackRunsTopRowFirst) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "target");
    ISurface* s = window ? Window() : Target(16, 8);
    RectRhw(-0.5f, -0.5f, 3.5f, 1.5f, 0xFF0000FF);  // top-left 4 x 2
    int h = int(s->Height());
    EXPECT_EQ(Pixel(s, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(s, 3, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(s, 0, 2), 0u);
    EXPECT_EQ(Pixel(s, 0, h - 1), 0u);
    std::vector<uint32_t> rows(4 * 3);
    ASSERT_EQ(device_->ReadSurface(s, Rect{0, 0, 4, 3}, rows.data(), 16), kOk);
    EXPECT_EQ(rows[0], 0xFF0000FFu);
    EXPECT_EQ(rows[4 + 3], 0xFF0000FFu);
    EXPECT_EQ(rows[8], 0u);
  }
}

TEST_F(GlDeviceTest, TexturesAndResolvedTargetsSampleTopRowAtVZero) {
  // An uploaded texture: row 0 red, row 1 blue.
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
  auto* px = static_cast<uint32_t*>(lr.bits);
  px[0] = px[1] = 0xFFFF0000;
  px[lr.pitch / 4] = px[lr.pitch / 4 + 1] = 0xFF0000FF;
  tex->UnlockRect(0);

  // A render-target texture filled through its own colour surface: top half green.
  ITexture* rtTex = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &rtTex), kOk);
  Own(rtTex);
  ISurface* rtColour = Target(8, 8);
  RectRhw(-0.5f, -0.5f, 7.5f, 3.5f, 0xFF00FF00);
  ISurface* level = nullptr;
  ASSERT_EQ(rtTex->GetSurfaceLevel(0, &level), kOk);
  Own(level);
  ASSERT_EQ(device_->StretchRect(rtColour, nullptr, level, nullptr, TEXF_LINEAR), kOk);

  for (ITexture* t : {tex, rtTex}) {
    uint32_t top = t == tex ? 0xFFFF0000u : 0xFF00FF00u;
    ISurface* out = Target(16, 16);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    VRhwTex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                    {15.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                    {-0.5f, 15.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                    {15.5f, 15.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex)), kOk);
    EXPECT_EQ(Pixel(out, 2, 1), top);
    EXPECT_NE(Pixel(out, 2, 14), top);
    device_->SetTexture(0, nullptr);
  }
}

TEST_F(GlDeviceTest, CullingJudgesWindingOnScreenOnTargetsAndWindow) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "target");
    ISurface* s = window ? Window() : Target(16, 16);
    device_->SetRenderState(RS_CULLMODE, CULL_CCW);  // counter-clockwise faces are dropped
    // Clockwise on screen (y down): kept.
    VRhw cw[3] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFFFF0000}, {0, 8, 0.5f, 1, 0xFFFF0000}};
    VRhw ccw[3] = {{8, 8, 0.5f, 1, 0xFF00FF00}, {8, 15, 0.5f, 1, 0xFF00FF00}, {15, 8, 0.5f, 1, 0xFF00FF00}};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, cw, sizeof(VRhw));
    device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(VRhw));
    EXPECT_EQ(Pixel(s, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(s, 9, 9), 0u);
    device_->SetRenderState(RS_CULLMODE, CULL_CW);
    device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(VRhw));
    EXPECT_EQ(Pixel(s, 9, 9), 0xFF00FF00u);
  }
}

TEST_F(GlDeviceTest, NewFirstTargetResetsTheViewport) {
  Target(16, 16);
  device_->SetViewport({2, 2, 4, 4, 0, 1});
  ISurface* other = Target(12, 10);  // Target() binds, then clears
  Viewport v;
  device_->GetViewport(&v);
  EXPECT_EQ(v.x, 0u);
  EXPECT_EQ(v.width, 12u);
  EXPECT_EQ(v.height, 10u);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  EXPECT_EQ(Pixel(other, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(other, 11, 9), 0xFFFFFFFFu);
}

TEST_F(GlDeviceTest, ClearsReachOnlyTheViewport) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "target");
    ISurface* s = window ? Window() : Target(16, 16);
    device_->SetViewport({4, 2, 8, 6, 0, 1});
    device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF123456, 1.0f, 0);
    EXPECT_EQ(Pixel(s, 4, 2), 0xFF123456u);
    EXPECT_EQ(Pixel(s, 11, 7), 0xFF123456u);
    EXPECT_EQ(Pixel(s, 3, 2), 0u);
    EXPECT_EQ(Pixel(s, 4, 1), 0u);
    EXPECT_EQ(Pixel(s, 12, 7), 0u);
    EXPECT_EQ(Pixel(s, 11, 8), 0u);
  }
}

// A clear of the whole window waits for the window's next use: a copy over part of it first
// clears it, one over all of it drops only the colour, and a later clear of a buffer overrides.
TEST_F(GlDeviceTest, AWholeWindowClearWaitsForTheWindowsNextUse) {
  ISurface* green = Target(kWin, kWin);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  Window();
  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.0f, 0);
  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  const Rect left{0, 0, kWin / 2, kWin};
  ASSERT_EQ(device_->StretchRect(green, &left, backBuffer_, &left, TEXF_POINT), kOk);
  EXPECT_EQ(Pixel(backBuffer_, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(backBuffer_, kWin - 2, 1), 0xFFFF0000u);

  device_->SetRenderState(RS_ZENABLE, 1);
  device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  const float edge = kWin - 0.5f;
  for (float depth : {0.0f, 1.0f}) {
    SCOPED_TRACE(depth);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, depth, 0);
    ASSERT_EQ(device_->StretchRect(green, nullptr, backBuffer_, nullptr, TEXF_POINT), kOk);
    EXPECT_EQ(Pixel(backBuffer_, kWin - 2, 1), 0xFF00FF00u);
    RectRhw(-0.5f, -0.5f, edge, edge, 0xFF0000FF, 0.5f);  // hidden by depth 0 only
    EXPECT_EQ(Pixel(backBuffer_, 1, 1), depth == 0.0f ? 0xFF00FF00u : 0xFF0000FFu);
  }
}

// A clear of all of a depth surface waits for the first draw that tests depth or stencil on it:
// draws that test neither leave it waiting, a later whole clear overrides it, and a clear of part
// of the surface first carries it out.
TEST_F(GlDeviceTest, AWholeDepthClearWaitsForTheFirstDrawThatTestsDepth) {
  ISurface* s = Target(8, 8);
  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.0f, 0);
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000, 0.5f);  // no depth test: drawn, the clear still waits
  device_->SetRenderState(RS_ZENABLE, 1);
  device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF00FF00, 0.5f);  // behind depth 0: hidden
  EXPECT_EQ(Pixel(s, 1, 1), 0xFFFF0000u);

  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.0f, 0);
  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);  // overrides
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF00FF00, 0.5f);
  EXPECT_EQ(Pixel(s, 1, 1), 0xFF00FF00u);

  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.0f, 0);
  device_->SetViewport({0, 0, 4, 8, 0, 1});
  device_->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);  // the left half only, after the whole
  device_->SetViewport({0, 0, 8, 8, 0, 1});
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF0000FF, 0.5f);
  EXPECT_EQ(Pixel(s, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(Pixel(s, 6, 1), 0xFF00FF00u);
  device_->SetRenderState(RS_ZENABLE, 0);

  // Stencil alone counts as a test.
  device_->Clear(0, nullptr, CLEAR_STENCIL, 0, 1.0f, 1);
  device_->SetRenderState(RS_STENCILENABLE, 1);
  device_->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
  device_->SetRenderState(RS_STENCILREF, 1);
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF, 0.5f);
  EXPECT_EQ(Pixel(s, 1, 1), 0xFFFFFFFFu);
  device_->SetRenderState(RS_STENCILENABLE, 0);
}

// A depth surface gets its storage only when a draw tests depth; until then what stands in for it
// must cover every target it is bound with, however large, or the far side of the target is lost.
TEST_F(GlDeviceTest, ATargetWhoseDepthHasNoStorageYetIsDrawnOverAllOfIt) {
  device_->SetRenderState(RS_ZENABLE, 0);
  for (const auto& [w, h] : {std::pair{8u, 8u}, std::pair{300u, 20u}, std::pair{20u, 400u}, std::pair{8u, 8u}}) {
    ISurface* s = Target(w, h);
    RectRhw(-0.5f, -0.5f, float(w) - 0.5f, float(h) - 0.5f, 0xFFFF0000);
    EXPECT_EQ(Pixel(s, 0, 0), 0xFFFF0000u) << w << " x " << h;
    EXPECT_EQ(Pixel(s, int(w) - 1, int(h) - 1), 0xFFFF0000u) << w << " x " << h;
  }
  // Depth tested afterwards works as on a target that had its storage from the start.
  ISurface* s = Target(300, 20);
  device_->SetRenderState(RS_ZENABLE, 1);
  device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  RectRhw(-0.5f, -0.5f, 299.5f, 19.5f, 0xFF00FF00, 0.4f);
  RectRhw(-0.5f, -0.5f, 299.5f, 19.5f, 0xFF0000FF, 0.6f);  // farther: hidden
  EXPECT_EQ(Pixel(s, 299, 19), 0xFF00FF00u);
  device_->SetRenderState(RS_ZENABLE, 0);
}

// A scaled quad, its corners on whole pixels (texel edges under pixel centres), picks the same
// texels on the screen (kept in the window's byte order) and on any other target texture (kept in
// the driver's own order), both with a depth surface that has no storage yet.
TEST_F(GlDeviceTest, AScaledQuadPicksTheSameTexelsOnTheScreenAndOnOtherTargets) {
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      static_cast<uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x] = (0x80u + x * 16) << 24 | (x * 32) << 16 | (y * 32) << 8 | (x + y) * 16;
  tex->UnlockRect(0);
  constexpr uint32_t kW = 12, kH = 16;  // 1.5 and 2 times the texture: pixel centres on texel edges
  std::vector<uint32_t> drawn[2];
  const uint32_t usages[2] = {USAGE_RENDERTARGET | USAGE_WINDOWORDER, USAGE_RENDERTARGET};
  for (int i = 0; i < 2; ++i) {
    ITexture* t = nullptr;
    ISurface *level = nullptr, *z = nullptr;
    ASSERT_EQ(device_->CreateTexture(kW, kH, 1, usages[i], FMT_A8R8G8B8, POOL_DEFAULT, &t), kOk);
    Own(t);
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), kOk);
    Own(level);
    ASSERT_EQ(device_->CreateDepthStencilSurface(kW, kH, FMT_D24S8, 0, 0, true, &z), kOk);
    Own(z);
    device_->SetRenderTarget(0, level);
    device_->SetDepthStencilSurface(z);
    device_->SetRenderState(RS_ZENABLE, 0);
    device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    // As the engine draws a sprite: texture times vertex colour, blended by alpha.
    device_->SetTexture(0, tex);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    VRhwTex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                    {float(kW), 0, 0, 1, 0xFFFFFFFF, 1, 0},
                    {0, float(kH), 0, 1, 0xFFFFFFFF, 0, 1},
                    {float(kW), float(kH), 0, 1, 0xFFFFFFFF, 1, 1}};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex)), kOk);
    drawn[i].resize(kW * kH);
    ASSERT_EQ(device_->ReadSurface(level, Rect{0, 0, int32_t(kW), int32_t(kH)}, drawn[i].data(), kW * 4), kOk);
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
  }
  EXPECT_NE(drawn[1][0], 0u);
  EXPECT_EQ(drawn[0], drawn[1]);
}

// The built-in shader draws points one pixel wide; a game's program may size them itself.
TEST_F(GlDeviceTest, PointsAreOnePixelUnlessAProgramSizesThem) {
  ISurface* s = Target(12, 12);
  const auto builtInPoint = [&](float x, float y) {
    VRhw v{x, y, 0.5f, 1, 0xFFFFFFFF};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_POINTLIST, 1, &v, sizeof(VRhw)), kOk);
  };
  const auto lit = [&](int x, int y) { return Pixel(s, x, y) == 0xFFFFFFFFu; };
  builtInPoint(2, 2);
  EXPECT_TRUE(lit(2, 2));
  EXPECT_FALSE(lit(1, 2) || lit(3, 2) || lit(2, 1) || lit(2, 3));

  ProgramDesc desc;
  desc.vertexSource = R"(#version 330 core
in vec4 aPos;
void main() {
  gl_Position = vec4(aPos.x / 6.0 - 1.0, 1.0 - aPos.y / 6.0, 0.5, 1.0);
  gl_PointSize = 3.0;
})";
  desc.fragmentSource = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0); })";
  desc.attributes[ATTRIB_POSITION] = "aPos";
  IProgram* program = nullptr;
  ProgramBuildLog log;
  ASSERT_EQ(device_->CreateProgram(desc, &program, &log), kOk);
  Own(program);
  device_->SetProgram(program);
  VXyz v{6, 6, 0, 0xFFFFFFFF};
  device_->SetFVF(FVF_XYZ | FVF_DIFFUSE);
  ASSERT_EQ(device_->DrawPrimitiveUP(PT_POINTLIST, 1, &v, sizeof(VXyz)), kOk);
  device_->SetProgram(nullptr);
  EXPECT_TRUE(lit(5, 5) && lit(6, 6) && lit(7, 7));
  EXPECT_FALSE(lit(4, 6) || lit(8, 6));

  builtInPoint(9, 2);
  EXPECT_TRUE(lit(9, 2));
  EXPECT_FALSE(lit(8, 2) || lit(10, 2) || lit(9, 1) || lit(9, 3));
}

TEST_F(GlDeviceTest, ColoursAreArgbWordsInVerticesTexturesAndReadBack) {
  ISurface* s = Target(8, 8);
  RectRhw(-0.5f, -0.5f, 3.5f, 7.5f, 0x80112233);
  EXPECT_EQ(Pixel(s, 1, 1), 0x80112233u);
  uint8_t bytes[4];
  ASSERT_EQ(device_->ReadSurface(s, Rect{1, 1, 2, 2}, bytes, 4), kOk);
  EXPECT_EQ(bytes[0], 0x33);  // blue first
  EXPECT_EQ(bytes[2], 0x11);

  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  tex->LockRect(0, &lr, nullptr, 0);
  *static_cast<uint32_t*>(lr.bits) = 0x40AABBCC;
  tex->UnlockRect(0);
  device_->SetTexture(0, tex);
  VRhwTex v[4] = {{3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                  {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                  {3.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                  {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
  device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex));
  EXPECT_EQ(Pixel(s, 5, 5), 0x40AABBCCu);
  device_->SetTexture(0, nullptr);
}

TEST_F(GlDeviceTest, AlphaTestComparesTheByteWithTheReference) {
  struct Case {
    uint32_t func;
    bool pass[3];  // alpha 0x7F, 0x80, 0x81 against 0x80
  } cases[] = {
      {CMP_NEVER, {0, 0, 0}},    {CMP_LESS, {1, 0, 0}},     {CMP_EQUAL, {0, 1, 0}},        {CMP_LESSEQUAL, {1, 1, 0}},
      {CMP_GREATER, {0, 0, 1}},  {CMP_NOTEQUAL, {1, 0, 1}}, {CMP_GREATEREQUAL, {0, 1, 1}}, {CMP_ALWAYS, {1, 1, 1}},
  };
  ISurface* s = Target(8, 8);
  device_->SetRenderState(RS_ALPHATESTENABLE, 1);
  device_->SetRenderState(RS_ALPHAREF, 0x80);
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    device_->SetRenderState(RS_ALPHAFUNC, c.func);
    const uint32_t alphas[3] = {0x7F, 0x80, 0x81};
    for (int i = 0; i < 3; ++i) RectRhw(float(i) - 0.5f, -0.5f, float(i) + 0.5f, 0.5f, alphas[i] << 24 | 0xFFFFFF);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixel(s, i, 0) != 0, c.pass[i]) << "function " << c.func << " alpha " << i;
  }
}

// The device links a program per combination of branching states; each must draw with the values
// set while another program was in use.
TEST_F(GlDeviceTest, EachStateProgramDrawsWithValuesSetWhileAnotherDrew) {
  ISurface* s = Target(8, 8);
  device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  device_->SetTextureStageState(0, TSS_COLORARG1, 3);  // the texture factor
  device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  device_->SetTextureStageState(0, TSS_ALPHAARG1, 3);
  device_->SetRenderState(RS_ALPHAFUNC, CMP_ALWAYS);
  struct Step {
    bool alphaTest;      // a second program, drawing alike
    uint32_t tfactor;    // 0: left as it was
    uint32_t want;
  } steps[] = {
      {false, 0xFF102030, 0xFF102030},
      {true, 0xFF405060, 0xFF405060},
      {false, 0, 0xFF405060},  // the first program again, after the value changed under the second
      {true, 0xFF708090, 0xFF708090},
      {true, 0, 0xFF708090},
  };
  for (const Step& st : steps) {
    device_->SetRenderState(RS_ALPHATESTENABLE, st.alphaTest);
    if (st.tfactor) device_->SetRenderState(RS_TEXTUREFACTOR, st.tfactor);
    device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(s, 4, 4), st.want) << std::hex << st.want;
  }
}

// What a blend factor gives for one channel (c) of the source (s) or destination (d).
float Factor(uint32_t f, int ch, const float* s, const float* d, const float* k) {
  switch (f) {
    case BLEND_ZERO: return 0;
    case BLEND_ONE: return 1;
    case BLEND_SRCCOLOR: return s[ch];
    case BLEND_INVSRCCOLOR: return 1 - s[ch];
    case BLEND_SRCALPHA: return s[3];
    case BLEND_INVSRCALPHA: return 1 - s[3];
    case BLEND_DESTALPHA: return d[3];
    case BLEND_INVDESTALPHA: return 1 - d[3];
    case BLEND_DESTCOLOR: return d[ch];
    case BLEND_INVDESTCOLOR: return 1 - d[ch];
    case BLEND_SRCALPHASAT: return ch == 3 ? 1 : std::min(s[3], 1 - d[3]);
    case BLEND_BLENDFACTOR: return k[ch];
    case BLEND_INVBLENDFACTOR: return 1 - k[ch];
    default: return -1;
  }
}

TEST_F(GlDeviceTest, BlendFactorsIncludingDestinationAlpha) {
  const uint32_t src = 0x99CC6633, dst = 0x401A80E6, constant = 0x80402010;
  auto unpack = [](uint32_t c, float* out) {
    out[0] = Channel(c, 16) / 255.0f, out[1] = Channel(c, 8) / 255.0f, out[2] = Channel(c, 0) / 255.0f;
    out[3] = Channel(c, 24) / 255.0f;
  };
  float s[4], d[4], k[4];
  unpack(src, s);
  unpack(dst, d);
  unpack(constant, k);
  ISurface* t = Target(4, 4);
  device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(RS_BLENDFACTOR, constant);
  for (uint32_t sf = BLEND_ZERO; sf <= BLEND_INVBLENDFACTOR; ++sf) {
    for (uint32_t df = BLEND_ZERO; df <= BLEND_INVBLENDFACTOR; ++df) {
      float sw[4], dw[4];
      for (int ch = 0; ch < 4; ++ch) {
        sw[ch] = Factor(sf, ch, s, d, k);
        dw[ch] = Factor(df, ch, s, d, k);
      }
      // The two "both" factors set the pair from the source factor alone.
      if (sf == BLEND_BOTHSRCALPHA)
        for (int ch = 0; ch < 4; ++ch) sw[ch] = s[3], dw[ch] = 1 - s[3];
      if (sf == BLEND_BOTHINVSRCALPHA)
        for (int ch = 0; ch < 4; ++ch) sw[ch] = 1 - s[3], dw[ch] = s[3];
      if (df == BLEND_BOTHSRCALPHA || df == BLEND_BOTHINVSRCALPHA) continue;
      if (sf == BLEND_SRCALPHASAT && false) continue;
      device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
      device_->Clear(0, nullptr, CLEAR_TARGET, dst, 1.0f, 0);
      device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
      device_->SetRenderState(RS_SRCBLEND, sf);
      device_->SetRenderState(RS_DESTBLEND, df);
      RectRhw(-0.5f, -0.5f, 3.5f, 3.5f, src);
      uint32_t got = Pixel(t, 1, 1);
      const int shifts[4] = {16, 8, 0, 24};
      for (int ch = 0; ch < 4; ++ch) {
        float want = std::clamp(s[ch] * sw[ch] + d[ch] * dw[ch], 0.0f, 1.0f) * 255.0f;
        EXPECT_NEAR(Channel(got, shifts[ch]), want, 2.5) << "src " << sf << " dest " << df << " channel " << ch;
      }
    }
  }
}

TEST_F(GlDeviceTest, LinearTableFogUsesDepthUnderAnOrthographicProjection) {
  ISurface* s = Target(8, 8);
  device_->SetRenderState(RS_FOGENABLE, 1);
  device_->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
  device_->SetRenderState(RS_FOGCOLOR, 0xFF0000FF);
  float start = 0.0f, end = 1.0f;
  uint32_t bits;
  std::memcpy(&bits, &start, 4);
  device_->SetRenderState(RS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device_->SetRenderState(RS_FOGEND, bits);
  // Identity matrices: clip z is the depth itself.
  VXyz v[4] = {{-1, 1, 0.25f, 0xFFFF0000}, {1, 1, 0.25f, 0xFFFF0000}, {-1, -1, 0.25f, 0xFFFF0000},
               {1, -1, 0.25f, 0xFFFF0000}};
  device_->SetFVF(FVF_XYZ | FVF_DIFFUSE);
  device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VXyz));
  uint32_t p = Pixel(s, 4, 4);
  EXPECT_NEAR(Channel(p, 16), 0.75 * 255, 2);  // 75% of the way from the fog to the colour
  EXPECT_NEAR(Channel(p, 0), 0.25 * 255, 2);
}

TEST_F(GlDeviceTest, LightingMatchesTheFixedFunctionFormula) {
  ISurface* s = Target(8, 8);
  device_->SetRenderState(RS_LIGHTING, 1);
  device_->SetRenderState(RS_AMBIENT, 0x00202020);
  Material m;
  m.ambient = {1, 1, 1, 1};
  device_->SetMaterial(m);
  Light dir;
  dir.type = LIGHT_DIRECTIONAL;
  dir.diffuse = {1.0f, 0.5f, 0.25f, 1};
  dir.direction = {0.6f, 0, 0.8f};
  device_->SetLight(0, dir);
  device_->LightEnable(0, true);
  Light point;
  point.type = LIGHT_POINT;
  point.diffuse = {0, 1, 0, 1};
  point.position = {0, 0, -2};
  point.range = 100;
  point.attenuation0 = 1;
  point.attenuation1 = 0.5f;
  device_->SetLight(1, point);
  device_->LightEnable(1, true);
  const uint32_t vc = 0xFFC86432;  // r 200, g 100, b 50
  VNormal v[4] = {{-1, 1, 0.5f, 0, 0, -1, vc}, {1, 1, 0.5f, 0, 0, -1, vc}, {-1, -1, 0.5f, 0, 0, -1, vc},
                  {1, -1, 0.5f, 0, 0, -1, vc}};
  device_->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE);
  device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VNormal));
  // Lighting is per vertex; the four corners lie alike around the point light, so every pixel
  // gets the corners' colour.
  float dist = std::sqrt(1 + 1 + 2.5f * 2.5f);
  float nlPoint = 2.5f / dist;  // normal (0,0,-1) towards the light at z = -2 from z = 0.5
  float att = 1 / (1 + 0.5f * dist);
  const float vcol[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
  const float ambient = 32 / 255.0f;
  const float dirLight[3] = {1.0f, 0.5f, 0.25f}, pointLight[3] = {0, 1, 0};
  uint32_t p = Pixel(s, 4, 4);
  const int shifts[3] = {16, 8, 0};
  for (int ch = 0; ch < 3; ++ch) {
    float want = ambient + vcol[ch] * (dirLight[ch] * 0.8f + pointLight[ch] * nlPoint * att);
    EXPECT_NEAR(Channel(p, shifts[ch]), std::min(want, 1.0f) * 255, 3) << "channel " << ch;
  }
}

TEST_F(GlDeviceTest, MultisampledTargetsResolveOnCopy) {
  Caps caps;
  device_->GetCaps(&caps);
  ASSERT_TRUE(device_->CheckDeviceMultiSampleType(4, true));
  ISurface* ms = Target(16, 16, 4);
  // A diagonal edge: pixels it crosses are partly covered.
  VRhw tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF}, {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF},
                 {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF}};
  device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
  device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(VRhw));
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &tex), kOk);
  Own(tex);
  ISurface* level = nullptr;
  tex->GetSurfaceLevel(0, &level);
  Own(level);
  ASSERT_EQ(device_->StretchRect(ms, nullptr, level, nullptr, TEXF_LINEAR), kOk);
  EXPECT_EQ(Pixel(level, 2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(level, 14, 14), 0u);
  int partial = 0;
  for (int x = 0; x < 16; ++x) {
    int g = Channel(Pixel(level, x, 15 - x), 8);
    if (g > 0 && g < 255) ++partial;
  }
  EXPECT_GT(partial, 4);
  // Reading the multisampled surface itself resolves it too.
  EXPECT_EQ(Pixel(ms, 2, 2), 0xFFFFFFFFu);
}

TEST_F(GlDeviceTest, BlockCompressedTexturesSample) {
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, FMT_DXT5, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
  const uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // opaque red
  std::memcpy(lr.bits, block, 16);
  tex->UnlockRect(0);
  ISurface* s = Target(4, 4);
  device_->SetTexture(0, tex);
  VRhwTex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                  {3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                  {-0.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                  {3.5f, 3.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
  device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex));
  EXPECT_EQ(Pixel(s, 1, 1), 0xFFFF0000u);
  device_->SetTexture(0, nullptr);
}

TEST_F(GlDeviceTest, DepthRunsFromZeroToOne) {
  ISurface* s = Target(8, 8);
  device_->SetRenderState(RS_ZENABLE, 1);
  device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000, 0.6f);
  RectRhw(-0.5f, -0.5f, 3.5f, 7.5f, 0xFF00FF00, 0.4f);  // nearer: drawn
  RectRhw(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF0000FF, 0.7f);  // farther: hidden
  EXPECT_EQ(Pixel(s, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(s, 6, 1), 0xFFFF0000u);
  // Outside 0..1 nothing is drawn; the edges themselves are inside.
  device_->SetRenderState(RS_ZENABLE, 0);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
  RectRhw(-0.5f, -0.5f, 1.5f, 7.5f, 0xFFFFFFFF, -0.01f);
  RectRhw(1.5f, -0.5f, 3.5f, 7.5f, 0xFFFFFFFF, 1.01f);
  RectRhw(3.5f, -0.5f, 5.5f, 7.5f, 0xFFFFFFFF, 0.0f);
  RectRhw(5.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF, 0.999f);
  EXPECT_EQ(Pixel(s, 0, 3), 0u);
  EXPECT_EQ(Pixel(s, 2, 3), 0u);
  EXPECT_EQ(Pixel(s, 4, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(s, 6, 3), 0xFFFFFFFFu);
}

TEST_F(GlDeviceTest, SamplerStatesChooseFilterAndAddressing) {
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  tex->LockRect(0, &lr, nullptr, 0);
  static_cast<uint32_t*>(lr.bits)[0] = 0xFFFF0000;
  static_cast<uint32_t*>(lr.bits)[1] = 0xFF0000FF;
  tex->UnlockRect(0);
  ISurface* s = Target(4, 1);
  device_->SetTexture(0, tex);
  // One pixel per u value: at the texture's middle, and beyond its right edge.
  auto sample = [&](float u, int x) {
    VRhwTex v[4] = {{x - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u, 0.5f},
                    {x + 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u, 0.5f},
                    {x - 0.5f, 0.5f, 0, 1, 0xFFFFFFFF, u, 0.5f},
                    {x + 0.5f, 0.5f, 0, 1, 0xFFFFFFFF, u, 0.5f}};
    device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex));
    return Pixel(s, x, 0);
  };
  device_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
  device_->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
  uint32_t mixed = sample(0.5f, 0);
  EXPECT_NEAR(Channel(mixed, 16), 128, 2);
  EXPECT_NEAR(Channel(mixed, 0), 128, 2);
  device_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
  device_->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
  EXPECT_EQ(sample(0.25f, 1), 0xFFFF0000u);
  EXPECT_EQ(sample(1.25f, 2), 0xFFFF0000u);  // wrap: back to the left texel
  device_->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
  EXPECT_EQ(sample(1.25f, 3), 0xFF0000FFu);  // clamp: the right edge
  device_->SetTexture(0, nullptr);
}

TEST_F(GlDeviceTest, FlatShadingTakesTheFirstVertexAndFillModesApply) {
  ISurface* s = Target(16, 16);
  VRhw tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000}, {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00},
                 {-0.5f, 15.5f, 0.5f, 1, 0xFF0000FF}};
  device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
  device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(VRhw));
  uint32_t gouraud = Pixel(s, 5, 5);
  EXPECT_GT(Channel(gouraud, 8), 0);
  EXPECT_GT(Channel(gouraud, 16), 0);
  device_->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
  device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(VRhw));
  EXPECT_EQ(Pixel(s, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(Pixel(s, 10, 2), 0xFFFF0000u);

  device_->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
  device_->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
  VRhw quad[3] = {{2, 2, 0.5f, 1, 0xFFFFFFFF}, {12, 2, 0.5f, 1, 0xFFFFFFFF}, {2, 12, 0.5f, 1, 0xFFFFFFFF}};
  device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, quad, sizeof(VRhw));
  EXPECT_EQ(Pixel(s, 2, 7), 0xFFFFFFFFu);  // on the left edge
  EXPECT_EQ(Pixel(s, 4, 4), 0u);           // inside: not filled
}

// A render-target texture gets its storage when first drawn to, read or sampled; a clear of all
// of it made before then (the last one counts) is done as the storage is made, so every path
// sees the same pixels as when the storage came first.
TEST_F(GlDeviceTest, ATargetMadeLateShowsTheClearsMadeBeforeOnEveryPath) {
  enum class Use { Read, Sample, DrawPart, ClearPart, CopyFrom };
  for (Use use : {Use::Read, Use::Sample, Use::DrawPart, Use::ClearPart, Use::CopyFrom}) {
    SCOPED_TRACE(int(use));
    ITexture* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &tex), kOk);
    Own(tex);
    ISurface* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    Own(level);
    device_->SetRenderTarget(0, level);
    device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device_->Clear(0, nullptr, CLEAR_TARGET, 0x80FF0000, 1.0f, 0);  // the one that counts
    uint32_t left = 0x80FF0000, right = 0x80FF0000;
    if (use == Use::DrawPart) {
      RectRhw(-0.5f, -0.5f, 3.5f, 7.5f, 0xFF00FF00);
      left = 0xFF00FF00;
    } else if (use == Use::ClearPart) {
      device_->SetViewport({0, 0, 4, 8, 0, 1});
      device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
      device_->SetViewport({0, 0, 8, 8, 0, 1});
      left = 0xFF00FF00;
    }
    if (use == Use::Sample || use == Use::CopyFrom) {
      // Onto the window, which holds something else first.
      Window();
      device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
      if (use == Use::CopyFrom) {
        const Rect r{0, 0, 8, 8};
        ASSERT_EQ(device_->StretchRect(level, &r, backBuffer_, &r, TEXF_POINT), kOk);
      } else {
        device_->SetTexture(0, tex);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        VRhwTex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                        {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                        {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                        {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
        device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex)), kOk);
        device_->SetTexture(0, nullptr);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
      }
      EXPECT_EQ(Pixel(backBuffer_, 1, 1) & 0xFFFFFF, 0xFF0000u);
      EXPECT_EQ(Pixel(backBuffer_, 6, 6) & 0xFFFFFF, 0xFF0000u);
      continue;
    }
    EXPECT_EQ(Pixel(level, 1, 1), left);
    EXPECT_EQ(Pixel(level, 6, 6), right);
  }
}

TEST_F(GlDeviceTest, ATargetSampledWhileBoundIsReadFromASnapshot) {
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &tex), kOk);
  Own(tex);
  ISurface* level = nullptr;
  tex->GetSurfaceLevel(0, &level);
  Own(level);
  device_->SetRenderTarget(0, level);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  RectRhw(-0.5f, -0.5f, 3.5f, 7.5f, 0xFFFF0000);  // left half red, right half blue
  // Copy the left half onto the right half, sampling the target being drawn.
  device_->SetTexture(0, tex);
  device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  VRhwTex v[4] = {{3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                  {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0.5f, 0},
                  {3.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                  {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0.5f, 1}};
  device_->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
  device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(VRhwTex));
  EXPECT_EQ(Pixel(level, 6, 4), 0xFFFF0000u);
  device_->SetTexture(0, nullptr);
}

// A texture laid one texel per pixel over a whole target, as the frame's copy of the screen to the
// window is, shows every texel unchanged, whether the device draws it or copies it; states that
// change texels still apply.
TEST_F(GlDeviceTest, AQuadLayingATextureOverItsTargetShowsEveryTexelOrWhatItsStatesMake) {
  std::vector<uint32_t> noise(kWin * kWin);
  uint32_t seed = 12345;
  for (uint32_t& p : noise) p = seed = seed * 1664525u + 1013904223u;
  ITexture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(kWin, kWin, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex), kOk);
  Own(tex);
  LockedRect lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
  for (int y = 0; y < kWin; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &noise[y * kWin], kWin * 4);
  tex->UnlockRect(0);

  const auto opaque = [](uint32_t p) { return p | 0xFF000000u; };
  const auto lowAlphaDropped = [](uint32_t p) { return (p >> 24) >= 128 ? p : 0u; };
  const auto noRed = [](uint32_t p) { return p & 0xFF00FFFFu; };
  struct Case {
    const char* name;
    uint32_t state, value;  // one state changed from the copying defaults
    std::function<uint32_t(uint32_t)> expected;
    int moveRight = 0;  // pixels the world transform moves the quad by
  } cases[] = {
      {"plain", RS_FILLMODE, FILL_SOLID, [](uint32_t p) { return p; }},
      {"depth test that passes", RS_ZENABLE, 1, [](uint32_t p) { return p; }},
      {"alpha test", RS_ALPHATESTENABLE, 1, lowAlphaDropped},
      {"colour mask", RS_COLORWRITEENABLE, 0xE, noRed},
      {"moved a pixel", RS_FILLMODE, FILL_SOLID, [](uint32_t p) { return p; }, 1},
  };
  for (bool window : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(window ? "window, " : "target, ") + c.name);
      SetUp();
      ISurface* s = window ? Window() : Target(kWin, kWin);
      device_->SetRenderState(c.state, c.value);
      device_->SetRenderState(RS_ALPHAREF, 128);
      device_->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
      device_->SetTexture(0, tex);
      device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
      device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
      EngineCamera(kWin, kWin);
      Matrix world = Matrix::Identity();
      world.m[3][0] = float(c.moveRight);
      device_->SetTransform(TS_WORLD, world);
      const float w = kWin;
      VXyzTex quad[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                         {w, 0, 0, 0xFFFFFFFF, 1, 0},
                         {w, w, 0, 0xFFFFFFFF, 1, 1},
                         {0, w, 0, 0xFFFFFFFF, 0, 1}};
      device_->SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
      ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(VXyzTex)), kOk);
      std::vector<uint32_t> shown(kWin * kWin);
      ASSERT_EQ(device_->ReadSurface(s, Rect{0, 0, kWin, kWin}, shown.data(), kWin * 4), kOk);
      // The window may have no alpha of its own.
      const bool windowAlpha = !window || platform::GL_DefaultAlphaBits() > 0;
      int wrong = 0;
      for (int i = 0; i < kWin * kWin; ++i) {
        const int x = i % kWin;
        const uint32_t want = x < c.moveRight ? 0u : c.expected(noise[i - c.moveRight]);
        wrong += (windowAlpha ? want : opaque(want)) != shown[i];
      }
      EXPECT_EQ(wrong, 0);
      device_->SetTexture(0, nullptr);
    }
  }
}

// The device leaves out the parts of a draw or a clear that cannot change a pixel of a render
// target cleared whole (it keeps the rectangles drawn since). Each step below runs on a target
// and a texture the device follows that way and on twins it cannot (cleared rectangle by
// rectangle), and the two must hold the same pixels after every step.
TEST_F(GlDeviceTest, DrawsAndClearsLeftOutWhereNothingChangesLeaveEveryPixelAsDrawnInFull) {
  constexpr int kSize = 48;
  struct Pair {
    ITexture* tex = nullptr;
    ISurface* level = nullptr;
  };
  auto make = [&]() {
    Pair p;
    EXPECT_EQ(device_->CreateTexture(kSize, kSize, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &p.tex), kOk);
    Own(p.tex);
    p.tex->GetSurfaceLevel(0, &p.level);
    Own(p.level);
    return p;
  };
  const Pair followed[2] = {make(), make()}, twins[2] = {make(), make()};  // [0] drawn on, [1] drawn from
  const Rect whole{0, 0, kSize, kSize};
  ISurface* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, FMT_D24S8, 0, 0, true, &depth), kOk);
  Own(depth);
  bool withDepth = true;
  auto clear = [&](const Pair& p, bool follow, uint32_t colour) {
    device_->SetRenderTarget(0, p.level);
    device_->SetDepthStencilSurface(withDepth ? depth : nullptr);
    if (follow) device_->Clear(0, nullptr, CLEAR_TARGET, colour, 1.0f, 0);
    else device_->Clear(1, &whole, CLEAR_TARGET, colour, 1.0f, 0);
  };
  auto pixels = [&](const Pair& p) {
    std::vector<uint32_t> out(kSize * kSize);
    EXPECT_EQ(device_->ReadSurface(p.level, whole, out.data(), kSize * 4), kOk);
    return out;
  };
  auto blend = [&](uint32_t src, uint32_t dst) {
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, src);
    device_->SetRenderState(RS_DESTBLEND, dst);
  };
  // A quad of the source texture at [x0, x1) x [y0, y1), its u running backwards when mirrored.
  auto quad = [&](const Pair& from, float x0, float y0, float x1, float y1, bool mirrored) {
    device_->SetTexture(0, from.tex);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    const float u0 = mirrored ? 1.0f : 0.0f, u1 = 1.0f - u0;
    const uint32_t white = 0xFFFFFFFF;
    VXyzTex v[6] = {{x0, y0, 0, white, u0, 0}, {x1, y0, 0, white, u1, 0}, {x1, y1, 0, white, u1, 1},
                    {x0, y0, 0, white, u0, 0}, {x1, y1, 0, white, u1, 1}, {x0, y1, 0, white, u0, 1}};
    device_->SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v, sizeof(VXyzTex)), kOk);
    device_->SetTexture(0, nullptr);
  };
  EngineCamera(kSize, kSize);
  const std::function<void(const Pair*, bool)> steps[] = {
      // the source: a few half-transparent rectangles on transparent black
      [&](const Pair* p, bool follow) {
        clear(p[1], follow, 0);
        blend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        RectWorld(5, 6, 17, 20, 0xC040A0F0);
        RectWorld(30, 2, 44, 9, 0x80F02010);
        RectWorld(12, 35, 20, 47, 0xFF10E060);
      },
      // the target: a rectangle of its own, then the source cut out of it and over it
      [&](const Pair* p, bool follow) {
        clear(p[0], follow, 0);
        blend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        RectWorld(8, 10, 40, 30, 0xE0F0C020);
      },
      [&](const Pair* p, bool) {
        device_->SetRenderTarget(0, p[0].level);
        blend(BLEND_DESTALPHA, BLEND_SRCALPHA);
        quad(p[1], 0, 0, kSize, kSize, false);
      },
      [&](const Pair* p, bool) {
        device_->SetRenderTarget(0, p[0].level);
        blend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        quad(p[1], 7.5f, -3.25f, 7.5f + kSize * 0.75f, kSize * 1.25f - 3.25f, true);
      },
      // as a view is scaled into its port, and one texel per pixel half a pixel off
      [&](const Pair* p, bool) {
        device_->SetRenderTarget(0, p[0].level);
        blend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        quad(p[1], 3, 5, 3 + kSize * 2 / 3.0f, 5 + kSize * 0.625f, false);
        blend(BLEND_DESTALPHA, BLEND_SRCALPHA);
        quad(p[1], -9.5f, 4.5f, kSize - 9.5f, kSize + 4.5f, true);
      },
      // cleared again, drawn again: nothing of the earlier draws may be left
      [&](const Pair* p, bool follow) {
        clear(p[0], follow, 0);
        blend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        RectWorld(20, 20, 26, 26, 0xFF203040);
      },
      // written by a copy, which the device cannot follow, then cleared to another colour
      [&](const Pair* p, bool follow) {
        ASSERT_EQ(device_->StretchRect(p[1].level, nullptr, p[0].level, nullptr, TEXF_POINT), kOk);
        clear(p[0], follow, 0xFF336699);
      },
      [&](const Pair* p, bool follow) { clear(p[0], follow, 0); },
  };
  // Without a depth buffer llvmpipe draws such quads another way, whose texel picks a scissor
  // moves: the device leaves nothing out there.
  for (bool depthBound : {true, false}) {
    withDepth = depthBound;
    int step = 0;
    for (const auto& run : steps) {
      SCOPED_TRACE(std::string(depthBound ? "with" : "without") + " a depth buffer, step " + std::to_string(step++));
      run(followed, true);
      run(twins, false);
      for (int k = 0; k < 2; ++k) EXPECT_EQ(pixels(followed[k]), pixels(twins[k])) << (k ? "source" : "target");
    }
  }
}

}  // namespace
