// The sprite and background drawing built-ins: draw_self and the plain, extended, four-corner,
// stretched, part, general and tiled forms (the tiled ones cover the current room).
#pragma once

class CInstance;

void InitSpriteDrawFunctions();
// The compiled game code's forms: draw_self for an instance, and draw_sprite_ext with plain
// values (a negative subimage takes the instance's frame).
void Native_DrawSelf(CInstance* inst);
void Native_DrawSpriteExt(CInstance* inst, int sprite, int subimage, float x, float y, float xscale, float yscale,
                          float rotation, int colour, float alpha);
