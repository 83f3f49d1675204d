// The info-flag bits of the game data's header: the data area reads them, the graphics device and
// the save area act on them.
#pragma once

#include <cstdint>

enum : uint32_t {
  INFO_FULLSCREEN = 0x1,
  INFO_VSYNC = 0x2,
  INFO_SOFTWARE_VERTEX = 0x4,
  INFO_INTERPOLATE = 0x8,
  INFO_KEEP_ASPECT = 0x10,
  INFO_SHOW_CURSOR = 0x20,
  INFO_RESIZABLE = 0x40,
  INFO_STEAM = 0x1000,
  INFO_ROAMING_SAVE = 0x2000,
};
