// The frame profiler and the runner overlay. The graphics layer opens and closes each frame; the
// step and other stages open nested markers. At the frame's end the overlay draws, by the
// overlay flags of g_RunGlobals: bit 1 a bar per marker with the frame-rate line, bit 0 the
// runner information panel (bit 3 adds its frame-rate switch). The panel opens and closes with
// hidden tap sequences (docs/platform-services.md).
#pragma once

#include <cstdint>

constexpr int32_t PROFILER_MAX_MARKERS = 1024;
constexpr int32_t PROFILER_STATS_AFTER_FRAMES = 100;
constexpr float PROFILER_BAR_SCALE = 66666.664f;  // microseconds across the window width
constexpr uint32_t OVERLAY_INFO_PANEL = 1;
constexpr uint32_t OVERLAY_PROFILER_BARS = 2;
constexpr uint32_t OVERLAY_FPS_SWITCH = 8;

struct ProfilerMarker {
  int64_t start = 0, end = 0;  // microseconds of the clock
  uint32_t colour = 0;          // ARGB
  const char* name = "";        // a literal: markers are named by the code that opens them
};

struct ProfilerStats {
  int64_t framesCounted = 0;
  int32_t minFps = INT32_MAX;
  int32_t maxFps = INT32_MIN;
  int32_t avgFps = 30;
  int32_t fps = 0;
  float lastFps = 0;
};

// Empties the marker stack and forgets the font page (called with every new texture table).
void Profiler_Init();
void Profiler_BeginFrame();
void Profiler_Begin(uint32_t colour, const char* name);
void Profiler_End();
void Profiler_EndFrame();
// "minFPS, maxFPS, avgFPS" to the general log (the graphics layer's shutdown).
void Profiler_PrintFPSStats();

// The overlay's drawing mode: window-client pixels, no depth test, culling, fog or lighting,
// alpha blending on, the built-in font page bound; End puts everything back.
void Overlay_Begin();
void Overlay_End();
// Overlay text in the built-in font (ARGB colours); a tab moves to the next multiple of 64.
void Overlay_DrawText(float x, float y, const char* text, uint32_t colour);
void Overlay_DrawTextOutlined(float x, float y, const char* text, uint32_t outline, uint32_t colour);
void Overlay_DrawTextCentred(float x, float y, float width, const char* text, uint32_t colour);
int32_t Overlay_TextWidth(const char* text);

// For tests: the markers of the frame being measured (or the last one) and the statistics.
const ProfilerMarker* Profiler_Markers(int32_t* count);
int32_t Profiler_OpenDepth();
const ProfilerStats& Profiler_Stats();
// Feeds one tap (a release of the left button at a room position) to the panel's gesture.
void Profiler_Tap(float x, float y, float windowWidth, float windowHeight);
// Forgets the statistics (between tests; a run keeps them for its whole length).
void Profiler_ResetStatistics();
