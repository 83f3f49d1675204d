/*
 * Turns a mouse device's stored window position into room coordinates, either through the views in
 * general or through the view in one given slot. Each query fetches the pointer and maps it again,
 * so the X and Y functions share no stored result.
 */
#include "world/io_mouse.h"

#include "gfx/graphics_window.h"
#include "world/io_input.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

void RoomPoint(int32_t device, int* x, int* y) {
  *x = *y = 0;
  int32_t px, py;
  // The zeros set above are the answer for a device out of range.
  if (!IO_GetPointer(device, &px, &py)) return;
  const CRoom* room = Room_Current();
  GR_Window_WindowToRoomAnyView(px, py, room ? room->width : 0, room ? room->height : 0, x, y);
}

}  // namespace

int32_t IO_MouseRoomX(int32_t device) {
  int x, y;
  RoomPoint(device, &x, &y);
  return x;
}

int32_t IO_MouseRoomY(int32_t device) {
  int x, y;
  RoomPoint(device, &x, &y);
  return y;
}

int32_t IO_ViewMouseX(int32_t slot) {
  int32_t px = 0, py = 0;
  IO_GetPointer(0, &px, &py);
  int x, y;
  GR_Window_ViewMouse(slot, px, py, &x, &y);
  return x;
}

int32_t IO_ViewMouseY(int32_t slot) {
  int32_t px = 0, py = 0;
  IO_GetPointer(0, &px, &py);
  int x, y;
  GR_Window_ViewMouse(slot, px, py, &x, &y);
  return y;
}
