// The window procedure's hooks, the right-Shift scan code and when messages were last pumped.
#pragma once

#include <cstdint>

#include "platform/window_events.h"
#include "world/main_window_proc.h"

struct MainWindowState {
  MainWindowHooks hooks;
  int32_t rightShiftScan = platform::SCAN_RSHIFT;  // scan-code bits of the last right-Shift key-down
  uint64_t lastPump = 0;  // when the window system was last asked for messages (monotonic us)
};
