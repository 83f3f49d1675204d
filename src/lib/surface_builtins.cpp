// Texture, surface and screen-capture built-ins: argument rules and error texts over the
// graphics layer's texture table, surfaces and read-back.
#include "core/registration_table.h"
#include "lib/lib_hook_fields.h"
#include "lib/surface_builtins.h"

#include <cmath>

#include <algorithm>

#include "core/builtin_table.h"
#include "core/current_room.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "gfx/graphics_device.h"
#include "gfx/pixel_readback.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "lib/texture_sources.h"

namespace {

using Args = ScriptValue*;

// I: nearest integer, halves to even. IF: the same after narrowing to single precision.
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
int32_t IF(const ScriptValue& v) { return qv::RoundToInt32(double(float(v.real))); }
float R(const ScriptValue& v) { return float(v.real); }
// B compares in double precision and BF after narrowing, so 0.49999999 is false for B and true for
// BF. A NaN is false in both.
bool B(const ScriptValue& v) { return v.real >= 0.5; }
bool BF(const ScriptValue& v) { return float(v.real) >= 0.5f; }
// The rounded number passes through a signed integer and keeps its bit pattern, so -1 becomes
// 0xFFFFFFFF.
uint32_t Colour(const ScriptValue& v) { return uint32_t(I(v)); }
// Read at each call, so the draw forms without an alpha argument follow the alpha in force when
// they run.
float CurrentAlpha() { return Texture_State().drawAlpha; }

// Passes false as the fatal flag and returns normally. A caller has to stop by itself, which the
// void built-ins do by writing return Report(...).
void Report(const char* message) { Error_ReportRuntime(message, false); }

// The surface id of an argument when it is live; otherwise reports and gives -1.
int LiveSurface(const ScriptValue& v) {
  // Id 0 counts as live, so callers must test the answer with id >= 0 and not for truth.
  int id = I(v);
  if (GR_Surface_Exists(id)) return id;
  Report("Trying to use non-existing surface.");
  return -1;
}

// The kind is tested first, because the string pointer means something only for a string value. A
// null string and an empty text are both refused, and the tests stop before a null is read.
bool NonEmptyName(const ScriptValue& v) {
  return ScriptValue_Kind(v) == VALUE_STRING && v.str && *ScriptValue_Text(v);
}

// Two lookups: surface id to texture handle, then handle to platform texture. Callers pass an id
// that LiveSurface has already accepted.
PlatformTexture* SurfaceTexture(int id) { return GR_Texture_GetPlatform(GR_Surface_GetTexture(id)); }

// Swaps read-back pixels into PNG order and writes them; frees the block.
void SavePixels(const char* name, uint8_t* pixels, int w, int h) {
  // A read-back that gave no block writes no file and reports nothing. Otherwise the order
  // matters: the swap changes the block in place, the writer reads it, and only then is it freed.
  if (!pixels) return;
  Pixels_SwapRedBlue(pixels, w, h);
  write_png_file(name, pixels, w, h);
  GR_FreeReadPixels(pixels);
}

// ---- texture handles of resources -------------------------------------------------------------

TextureSourceOps& Sources() {
  // A local static is built on first use, so the hooks can be set during start-up whatever the
  // order of static initialisation. Until then each hook is null, which is why callers test a hook
  // before calling it.
  static TextureSourceOps ops;
  return ops;
}

// The frame of sprite_get_texture and sprite_get_uvs: nearest after single precision, halves to
// even; a negative one takes the caller's image_index rounded down.
int32_t Subimage(CInstance* self, const ScriptValue& v) {
  // The sign is tested after rounding: -1 takes the instance's frame, but -0.4 rounds to 0 and
  // means frame 0.
  int32_t frame = IF(v);
  if (frame >= 0) return frame;
  // Without the hook or without a calling instance the index is 0. Otherwise an image_index of 2.7
  // gives frame 2, and -0.5 gives -1 because floor goes down and not towards zero.
  double index = Sources().imageIndex && self ? Sources().imageIndex(self) : 0;
  return qv::TruncToInt32(std::floor(index));
}

// The handle is written only through the hook, and callers declare it uninitialised, so they may
// read it only when this gives true. A sprite that exists but has no texture still succeeds, with
// handle -1. A missing hook reports the same error as a missing sprite.
bool SpriteHandle(CInstance* self, Args a, int32_t* handle) {
  if (Sources().spriteTexture && Sources().spriteTexture(I(a[0]), Subimage(self, a[1]), handle)) return true;
  Report("Trying to get texture from non-existing sprite.");
  return false;
}
// Same contract as SpriteHandle without a frame: true means the handle is set, false means the
// error has been reported.
bool BackgroundHandle(Args a, int32_t* handle) {
  if (Sources().backgroundTexture && Sources().backgroundTexture(I(a[0]), handle)) return true;
  Report("Trying to get texture from non-existing background.");
  return false;
}
// Works as BackgroundHandle does, through the font hook and with its own error text.
bool FontHandle(Args a, int32_t* handle) {
  if (Sources().fontTexture && Sources().fontTexture(I(a[0]), handle)) return true;
  Report("trying to get texture from non-existing font");
  return false;
}

// [left, top, right, bottom] of a handle as a one-row array: a texture-page entry's rectangle
// on its page, or the whole texture for a plain texture or none.
void UvArray(ScriptValue& r, int32_t handle) {
  // These defaults cover the whole texture and stay in place unless the handle proves to be a page
  // entry.
  float uv[4] = {0, 0, 1, 1};
  int32_t x, y, w, h, pw, ph;
  // Handles up to the size of the texture table are plain textures, and only larger ones are
  // offered to the hook. The sign test must come first, since -1 turned into size_t would be a
  // huge number and pass the size test. The page size is tested last because the hook fills it in,
  // and a zero would break the division below.
  bool page = handle >= 0 && size_t(handle) > Texture_State().entries.size() && Sources().pageEntry &&
              Sources().pageEntry(handle, &x, &y, &w, &h, &pw, &ph) && pw > 0 && ph > 0;
  if (page) {
    // An entry at x 64 and 32 wide on a page 256 wide gives left 64/256 = 0.25 and right 96/256 =
    // 0.375.
    float rw = 1.0f / float(pw), rh = 1.0f / float(ph);
    uv[0] = float(x) * rw;
    uv[1] = float(y) * rh;
    uv[2] = float(x + w) * rw;
    uv[3] = float(y + h) * rh;
  }
  // What the result held is released before the assignment overwrites it. The real 0 is the
  // starting value that the four element writes then work on.
  ScriptValue_Free(&r);
  r = ScriptValue_Real(0);
  for (int i = 0; i < 4; ++i) {
    ScriptValue v = ScriptValue_Real(uv[i]);
    ScriptValue_SetElement(&r, &v, i);
  }
}

// When the lookup fails the error is already reported and the result is left as the caller set it.
// The background and font forms below do the same.
void F_SpriteGetTexture(ScriptValue& r, CInstance* self, CInstance*, int, Args a) {
  int32_t handle;
  if (SpriteHandle(self, a, &handle)) r = ScriptValue_Real(handle);
}
void F_BackgroundGetTexture(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  int32_t handle;
  if (BackgroundHandle(a, &handle)) r = ScriptValue_Real(handle);
}
void F_FontGetTexture(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  int32_t handle;
  if (FontHandle(a, &handle)) r = ScriptValue_Real(handle);
}
// Passes self on, because a negative subimage needs the calling instance's image_index. On failure
// no array is built and the result stays untouched.
void F_SpriteGetUvs(ScriptValue& r, CInstance* self, CInstance*, int, Args a) {
  int32_t handle;
  if (SpriteHandle(self, a, &handle)) UvArray(r, handle);
}
void F_BackgroundGetUvs(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  int32_t handle;
  if (BackgroundHandle(a, &handle)) UvArray(r, handle);
}
void F_FontGetUvs(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  int32_t handle;
  if (FontHandle(a, &handle)) UvArray(r, handle);
}

// ---- textures ---------------------------------------------------------------------------------

void F_TextureExists(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Texture_Exists(IF(a[0]))); }
// There is no existence check or report at this level: the texture table's answer for the handle
// goes straight to the script.
void F_TextureGetWidth(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Texture_GetWidth(IF(a[0]))); }
void F_TextureGetHeight(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Texture_GetHeight(IF(a[0]))); }
// Uses the single-precision truth test, while the per-stage form below uses the double one.
void F_TextureSetInterpolation(ScriptValue&, CInstance*, CInstance*, int, Args a) { GR_D3D_SetInterpolation(BF(a[0])); }
void F_TextureSetInterpolationExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The stage is rounded before the range test, so 7.4 selects stage 7 and 7.6 becomes 8 and is
  // ignored. Stages outside 0 to 7 are dropped without a report.
  int stage = I(a[0]);
  if (stage >= 0 && stage < 8) GR_D3D_SetInterpolationExt(stage, B(a[1]));
}
void F_TextureSetBlending(ScriptValue&, CInstance*, CInstance*, int, Args a) { GR_D3D_SetTextureBlending(B(a[0])); }
void F_TextureSetRepeat(ScriptValue&, CInstance*, CInstance*, int, Args a) { GR_D3D_SetRepeat(B(a[0])); }
void F_TextureSetRepeatExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // Same stage rule as texture_set_interpolation_ext: 0 to 7 after rounding, others silently
  // ignored.
  int stage = I(a[0]);
  if (stage >= 0 && stage < 8) GR_D3D_SetRepeatExt(stage, B(a[1]));
}
// Video memory is managed by the driver here: there is nothing to preload or prioritise.
void F_TexturePreload(ScriptValue&, CInstance*, CInstance*, int, Args) {}
// Does nothing but stays registered with its two arguments, so scripts that call it still find the
// function.
void F_TextureSetPriority(ScriptValue&, CInstance*, CInstance*, int, Args) {}
void F_DrawTextureFlush(ScriptValue& r, CInstance*, CInstance*, int, Args) {
  // The device flush comes before the texture flush, and the result is then set to 0 explicitly,
  // unlike the texture setters above, which never touch it.
  GR_D3D_Flush();
  GR_Texture_Flush();
  r = ScriptValue_Real(0);
}

// ---- surfaces ---------------------------------------------------------------------------------

void F_SurfaceCreate(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused along
  // with zero and negative sizes. On refusal the result is left untouched.
  if (!(a[0].real > 0) || !(a[1].real > 0)) return Report("Invalid surface dimensions");
  r = ScriptValue_Real(GR_Surface_Create(I(a[0]), I(a[1])));
}
// The id goes to the surface layer unchecked, so this level reports nothing for an id that is not
// live.
void F_SurfaceFree(ScriptValue&, CInstance*, CInstance*, int, Args a) { GR_Surface_Free(I(a[0])); }
// The answer reaches the script as the number 1 or 0. Asking about a dead id is not an error here,
// unlike in the draw built-ins, which go through LiveSurface.
void F_SurfaceExists(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Surface_Exists(I(a[0]))); }
void F_SurfaceGetWidth(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Surface_GetWidth(I(a[0]))); }
void F_SurfaceGetHeight(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Surface_GetHeight(I(a[0]))); }
void F_SurfaceGetTexture(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Surface_GetTexture(I(a[0]))); }
// Whatever the surface layer answers becomes the script's result, so a refused target shows up as
// a value and not as a report from here.
void F_SurfaceSetTarget(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(GR_Surface_SetTarget(I(a[0]))); }
void F_SurfaceSetTargetExt(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(GR_Surface_SetTargetExt(I(a[0]), I(a[1])));
}
void F_SurfaceResetTarget(ScriptValue& r, CInstance*, CInstance*, int, Args) { r = ScriptValue_Real(GR_Surface_ResetTarget()); }

// The draw built-ins share this shape: LiveSurface reports a dead id once, and the draw call is
// skipped for -1.
void F_DrawSurface(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0) GR_Surface_Draw(id, R(a[1]), R(a[2]));
}
// Position, scale and rotation are narrowed to single precision, then come the colour in argument
// 6 and the alpha in argument 7, which replace the defaults of the plain form.
void F_DrawSurfaceExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0) GR_Surface_DrawExt(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), Colour(a[6]), R(a[7]));
}
// No tint or alpha argument exists here, so white leaves the surface's colours as they are and the
// current draw alpha applies.
void F_DrawSurfaceStretched(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0) GR_Surface_DrawStretched(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), 0xFFFFFF, CurrentAlpha());
}
void F_DrawSurfaceStretchedExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0) GR_Surface_DrawStretched(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), Colour(a[5]), R(a[6]));
}
// Scale 1 by 1, white and the current alpha fill the places that the extended form takes from the
// script.
void F_DrawSurfacePart(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0) GR_Surface_DrawPart(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), 1, 1, 0xFFFFFF, CurrentAlpha());
}
// Arguments 1 to 6 match draw_surface_part; 7 and 8 are the scales, 9 the colour and 10 the alpha.
void F_DrawSurfacePartExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0)
    GR_Surface_DrawPart(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), Colour(a[9]), R(a[10]));
}
// Arguments 10 to 13 are four separate colours and 14 is the single alpha they share, which makes
// 15 with the surface id.
void F_DrawSurfaceGeneral(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id >= 0)
    GR_Surface_DrawGeneral(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]),
                           Colour(a[10]), Colour(a[11]), Colour(a[12]), Colour(a[13]), R(a[14]));
}
// Size of the current room for the tiled forms. A side whose hook is unset counts as 0.
void RoomArea(float* w, float* h) {
  const CurrentRoomOps& room = CurrentRoom_Ops();
  *w = room.width ? float(room.width()) : 0;
  *h = room.height ? float(room.height()) : 0;
}
// The area to fill runs from 0,0 to the room's size, with tiling switched on in both directions.
// The room size is read on each call, so a room change needs no update here.
void F_DrawSurfaceTiled(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id < 0) return;
  float w, h;
  RoomArea(&w, &h);
  GR_Surface_DrawTiled(id, R(a[1]), R(a[2]), 1, 1, true, true, 0, 0, w, h, 0xFFFFFF, CurrentAlpha());
}
// Same room area as the plain form, with scales, colour and alpha taken from arguments 3 to 6.
void F_DrawSurfaceTiledExt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id < 0) return;
  float w, h;
  RoomArea(&w, &h);
  GR_Surface_DrawTiled(id, R(a[1]), R(a[2]), R(a[3]), R(a[4]), true, true, 0, 0, w, h, Colour(a[5]), R(a[6]));
}

// The pixel as the engine's colour with alpha on top; 0 when it cannot be read.
double SurfacePixel(Args a) {
  // A dead surface is reported and also gives 0, so a script cannot tell it from a transparent
  // black pixel by the result alone.
  int id = LiveSurface(a[0]);
  if (id < 0) return 0;
  uint8_t* p = GR_ReadTexturePixels(SurfaceTexture(id), IF(a[1]), IF(a[2]), 1, 1);
  if (!p) return 0;
  // The block holds blue, green, red, alpha, so bytes 10 20 30 FF (hex) become 0xFF102030. The
  // casts to unsigned come before the shifts because an alpha of 128 or more would otherwise run
  // into the sign bit of an int.
  uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  GR_FreeReadPixels(p);
  // A double holds each 32-bit number exactly, so no bit of the colour or alpha is lost.
  return double(v);
}
void F_SurfaceGetPixelExt(ScriptValue& r, CInstance*, CInstance*, int, Args a) { r = ScriptValue_Real(SurfacePixel(a)); }
// Drops the alpha byte: 0xFF102030 from SurfacePixel becomes 0x102030.
void F_SurfaceGetPixel(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(double(uint32_t(SurfacePixel(a)) & 0xFFFFFF));
}

void F_SurfaceCopy(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The destination is checked first and ends the call, so when both surfaces are dead only one
  // error appears.
  int dest = LiveSurface(a[0]);
  if (dest < 0) return;
  int src = LiveSurface(a[3]);
  if (src < 0) return;
  // Copies the whole source, from its corner 0,0 at its full size, to the position in arguments 1
  // and 2.
  GR_CopySurfaceRect(SurfaceTexture(dest), I(a[1]), I(a[2]), SurfaceTexture(src), 0, 0, GR_Surface_GetWidth(src),
                     GR_Surface_GetHeight(src));
}
void F_SurfaceCopyPart(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int dest = LiveSurface(a[0]);
  if (dest < 0) return;
  int src = LiveSurface(a[3]);
  if (src < 0) return;
  // As surface_copy, but arguments 4 to 7 give the source rectangle as left, top, width and
  // height.
  GR_CopySurfaceRect(SurfaceTexture(dest), I(a[1]), I(a[2]), SurfaceTexture(src), I(a[4]), I(a[5]), I(a[6]), I(a[7]));
}

void F_SurfaceSave(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id < 0) return;
  // The name is checked before the read-back, so a refused call never allocates a pixel block.
  if (!NonEmptyName(a[1])) return Report("Trying to save surface to empty image file name.");
  int w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id);
  SavePixels(ScriptValue_Text(a[1]), GR_ReadTexturePixels(SurfaceTexture(id), 0, 0, w, h), w, h);
}
// The image is always w x h; what lies off the surface is transparent black.
void F_SurfaceSavePart(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  int id = LiveSurface(a[0]);
  if (id < 0) return;
  if (!NonEmptyName(a[1])) return Report("Trying to save surface to empty image file name.");
  int x = I(a[2]), y = I(a[3]), w = I(a[4]), h = I(a[5]);
  // An empty or negative size ends the call silently. The rectangle is otherwise passed on
  // unclipped, because the read-back fills what lies outside.
  if (w <= 0 || h <= 0) return;
  SavePixels(ScriptValue_Text(a[1]), GR_ReadTexturePixels(SurfaceTexture(id), x, y, w, h), w, h);
}

void F_ScreenSave(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (!NonEmptyName(a[0])) return Report("Trying to save screen to empty image file name.");
  // The same size serves as the screen size and as the rectangle, so the whole screen is read from
  // 0,0.
  int w = GR_D3D_GetScreenWidth(), h = GR_D3D_GetScreenHeight();
  SavePixels(ScriptValue_Text(a[0]), GR_ReadScreenPixels(w, h, 0, 0, w, h), w, h);
}
void F_ScreenSavePart(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (!NonEmptyName(a[0])) return Report("Trying to save screen to empty image file name.");
  // Held in 64 bits because the clipping below adds and subtracts script numbers, and two large
  // negative 32-bit values would overflow when added.
  int64_t x = I(a[1]), y = I(a[2]), w = I(a[3]), h = I(a[4]);
  int64_t sw = GR_D3D_GetScreenWidth(), sh = GR_D3D_GetScreenHeight();
  // Cutting off the part left of the screen also shortens the width: x -10 with width 50 becomes x
  // 0 with width 40. The same is done for the top.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // Limits the far edges: on a screen 640 wide, x 600 with width 100 keeps 40. A start beyond the
  // edge makes the size negative, which the next test turns into no file at all.
  w = std::min(w, sw - x);
  h = std::min(h, sh - y);
  if (w <= 0 || h <= 0) return;
  // After the clipping each value lies within the screen's size, so narrowing back to int loses
  // nothing.
  SavePixels(ScriptValue_Text(a[0]), GR_ReadScreenPixels(int(sw), int(sh), int(x), int(y), int(w), int(h)), int(w),
             int(h));
}

// Each count is written twice, as the template argument and as the entry's argument count, and the
// two must stay equal. The routines index their arguments directly, so a count below the highest
// index used would let them read past the arguments.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"sprite_get_texture", Builtin_Counted<F_SpriteGetTexture, 2>, 2},
    {"background_get_texture", Builtin_Counted<F_BackgroundGetTexture, 1>, 1},
    {"font_get_texture", Builtin_Counted<F_FontGetTexture, 1>, 1},
    {"sprite_get_uvs", Builtin_Counted<F_SpriteGetUvs, 2>, 2},
    // Registered with two arguments; only the first is read.
    {"background_get_uvs", Builtin_Counted<F_BackgroundGetUvs, 2>, 2},
    {"font_get_uvs", Builtin_Counted<F_FontGetUvs, 2>, 2},
    {"texture_exists", Builtin_Counted<F_TextureExists, 1>, 1},
    {"texture_get_width", Builtin_Counted<F_TextureGetWidth, 1>, 1},
    {"texture_get_height", Builtin_Counted<F_TextureGetHeight, 1>, 1},
    {"texture_set_interpolation", Builtin_Counted<F_TextureSetInterpolation, 1>, 1},
    {"texture_set_interpolation_ext", Builtin_Counted<F_TextureSetInterpolationExt, 2>, 2},
    {"texture_set_blending", Builtin_Counted<F_TextureSetBlending, 1>, 1},
    {"texture_set_repeat", Builtin_Counted<F_TextureSetRepeat, 1>, 1},
    {"texture_set_repeat_ext", Builtin_Counted<F_TextureSetRepeatExt, 2>, 2},
    {"texture_preload", Builtin_Counted<F_TexturePreload, 1>, 1},
    {"texture_set_priority", Builtin_Counted<F_TextureSetPriority, 2>, 2},
    {"draw_texture_flush", Builtin_Counted<F_DrawTextureFlush, 0>, 0},
    {"surface_create", Builtin_Counted<F_SurfaceCreate, 2>, 2},
    {"surface_free", Builtin_Counted<F_SurfaceFree, 1>, 1},
    {"surface_exists", Builtin_Counted<F_SurfaceExists, 1>, 1},
    {"surface_get_width", Builtin_Counted<F_SurfaceGetWidth, 1>, 1},
    {"surface_get_height", Builtin_Counted<F_SurfaceGetHeight, 1>, 1},
    {"surface_get_texture", Builtin_Counted<F_SurfaceGetTexture, 1>, 1},
    {"surface_set_target", Builtin_Counted<F_SurfaceSetTarget, 1>, 1},
    {"surface_set_target_ext", Builtin_Counted<F_SurfaceSetTargetExt, 2>, 2},
    {"surface_reset_target", Builtin_Counted<F_SurfaceResetTarget, 0>, 0},
    {"draw_surface", Builtin_Counted<F_DrawSurface, 3>, 3},
    {"draw_surface_ext", Builtin_Counted<F_DrawSurfaceExt, 8>, 8},
    {"draw_surface_stretched", Builtin_Counted<F_DrawSurfaceStretched, 5>, 5},
    {"draw_surface_stretched_ext", Builtin_Counted<F_DrawSurfaceStretchedExt, 7>, 7},
    {"draw_surface_part", Builtin_Counted<F_DrawSurfacePart, 7>, 7},
    {"draw_surface_part_ext", Builtin_Counted<F_DrawSurfacePartExt, 11>, 11},
    {"draw_surface_general", Builtin_Counted<F_DrawSurfaceGeneral, 15>, 15},
    {"draw_surface_tiled", Builtin_Counted<F_DrawSurfaceTiled, 3>, 3},
    {"draw_surface_tiled_ext", Builtin_Counted<F_DrawSurfaceTiledExt, 7>, 7},
    {"surface_save", Builtin_Counted<F_SurfaceSave, 2>, 2},
    {"surface_save_part", Builtin_Counted<F_SurfaceSavePart, 6>, 6},
    {"surface_getpixel", Builtin_Counted<F_SurfaceGetPixel, 3>, 3},
    {"surface_getpixel_ext", Builtin_Counted<F_SurfaceGetPixelExt, 3>, 3},
    {"surface_copy", Builtin_Counted<F_SurfaceCopy, 4>, 4},
    {"surface_copy_part", Builtin_Counted<F_SurfaceCopyPart, 8>, 8},
    {"screen_save", Builtin_Counted<F_ScreenSave, 1>, 1},
    {"screen_save_part", Builtin_Counted<F_ScreenSavePart, 5>, 5},
};

}  // namespace

// Replaces the whole table at once, so a hook left null in the new table is gone even if the
// earlier one had it.
void TextureSources_Set(const TextureSourceOps* ops) { Sources() = ops ? *ops : TextureSourceOps(); }
// Refers to the live table and not to a snapshot, so a later TextureSources_Set shows through the
// same reference.
const TextureSourceOps& TextureSources_Get() { return Sources(); }

// Registers the rows in table order, so moving a row changes the order of registration.
void InitSurfaceFunctions() {
  for (const BuiltinEntry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}
