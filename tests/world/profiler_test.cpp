// The frame profiler on the virtual clock and its overlay on a recording device: markers, the
// statistics, the bars and frame-rate line, the panel's taps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/run_globals.h"
#include "gfx/matrices.h"
#include "gfx/recording_fixture.h"
#include "platform/platform_clock.h"
#include "platform/test_seams.h"
#include "support/capture_console.h"
#include "world/profiler.h"

namespace {

class Profiler : public RecordingGraphics {
 protected:
  void SetUp() override {
    TestSeams_ForTest().virtualClock = true;
    RecordingGraphics::SetUp();
    g_Graphics.clientWidth = 640;
    g_Graphics.clientHeight = 480;
    g_RunGlobals.overlayFlags = 0;
    g_RunGlobals.debugPaused = false;
    Profiler_Init();
    Profiler_ResetStatistics();
  }
  void TearDown() override {
    g_RunGlobals.overlayFlags = 0;
    RecordingGraphics::TearDown();
    TestSeams_ForTest().virtualClock = false;
  }

  // One frame lasting `micros` with one nested marker of half its length.
  static void Frame(uint64_t micros) {
    Profiler_BeginFrame();
    Profiler_Begin(0xFF00FF00u, "Step");
    Platform_AdvanceVirtualClock(micros / 2);
    Profiler_End();
    Platform_AdvanceVirtualClock(micros - micros / 2);
    Profiler_EndFrame();
  }

  size_t DrawsOfStride(uint32_t stride) {
    size_t n = 0;
    for (const auto& d : dev().draws) n += d.stride == stride ? d.vertices.size() / stride : 0;
    return n;
  }
};

TEST_F(Profiler, NothingIsDrawnWithTheOverlayOff) {
  dev().ClearRecords();
  Frame(20000);
  EXPECT_TRUE(dev().draws.empty());
}

TEST_F(Profiler, BarsAndTheFrameRateLine) {
  g_RunGlobals.overlayFlags = OVERLAY_PROFILER_BARS;
  dev().ClearRecords();
  Frame(20000);
  EXPECT_EQ(Profiler_Stats().fps, 50);
  // Two bars, "Total" over the frame and "Step" over its first half: 20000 us of 66666.664 span
  // 192 of the 640 pixels.
  ASSERT_EQ(DrawsOfStride(16), 12u);
  std::vector<VertexPosColour> bars;
  for (const auto& d : dev().draws)
    if (d.stride == 16) {
      const auto* v = reinterpret_cast<const VertexPosColour*>(d.vertices.data());
      bars.insert(bars.end(), v, v + d.vertices.size() / 16);
    }
  EXPECT_EQ(bars[0].colour, 0xFF000080u);
  EXPECT_NEAR(bars[1].x, 192.0f, 0.01f);
  EXPECT_FLOAT_EQ(bars[0].y, 10.0f);
  EXPECT_FLOAT_EQ(bars[2].y, 20.0f);
  EXPECT_EQ(bars[6].colour, 0xFF00FF00u);
  EXPECT_NEAR(bars[7].x, 96.0f, 0.01f);
  // The line "50fps\t\t(0)(0)" drawn five times (four outline offsets and the text): 11 glyphs.
  EXPECT_EQ(DrawsOfStride(24), 5u * 11u * 6u);
}

TEST_F(Profiler, TheOverlayDrawsWithTheIdentityWorldMatrix) {
  gfx::Matrix moved = gfx::Matrix::Identity();
  moved.m[3][0] = 50.0f;
  GR_D3D_SetMatrix(MATRIX_WORLD, moved);
  Overlay_Begin();
  gfx::Matrix world;
  GR_D3D_GetMatrix(MATRIX_WORLD, &world);
  Overlay_End();
  const gfx::Matrix identity = gfx::Matrix::Identity();
  EXPECT_EQ(std::memcmp(&world, &identity, sizeof(gfx::Matrix)), 0);
}

TEST_F(Profiler, MarkersBeyondTheLimitAreDroppedAndEndsStillPair) {
  Profiler_BeginFrame();
  Profiler_Begin(0xFFFFFFFFu, "Outer");
  for (int i = 0; i < 1100; ++i) Profiler_Begin(0xFFFFFFFFu, "Inner");
  int32_t count = 0;
  Profiler_Markers(&count);
  EXPECT_EQ(count, PROFILER_MAX_MARKERS);
  for (int i = 0; i < 1100; ++i) Profiler_End();
  EXPECT_EQ(Profiler_OpenDepth(), 2);  // "Total" and "Outer" are still open
  Platform_AdvanceVirtualClock(500);
  Profiler_End();
  const ProfilerMarker* m = Profiler_Markers(&count);
  EXPECT_STREQ(m[1].name, "Outer");
  EXPECT_EQ(m[1].end - m[1].start, 500);
  EXPECT_EQ(Profiler_OpenDepth(), 1);
  Profiler_EndFrame();
  EXPECT_EQ(Profiler_OpenDepth(), 0);
}

TEST_F(Profiler, StatisticsIgnoreTheFirstHundredFrames) {
  for (int i = 0; i < 101; ++i) Frame(25000);  // 40 fps, not counted
  EXPECT_EQ(Profiler_Stats().minFps, INT32_MAX);
  EXPECT_EQ(Profiler_Stats().maxFps, INT32_MIN);
  EXPECT_EQ(Profiler_Stats().avgFps, 30);
  Frame(10000);  // 100 fps
  EXPECT_EQ(Profiler_Stats().minFps, 100);
  EXPECT_EQ(Profiler_Stats().maxFps, 100);
  EXPECT_EQ(Profiler_Stats().avgFps, 65);
  Frame(20000);
  EXPECT_EQ(Profiler_Stats().minFps, 50);
  EXPECT_EQ(Profiler_Stats().avgFps, 57);
}

TEST_F(Profiler, AFrameOfZeroLengthAndAMinimisedWindowChangeNothing) {
  g_RunGlobals.overlayFlags = OVERLAY_PROFILER_BARS | OVERLAY_INFO_PANEL;
  Frame(20000);
  for (int i = 0; i < 200; ++i) Frame(0);  // the virtual clock never moved
  EXPECT_EQ(Profiler_Stats().fps, 50);
  EXPECT_EQ(Profiler_Stats().minFps, INT32_MAX);
  g_Graphics.clientWidth = 0;
  g_Graphics.clientHeight = 0;
  dev().ClearRecords();
  Frame(20000);
  Profiler_Tap(10, 10, 0, 0);
  EXPECT_TRUE(dev().draws.empty());
  EXPECT_EQ(g_RunGlobals.overlayFlags, OVERLAY_PROFILER_BARS | OVERLAY_INFO_PANEL);
}

TEST_F(Profiler, PanelTaps) {
  // Panel shown with its frame-rate switch: the switch toggles the bars; CLOSE hides both.
  g_RunGlobals.overlayFlags = OVERLAY_INFO_PANEL | OVERLAY_FPS_SWITCH;
  Profiler_Tap(20, 20, 640, 480);
  EXPECT_EQ(g_RunGlobals.overlayFlags, OVERLAY_INFO_PANEL | OVERLAY_FPS_SWITCH | OVERLAY_PROFILER_BARS);
  dev().ClearRecords();
  Frame(20000);
  EXPECT_GT(DrawsOfStride(24), 0u);
  Profiler_Tap(600, 88, 640, 480);
  EXPECT_EQ(g_RunGlobals.overlayFlags, OVERLAY_PROFILER_BARS);

  // Hidden: the seven-tap code opens it; a wrong tap starts over.
  const float corners[7][2] = {{5, 5}, {635, 5}, {635, 475}, {5, 475}, {5, 5}, {635, 475}, {5, 5}};
  Profiler_Tap(320, 240, 640, 480);
  for (int i = 0; i < 6; ++i) Profiler_Tap(corners[i][0], corners[i][1], 640, 480);
  EXPECT_FALSE(g_RunGlobals.overlayFlags & OVERLAY_INFO_PANEL);
  Profiler_Tap(320, 240, 640, 480);  // wrong: back to the start
  Profiler_Tap(corners[6][0], corners[6][1], 640, 480);
  EXPECT_FALSE(g_RunGlobals.overlayFlags & OVERLAY_INFO_PANEL);
  for (const auto& c : corners) Profiler_Tap(c[0], c[1], 640, 480);
  EXPECT_TRUE(g_RunGlobals.overlayFlags & OVERLAY_INFO_PANEL);
  Profiler_Tap(-5, 10, 640, 480);  // outside the grid: ignored
}

TEST_F(Profiler, SummaryLinesGiveNoFiguresBeforeAFrameWasTimed) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Profiler_PrintFPSStats();
  const std::string sep = "---------------------------------------------------------------\n";
  EXPECT_EQ(log.text, sep + "minFPS, maxFPS, avgFPS\nnone: no frame was timed\n" + sep);
}

}  // namespace
