// The profiler's markers of the frame being measured, its statistics, the overlay's saved
// device state and the access codes being followed.
#pragma once

#include <cstdint>

#include "gfx/d3d_types.h"
#include "gfx/render_state_cache.h"
#include "world/profiler.h"

// One cell of the 10 x 10 grid over the window, with its tolerance in cells.
struct TapCell {
  int8_t column, row, tolerance;
};

struct ProfilerState {
  ProfilerMarker markers[PROFILER_MAX_MARKERS];
  int32_t markerCount = 0;
  int32_t stack[PROFILER_MAX_MARKERS];
  int32_t depth = 0;
  int32_t droppedBegins = 0;  // begins beyond the limit, matched by ends that pop nothing
  int64_t frameStart = 0;
  bool frameOpen = false;
  ProfilerStats stats;
  int32_t tapPosition = 0;  // within the sequence being followed
  const TapCell* tapSequence = nullptr;
  int32_t fontTexture = -1;
  // Saved by Overlay_Begin.
  gfx::Matrix savedView, savedProjection;
  DeviceLayerFlags savedFlags;
  float width = 0, height = 0;  // of the overlay's window
};
