// The frame driver's timing: when the last frame's wait ends and the frames counted this second.
#pragma once

#include <cstdint>

struct FrameTiming {
  int64_t frameMark = 0;  // planned end of the last frame's wait
  int64_t fpsMark = 0;    // frame mark at which the current whole second began
  int32_t frameCount = 0;
};
