// What the room drawing keeps between its passes: the port scale and the culling rectangle.
#pragma once

#include "data/resource_draw.h"

struct RoomDrawState {
  float portScaleX = 1, portScaleY = 1;  // window pixels per port pixel over the visible views
  DrawRect cull;
};
