#include "platform/platform_state.h"

// Made on first use and never destroyed: code that runs while the process ends may still ask.
PlatformState& Platform_State() {
  static PlatformState* state = new PlatformState{};
  return *state;
}
