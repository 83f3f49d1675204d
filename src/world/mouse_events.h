// The mouse and joystick stages of the step: button, enter/leave and wheel events of device 0 and
// the two legacy joysticks' directions and buttons, raised on the instances of the objects listed
// for each event (one pass mark per listed object).
#pragma once

#include <cstdint>

class CInstance;
namespace platform {
struct JoystickPosition;
}

// Whether an instance's shape covers a room point: its box, then its precise mask when the
// collision sprite is precise.
bool Instance_CoversPoint(CInstance* inst, int32_t x, int32_t y);

void Run_MouseEvents();

// Joystick 1, then joystick 2, as read at this moment; one that does not answer is skipped.
void Run_JoystickEvents();
// Where the joysticks are read from (null: the platform's joysticks). For tests.
