// Mouse positions in room coordinates: a device's window position mapped through the views
// drawn in the last frame (or scaled onto the current room when no view was drawn).
#pragma once

#include <cstdint>

// 0 for a device out of range.
int32_t IO_MouseRoomX(int32_t device);
int32_t IO_MouseRoomY(int32_t device);
// The window mouse position through the view drawn in one slot; 0 when that slot is not in use.
int32_t IO_ViewMouseX(int32_t slot);
int32_t IO_ViewMouseY(int32_t slot);
