// The tile and tile-layer built-ins (tile_get_x ... tile_layer_depth), over the current room's
// tile operations (core/current_room.h).
#pragma once

void InitTileFunctions();
