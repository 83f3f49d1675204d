// Joysticks and game controllers (SDL2). Legacy joysticks 1 and 2 are SDL's joysticks 0 and 1,
// read at each call; game controllers fill the pad slots 0..3 in the order they were attached.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct JoystickCaps {
  std::string name;
  int32_t axes = 0;
  int32_t buttons = 0;
  int32_t hats = 0;
};

// Axis positions are 0..65535 (centre 32767 or 32768), as the legacy interface reports them.
struct JoystickPosition {
  uint32_t axes[6] = {32767, 32767, 32767, 32767, 32767, 32767};  // x, y, z, r, u, v
  uint32_t buttons = 0;  // bit n: button n + 1
  int32_t pov = 65535;   // hundredths of a degree clockwise from up; 65535 centred
};

// Starts the joystick and controller subsystems once; false when they cannot start.
bool Joystick_EnsureStarted();
bool Joystick_GetCaps(int32_t index, JoystickCaps* out);
bool Joystick_GetPosition(int32_t index, JoystickPosition* out);

// One game controller as the pads read it.
struct PadState {
  uint16_t buttons = 0;  // bits: 0 up, 1 down, 2 left, 3 right, 4 start, 5 back, 6 left stick,
                         // 7 right stick, 8 left shoulder, 9 right shoulder, 12 A, 13 B, 14 X, 15 Y
  uint8_t leftTrigger = 0, rightTrigger = 0;
  int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;  // y up positive
};

constexpr int32_t PAD_SLOTS = 4;

// False when no controller fills the slot.
bool Pad_GetState(int32_t slot, PadState* out);
// Name of the controller in the slot ("" when none).
std::string Pad_GetName(int32_t slot);
// Motor speeds 0..65535.
void Pad_SetVibration(int32_t slot, uint16_t left, uint16_t right);
// Closes every opened controller and joystick.
void Joystick_Shutdown();

}  // namespace platform
