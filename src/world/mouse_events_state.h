// The mouse and joystick stages: the mouse's room position and the tests they use.
#pragma once

#include <cstdint>

struct MouseStageState {
  int32_t x = 0, y = 0;          // room position this step
  int32_t previousX = 0, previousY = 0;
};
