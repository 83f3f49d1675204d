// What the asset generator asks of the game's art: every sprite frame that is not part of the
// level (players, weapons, menus, HUD, traps), the three backgrounds and the eleven sounds, drawn
// and synthesised from code. The level's own pictures (the house, its mask and the room pieces)
// are drawn by the level generator from the level description.
//
// Everything here must be deterministic: the same sources give the same bytes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace th_assets {

struct SpriteSpec {
  const char* name;  // the sprite's name in the game data ("sprPlayerIdle")
  int width;
  int height;
  int frames;
};

// Draws frame `frame` (0 .. spec.frames - 1) of a sprite into `cr`, whose target is a cleared
// (fully transparent) ARGB32 surface of spec.width x spec.height. Pixels with alpha above 0 are
// solid for the collision mask. Returns false when there is no drawing for the name.
bool Art_DrawSpriteFrame(const SpriteSpec& spec, int frame, cairo_t* cr);

// Draws background `name` ("background0" .. "background2") into a cleared ARGB32 surface of
// width x height. Returns false when there is no drawing for the name.
bool Art_DrawBackground(const char* name, int width, int height, cairo_t* cr);

struct Pcm {
  int sampleRate = 22050;
  int channels = 1;              // 1 or 2, interleaved
  std::vector<int16_t> samples;  // 16-bit signed PCM
};

// Synthesises sound `name` ("sndAxe1" .. "sndScream3", "sndMusic1" .. "sndMusic3"). Returns
// false when there is no recipe for the name.
bool Art_SynthesizeSound(const char* name, Pcm& out);

}  // namespace th_assets
