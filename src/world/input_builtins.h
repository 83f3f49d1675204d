// Keyboard, mouse and legacy joystick built-ins.
#pragma once

#include <cstdint>

// The input half of the interaction family (keyboard_get_numlock .. mouse_wait), registered after
// the dialog, message and highscore built-ins of that family.
void InitInputFunctions();
// device_mouse_* (or, with aliases, their Nimbic_Mouse* names), for the platform services.
void InitDeviceMouseFunctions(bool aliases);
// The numeric-keypad code (97..105) of a legacy stick position (axes 0..65535).
int32_t JoystickDirectionKey(uint32_t x, uint32_t y);
