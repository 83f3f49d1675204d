// The state dump's last capture and where it reads state that lives outside the world.
#pragma once

#include <cstdint>
#include <string>

#include "world/state_dump.h"

struct StateDumpState {
  std::string captured;  // JSON members of the last capture
  int32_t frames = 0;
  StateDumpSources sources;
};
