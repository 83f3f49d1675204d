// The platform layer's mutable state that lives for the whole process, in one struct with one
// accessor: the game window and its OpenGL context, the virtual clock, whether the run is
// interactive. Each file reaches its part through Platform_State(); other areas call the
// platform's functions, never the struct.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/window.h"

struct PlatformWindowState {
  SDL_Window* handle = nullptr;
  int style = platform::WINDOW_FIXED;
  bool shown = false;
  void* glContext = nullptr;  // the SDL_GLContext made on the window
};

struct PlatformState {
  PlatformWindowState window{};
  // The virtual clock's microseconds; starts well away from 0 so that differences never look
  // like a clock that went back.
  std::atomic<uint64_t> virtualNow{1000000000ull};
  std::atomic<bool> interactive{false};
};

PlatformState& Platform_State();
