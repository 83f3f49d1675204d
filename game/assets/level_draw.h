// The level's pictures, drawn from the level description: the house, its collision mask and the
// room pieces (each an opaque block the size of its room, which marks where the room is).
#pragma once

#include <cairo.h>

#include <string>

#include "level.h"

namespace th_assets {

// Draws sprite `name` ("sprHouse", "sprHouseMask", "sprRm1" ..) into a cleared surface of the
// sprite's size. Returns false when the name is not a level sprite.
bool Level_DrawSprite(const Level& level, const LevelMask& mask, const std::string& name, cairo_t* cr);

}  // namespace th_assets
