// The input script being played: its steps and where the player stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/input_script.h"

#ifdef QV_TEST_SEAMS
struct InputScriptState {
  std::vector<InputScriptStep> steps;
  size_t next = 0;
  int32_t framesLeft = -1;  // of the wait being played, -1 before it starts
  int32_t loggedLine = 0;   // each line is logged once, when its first step is played
};
#else
struct InputScriptState {};  // a build without the test seams plays nothing
#endif
