// The mouse stage of the step: button, enter/leave and wheel events of device 0, raised on the
// instances of the objects listed for each event (one pass mark per listed object).
#pragma once

#include <cstdint>

class CInstance;

// Whether an instance's shape covers a room point: its box, then its precise mask when the
// collision sprite is precise (the precise test is registered by the resource layer).
bool Instance_CoversPoint(CInstance* inst, int32_t x, int32_t y);
void Mouse_SetPreciseTest(bool (*test)(CInstance* inst, int32_t x, int32_t y));

void Run_MouseEvents();
