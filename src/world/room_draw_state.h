// What the room drawing keeps between its passes: the port scale (the culling rectangle is the
// graphics layer's, gfx/picture_draw.h).
#pragma once

struct RoomDrawState {
  float portScaleX = 1, portScaleY = 1;  // window pixels per port pixel over the visible views
};
