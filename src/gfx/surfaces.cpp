/*
 * Manages surfaces by id and moves the render target between them and whatever was bound before.
 * One shared SurfaceState holds the records, the id bound in each of four slots, and the viewport
 * and view to return to. Callers create a surface, bind it, draw, reset the target, then draw the
 * surface's texture or read its pixels. Functions that change targets, free a texture or read
 * pixels flush the batched vertices first, so that queued drawing still lands where it was meant
 * to.
 */
#include "gfx/surfaces.h"

#include <algorithm>
#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/graphics_device.h"
#include "gfx/matrices.h"
#include "gfx/pixel_readback.h"
#include "gfx/platform_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

SurfaceState& Surface_State() {
  static SurfaceState state;
  return state;
}

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The pointer leads into the table's vector, so it must not be kept across GR_Surface_Create,
// which may grow the table and move the records.
SurfaceRecord* Live(int id) {
  auto& t = Surface_State().table;
  if (id < 0 || size_t(id) >= t.size() || !t[id].inUse) return nullptr;
  return &t[id];
}

void ClearBindings() {
  SurfaceState& s = Surface_State();
  std::fill(std::begin(s.slots), std::end(s.slots), -1);
  s.targetSet = false;
}

}  // namespace

int GR_Surface_Create(int w, int h) {
  auto& table = Surface_State().table;
  size_t index = 0;
  while (index < table.size() && table[index].inUse) ++index;
  // The new record stays in the table as a free one if the texture fails below, and the next call
  // picks it up.
  if (index == table.size()) table.emplace_back();
  int texture = GR_Texture_Create(w, h, true);
  // A target the device cannot make (too large, no device) gives no surface at all, rather
  // than one that draws and reads nothing.
  if (texture < 0 || !GR_Texture_GetPlatform(texture)) {
    if (texture >= 0) GR_Texture_Free(texture);
    return -1;
  }
  SurfaceRecord& r = table[index];
  r.texture = texture;
  r.width = w;
  r.height = h;
  r.inUse = true;
  return int(index);
}

bool GR_Surface_Exists(int id) { return Live(id) != nullptr; }
int GR_Surface_GetWidth(int id) { return Live(id) ? Live(id)->width : -1; }
int GR_Surface_GetHeight(int id) { return Live(id) ? Live(id)->height : -1; }
int GR_Surface_GetTexture(int id) { return Live(id) ? Live(id)->texture : -1; }

bool GR_Surface_SetTargetExt(int slot, int id) {
  SurfaceState& s = Surface_State();
  if (slot < 0 || slot > 3 || !g_Graphics.device) return false;
  GR_D3D_Flush();
  const SurfaceRecord* r = Live(id);
  if (!r) return false;
  // Binding the same surface to its slot again succeeds without setting the view, so a view
  // changed since the first binding is kept.
  if (s.slots[slot] == id) return true;
  PlatformTexture* texture = GR_Texture_GetPlatform(r->texture);
  if (!texture) return false;
  int width = r->width, height = r->height;
  // Replacing slot 0 drops the whole level with every slot: with {2, 5, -1, -1} bound, binding 7
  // here ends as {7, -1, -1, -1}.
  if (slot == 0 && s.slots[0] >= 0) GR_Surface_ResetTarget();
  const gfx::Viewport& vp = g_Matrices.viewport;
  s.savedViewport[0] = int(vp.x);
  s.savedViewport[1] = int(vp.y);
  s.savedViewport[2] = int(vp.width);
  s.savedViewport[3] = int(vp.height);
  const float view[5] = {g_Matrices.viewX, g_Matrices.viewY, g_Matrices.viewW, g_Matrices.viewH, g_Matrices.viewAngle};
  std::memcpy(s.savedView, view, sizeof(view));
  s.savedRoomProjection = g_Matrices.roomProjection;
  // One level of the stack serves every binding until the reset, whatever the slot order.
  bool pushed = false;
  if (!s.targetSet) {
    if (!GR_D3D_PushRenderTargets()) return false;
    s.targetSet = pushed = true;
  }
  if (!GR_D3D_SetRenderTarget(slot, texture)) {
    // A slot the device lacks: the level pushed for it comes off again.
    if (pushed) {
      GR_D3D_PopRenderTargets();
      s.targetSet = false;
    }
    return false;
  }
  // Slots 1 to 3 leave the view and viewport alone; slot 0 sets both to the surface's own size,
  // one unit to a pixel.
  if (slot == 0) {
    GR_D3D_SetView(0, 0, float(width), float(height), 0);
    GR_D3D_SetViewport(0, 0, width, height);
    g_Matrices.roomProjection = false;  // the surface's own projection: no culling to the view
  }
  s.slots[slot] = id;
  return true;
}

bool GR_Surface_SetTarget(int id) { return GR_Surface_SetTargetExt(0, id); }

bool GR_Surface_ResetTarget() {
  SurfaceState& s = Surface_State();
  if (!g_Graphics.device) return false;
  GR_D3D_Flush();
  if (!s.targetSet) return false;
  bool popped = GR_D3D_PopRenderTargets();
  // The bindings are forgotten even when the pop failed, so a later reset does not pop again; the
  // viewport and view are then left as they are.
  ClearBindings();
  if (!popped) return false;
  GR_D3D_SetViewport(s.savedViewport[0], s.savedViewport[1], s.savedViewport[2], s.savedViewport[3]);
  GR_D3D_SetView(s.savedView[0], s.savedView[1], s.savedView[2], s.savedView[3], s.savedView[4]);
  g_Matrices.roomProjection = s.savedRoomProjection;
  return true;
}

void GR_Surface_Free(int id) {
  SurfaceRecord* r = Live(id);
  if (!r) return;
  GR_D3D_Flush();
  const int32_t* slots = Surface_State().slots;
  // A surface bound in any slot resets the target before its texture goes, which empties the other
  // slots as well.
  if (std::find(slots, slots + 4, id) != slots + 4) GR_Surface_ResetTarget();
  GR_Texture_Free(r->texture);
  r->texture = -1;
  r->inUse = false;
}

void GR_Surface_FreeAll() {
  for (size_t i = 0; i < Surface_State().table.size(); ++i) GR_Surface_Free(int(i));
  // Without a device the reset returns before it clears the slots, so they are cleared here in any
  // case.
  ClearBindings();
}

void GR_Surface_RetireAll() {
  if (Surface_State().targetSet) GR_Surface_ResetTarget();
  GR_Surface_FreeAll();
}

void GR_Surface_ForgetTargets() { ClearBindings(); }

void GR_Surface_Draw(int id, float x, float y) {
  if (const SurfaceRecord* r = Live(id)) GR_Texture_Draw(r->texture, x, y);
}

// Texture drawing takes radians: 90 degrees goes on as about 1.5708.
void GR_Surface_DrawExt(int id, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) {
  if (const SurfaceRecord* r = Live(id))
    GR_Texture_DrawExt(r->texture, 0, 0, x, y, xs, ys, angle * kDegreesToRadians, colour, alpha);
}

void GR_Surface_DrawStretched(int id, float x, float y, float w, float h, uint32_t colour, float alpha) {
  const SurfaceRecord* r = Live(id);
  // The surface's size divides below, so zero is refused; a surface 100 wide drawn 250 wide gets a
  // scale of 2.5.
  if (!r || w <= 0 || h <= 0 || r->width <= 0 || r->height <= 0) return;
  GR_Texture_DrawExt(r->texture, 0, 0, x, y, w / float(r->width), h / float(r->height), 0, colour, alpha);
}

void GR_Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         uint32_t colour, float alpha) {
  if (const SurfaceRecord* r = Live(id)) GR_Texture_DrawPart(r->texture, left, top, w, h, x, y, xs, ys, 0, colour, alpha);
}

void GR_Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                            float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  if (const SurfaceRecord* r = Live(id))
    GR_Texture_DrawGeneral(r->texture, left, top, w, h, x, y, xs, ys, angle * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

void GR_Surface_DrawTiled(int id, float x, float y, float xs, float ys, bool htiled, bool vtiled, float areaX,
                          float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
  if (const SurfaceRecord* r = Live(id))
    GR_Texture_DrawTiled(r->texture, 0, 0, x, y, xs, ys, htiled, vtiled, areaX, areaY, areaW, areaH, colour, alpha);
}

TBitmap* GR_Surface_ReadToBitmap(int id, int x, int y, int w, int h) {
  const SurfaceRecord* r = Live(id);
  PlatformTexture* texture = r ? GR_Texture_GetPlatform(r->texture) : nullptr;
  if (!g_Graphics.device || !texture) return nullptr;
  GR_D3D_Flush();
  uint8_t* pixels = GR_ReadTexturePixels(texture, x, y, w, h);
  if (!pixels) return nullptr;
  TBitmap* bitmap = GR_BitmapFromPixels(pixels, w, h);
  // The pixel buffer is released even when no bitmap could be made from it.
  GR_FreeReadPixels(pixels);
  return bitmap;
}
