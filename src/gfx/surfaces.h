// Surfaces: render-target textures that scripts draw into and then draw, save or copy, named
// by the index of a record in the surface table (lowest free record first). Up to four are bound
// as render targets at a time, over one level of the render-target stack: targets do not nest.
#pragma once

#include <cstdint>
#include <vector>

class TBitmap;

struct SurfaceRecord {
  int32_t texture = -1;
  int32_t width = 0, height = 0;
  bool inUse = false;
};

struct SurfaceState {
  std::vector<SurfaceRecord> table;
  int32_t slots[4] = {-1, -1, -1, -1};
  bool targetSet = false;  // a binding of this module holds one level of the target stack
  int savedViewport[4] = {};
  float savedView[5] = {};
  bool savedRoomProjection = true;
};
SurfaceState& Surface_State();

int GR_Surface_Create(int width, int height);
bool GR_Surface_Exists(int id);
int GR_Surface_GetWidth(int id);
int GR_Surface_GetHeight(int id);
int GR_Surface_GetTexture(int id);
bool GR_Surface_SetTargetExt(int slot, int id);
bool GR_Surface_SetTarget(int id);
bool GR_Surface_ResetTarget();
void GR_Surface_Free(int id);
void GR_Surface_FreeAll();
// draw_texture_flush: every record becomes free; their textures are released too, after the
// target is reset when one of them is bound.
void GR_Surface_RetireAll();
// The frame ended with a surface bound: the stack was restored below it, so only the bindings
// are forgotten.
void GR_Surface_ForgetTargets();

// Angles in degrees; colours 0xBBGGRR. Nothing happens for an id that is not live.
void GR_Surface_Draw(int id, float x, float y);
void GR_Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
void GR_Surface_DrawStretched(int id, float x, float y, float w, float h, uint32_t colour, float alpha);
void GR_Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                         uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaX,
                          float areaY, float areaW, float areaH, uint32_t colour, float alpha);
// A new 32-bit TBitmap of the w x h pixels at (x, y) (the caller owns it), or null.
TBitmap* GR_Surface_ReadToBitmap(int id, int x, int y, int w, int h);
