/*
 * Hands out slots in a shared table and turns slot ids into textured quads. The creators take a
 * slot, attach a platform texture, which may be null, and store the image size beside the
 * reciprocals of a texture size, so that size times reciprocal gives a texture coordinate. The
 * draws look the id up, work out corners and write vertices into space obtained from the batcher,
 * at the current 2D depth. Freeing a slot keeps its record, and the next allocation that reaches
 * it resets and reuses it.
 */
#include "gfx/texture_table.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/matrices.h"
#include "gfx/platform_texture.h"
#include "gfx/surfaces.h"
#include "gfx/vertex_batcher.h"

using namespace gfx;

namespace {

constexpr uint32_t kFormatARGB = 6;

TextureEntry* Entry(int id) { return const_cast<TextureEntry*>(GR_Texture_GetEntry(id)); }

// Uses the texture's own size, which can differ from the image's: a 100-pixel image on a 128-pixel
// texture ends at u = 0.78125. Without a texture the reciprocals keep the 0 that the allocation
// gave them.
void SetReciprocals(TextureEntry* e, PlatformTexture* t) {
  if (!t) return;
  e->reciprocalWidth = 1.0f / float(t->Width());
  e->reciprocalHeight = 1.0f / float(t->Height());
}

// Sizes are held in 16 bits, so 40000 is stored as 32767 and a negative size as 0.
int16_t Side(int v) { return int16_t(std::clamp(v, 0, 32767)); }

struct Corner {
  float x, y;
};

// A local corner rotated by a (radians) and placed at (x, y).
Corner Place(float lx, float ly, float x, float y, float c, float s) { return {x + lx * c + ly * s, y - lx * s + ly * c}; }

// Corners and colours run top-left, top-right, bottom-right, bottom-left; the fan makes triangles
// 0-1-2 and 0-2-3 of them. False when the batcher gives no vertices.
bool EmitFan(const TextureEntry* e, const Corner (&p)[4], float u0, float v0, float u1, float v1,
             const uint32_t (&colour)[4]) {
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLEFAN, e->texture, sizeof(VertexPosColourTex), 4));
  if (!v) return false;
  float z = g_Matrices.depth2D;
  v[0] = {p[0].x, p[0].y, z, colour[0], u0, v0};
  v[1] = {p[1].x, p[1].y, z, colour[1], u1, v0};
  v[2] = {p[2].x, p[2].y, z, colour[2], u1, v1};
  v[3] = {p[3].x, p[3].y, z, colour[3], u0, v1};
  return true;
}

// The quad from local (x0, y0) to (x1, y1), rotated by a unless it is below the threshold.
void RectCorners(Corner (&p)[4], float x0, float y0, float x1, float y1, float x, float y, float a, float threshold) {
  // Callers that never rotate pass angle 0 with threshold 1, which forces this branch and skips
  // the trigonometry.
  if (std::fabs(a) < threshold) {
    p[0] = {x + x0, y + y0};
    p[1] = {x + x1, y + y0};
    p[2] = {x + x1, y + y1};
    p[3] = {x + x0, y + y1};
    return;
  }
  // With y growing downwards a positive angle turns counter-clockwise on screen: at a quarter turn
  // (c = 0, s = 1) the local corner (10, 0) lands at (x, y - 10).
  float c = std::cos(a), s = std::sin(a);
  p[0] = Place(x0, y0, x, y, c, s);
  p[1] = Place(x1, y0, x, y, c, s);
  p[2] = Place(x1, y1, x, y, c, s);
  p[3] = Place(x0, y1, x, y, c, s);
}

}  // namespace

int GR_Texture_AllocSlot() {
  auto& e = Texture_State().entries;
  // The slot is taken at once, so a second allocation before the first is filled gets another.
  for (size_t i = 0; i < e.size(); ++i) {
    if (!e[i]) e[i] = std::make_unique<TextureEntry>();
    // A reused record goes back to its defaults, so a creator starts from a null texture, zero
    // sizes and zero reciprocals.
    if (!e[i]->inUse) {
      *e[i] = TextureEntry();
      e[i]->inUse = true;
      return int(i);
    }
  }
  e.push_back(std::make_unique<TextureEntry>());
  e.back()->inUse = true;
  return int(e.size() - 1);
}

int GR_Texture_Create(int w, int h, bool renderTarget) {
  int id = GR_Texture_AllocSlot();
  TextureEntry* e = Texture_State().entries[id].get();
  e->texture = GR_PlatformTexture_Create(w, h, 1, renderTarget ? 1 : 0, kFormatARGB);
  e->width = Side(w);
  e->height = Side(h);
  SetReciprocals(e, e->texture);
  e->inUse = true;
  return id;
}

// The slot takes the texture over: freeing the id later frees the texture too. The reciprocals
// come from the given size, not from the texture, so a whole draw spans coordinates 0 to 1 for
// sizes that fit 16 bits.
int GR_Texture_Wrap(PlatformTexture* t, int w, int h) {
  int id = GR_Texture_AllocSlot();
  TextureEntry* e = Texture_State().entries[id].get();
  e->texture = t;
  e->width = Side(w);
  e->height = Side(h);
  e->reciprocalWidth = w > 0 ? 1.0f / float(w) : 0;
  e->reciprocalHeight = h > 0 ? 1.0f / float(h) : 0;
  e->inUse = true;
  return id;
}

int GR_Texture_CreateFromPixels(int w, int h, const void* data, uint32_t size) {
  int id = GR_Texture_AllocSlot();
  TextureEntry* e = Texture_State().entries[id].get();
  ImageDescription d;
  // Data counts as plain pixels only when its size is exactly w * h * 4, such as 16384 bytes for
  // 64 x 64; anything else is handed on as an encoded image. The 64-bit product keeps large sizes
  // from wrapping into a false match.
  if (w > 0 && h > 0 && uint64_t(w) * h * 4 == size)
    e->texture = GR_PlatformTexture_CreateFromPixels(static_cast<const uint32_t*>(data), w, h, &d);
  else
    e->texture = GR_PlatformTexture_CreateFromMemory(const_cast<void*>(data), size, &d, kFormatARGB);
  // The stored size is the caller's even for encoded data; what the decoder reports in d is not
  // used here.
  e->width = Side(w);
  e->height = Side(h);
  SetReciprocals(e, e->texture);
  e->inUse = true;
  return id;
}

int GR_Texture_CreateFromPixels(int w, int h, const uint32_t* pixels) {
  return GR_Texture_CreateFromPixels(w, h, pixels, w > 0 && h > 0 ? uint32_t(uint64_t(w) * h * 4) : 0);
}

int GR_Texture_CreateFromChunk(const uint8_t* data, uint32_t size, uint32_t, bool) {
  int id = GR_Texture_AllocSlot();
  TextureEntry* e = Texture_State().entries[id].get();
  e->inUse = true;
  if (data == nullptr || size == 0) return id;
  // The decoder may rewrite its input (raw pages swap their bytes); the game-data image stays
  // untouched.
  std::vector<uint8_t> copy(data, data + size);
  ImageDescription d;
  e->texture = GR_PlatformTexture_CreateFromMemory(copy.data(), size, &d, kFormatARGB);
  // Here the caller gives no size, so it comes from the decoder's description.
  e->width = Side(d.width);
  e->height = Side(d.height);
  SetReciprocals(e, e->texture);
  return id;
}

int GR_Texture_Count() { return int(Texture_State().entries.size()); }

// A null or invalid bitmap gives -1 and takes no slot.
int GR_Texture_CreateFromBitmap(const CBitmap32* b) {
  if (!b || !b->IsValid()) return -1;
  return GR_Texture_CreateFromPixels(b->GetWidth(), b->GetHeight(), b->GetData(), uint32_t(b->GetByteSize()));
}

// Also true for a slot whose texture could not be made; only the in-use flag counts.
bool GR_Texture_Exists(int id) { return Entry(id) != nullptr; }

// The record stays in the table, so the ids of later slots do not shift and this id can be given
// out again.
void GR_Texture_Free(int id) {
  auto& e = Texture_State().entries;
  if (id < 0 || size_t(id) >= e.size() || !e[id]) return;
  GR_PlatformTexture_Free(e[id]->texture);
  e[id]->texture = nullptr;
  e[id]->inUse = false;
}

float GR_Texture_GetWidth(int id) {
  const TextureEntry* e = Entry(id);
  return e ? float(e->width) * e->reciprocalWidth : 1.0f;
}

float GR_Texture_GetHeight(int id) {
  const TextureEntry* e = Entry(id);
  return e ? float(e->height) * e->reciprocalHeight : 1.0f;
}

PlatformTexture* GR_Texture_GetPlatform(int id) {
  const TextureEntry* e = Entry(id);
  return e ? e->texture : nullptr;
}

void GR_Texture_Flush() {
  // The link is read after the hook has run, so the hook must leave the texture alive and linked.
  for (PlatformTexture* t = g_PlatformTextures; t; t = t->next) GR_PlatformTexture_FlushHook(t);
  GR_Surface_RetireAll();
}

void GR_Texture_ResetTable() {
  Texture_State().entries.clear();
}

void GR_Texture_FreeAll() {
  // The platform textures go first, because the reset drops the table's pointers to them.
  // Afterwards ids start from 0 again.
  for (const auto& e : Texture_State().entries)
    if (e && e->inUse) GR_PlatformTexture_Free(e->texture);
  GR_Texture_ResetTable();
}

uint32_t GR_MakeVertexColour(uint32_t colour, float alpha) {
  // Clamped as a float first: script alphas may be huge or not a number.
  float scaled = alpha * 255.0f;
  // Not-a-number fails both comparisons and gives 0. The fraction is cut off, so alpha 0.5 becomes
  // 127.
  int a = scaled >= 256.0f ? 255 : scaled > 0.0f ? int(scaled) : 0;
  // Red and blue change places: 0x112233 with alpha 1 becomes 0xFF332211.
  return uint32_t(a) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Drawn in white with the table's shared draw alpha, where the other draws take both as arguments.
// The triangle list repeats two corners to make six vertices.
bool GR_Texture_Draw(int id, float x, float y) {
  const TextureEntry* e = Entry(id);
  if (!e || !e->texture) return false;
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(PT_TRIANGLELIST, e->texture, sizeof(VertexPosColourTex), 6));
  if (!v) return false;
  uint32_t c = GR_MakeVertexColour(0xFFFFFF, Texture_State().drawAlpha);
  float z = g_Matrices.depth2D, x1 = x + e->width, y1 = y + e->height;
  float u1 = e->width * e->reciprocalWidth, v1 = e->height * e->reciprocalHeight;
  v[0] = {x, y, z, c, 0, 0};
  v[1] = {x1, y, z, c, u1, 0};
  v[2] = {x1, y1, z, c, u1, v1};
  v[3] = {x1, y1, z, c, u1, v1};
  v[4] = {x, y1, z, c, 0, v1};
  v[5] = {x, y, z, c, 0, 0};
  return true;
}

bool GR_Texture_DrawExt(int id, float xorig, float yorig, float x, float y, float xs, float ys, float a,
                        uint32_t colour, float alpha) {
  TextureEntry* e = Entry(id);
  if (!e || !e->texture) return false;
  // An entry with a texture but no size is treated as 8 x 8. The change is stored, so later size
  // queries and draws see it too.
  if (e->width == 0 || e->height == 0) {
    e->width = e->height = 8;
    e->reciprocalWidth = e->reciprocalHeight = 1.0f / 8;
  }
  Corner p[4];
  // The origin is the local zero point and the pivot, so offsets are scaled before the turn: width
  // 32, xorig 16 and scale 2 give edges at -32 and 32.
  RectCorners(p, -xorig * xs, -yorig * ys, (e->width - xorig) * xs, (e->height - yorig) * ys, x, y, a, 0.001f);
  uint32_t c = GR_MakeVertexColour(colour, alpha);
  return EmitFan(e, p, 0, 0, e->width * e->reciprocalWidth, e->height * e->reciprocalHeight, {c, c, c, c});
}

bool GR_Texture_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xs, float ys, float a,
                         uint32_t colour, float alpha) {
  const TextureEntry* e = Entry(id);
  if (!e || !e->texture) return false;
  Corner p[4];
  // The part's top-left is both the position and the pivot. The part is not clipped to the image.
  RectCorners(p, 0, 0, w * xs, h * ys, x, y, a, 0.001f);
  uint32_t c = GR_MakeVertexColour(colour, alpha);
  return EmitFan(e, p, left * e->reciprocalWidth, top * e->reciprocalHeight, (left + w) * e->reciprocalWidth,
                 (top + h) * e->reciprocalHeight, {c, c, c, c});
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                            float a, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const TextureEntry* e = Entry(id);
  if (!e || !e->texture) return false;
  float W = w * xs, H = h * ys;
  Corner p[4];
  // This cut-off is ten times that of the other draws; a smaller angle is dropped altogether.
  if (std::fabs(a) < 0.01f) RectCorners(p, 0, 0, W, H, x, y, 0, 1);
  else {
    float c = std::cos(a), s = std::sin(a);
    p[0] = Place(-0.5f, -0.5f, x, y, c, s);
    p[1] = Place(W, -0.5f, x, y, c, s);
    p[2] = Place(W, H, x, y, c, s);
    p[3] = Place(-0.5f, H, x, y, c, s);
  }
  return EmitFan(e, p, left * e->reciprocalWidth, top * e->reciprocalHeight, (left + w) * e->reciprocalWidth,
                 (top + h) * e->reciprocalHeight,
                 {GR_MakeVertexColour(c1, alpha), GR_MakeVertexColour(c2, alpha), GR_MakeVertexColour(c3, alpha),
                  GR_MakeVertexColour(c4, alpha)});
}

namespace {

// First tile position and the number of tiles along one axis. The first position is computed,
// not stepped to, so far coordinates cost nothing and cannot stall on float precision.
void TileRun(double pos, double step, bool tiled, double areaStart, double areaSize, double* first, int64_t* count) {
  // Positions snap to whole pixels before any tiling is worked out.
  double start = std::nearbyint(pos);
  if (!tiled) {
    *first = start;
    *count = 1;
    return;
  }
  // Brings the start into the range above -step up to 0, then skips the whole tiles that end
  // before the area. With pos 70, step 32 and an area from 100, fmod gives 6, then -26, and three
  // steps lead to 70, whose tile reaches 102.
  start = std::fmod(start, step);
  if (start > 0) start -= step;
  if (areaStart > start + step) start += std::ceil((areaStart - start - step) / step) * step;
  *first = start;
  double end = areaStart + areaSize;
  // Rounded up so that the last tile reaches the end: from 70 to 200 in steps of 32 takes 5 tiles.
  // An end before the start, or not-a-number, gives none.
  double n = std::ceil((end - start) / step);
  *count = n > 0 && n < 1e9 ? int64_t(n) : 0;
}

}  // namespace

bool GR_Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xs, float ys, bool htiled,
                          bool vtiled, float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
  const TextureEntry* e = Entry(id);
  if (!e || !e->texture) return false;
  float stepX = e->width * xs, stepY = e->height * ys;
  // Steps of a pixel or more that fit an int, from finite places; anything else draws nothing.
  if (!(stepX >= 1 && stepX < 1e9f && stepY >= 1 && stepY < 1e9f) || !std::isfinite(x) || !std::isfinite(y))
    return true;
  // Tiles step by whole pixels while each quad keeps its full scaled size, so a width of 32.7
  // steps by 32 and neighbours overlap rather than leave a gap.
  int A = int(stepX), B = int(stepY);
  float scaled = alpha * 255.0f;
  // Rounded here, where GR_MakeVertexColour cuts off: alpha 0.5 gives 128, not 127. Only the
  // colour channels are taken from that function.
  int a = scaled >= 255.0f ? 255 : scaled > 0.0f ? int(std::lround(scaled)) : 0;
  uint32_t c = uint32_t(a) << 24 | (GR_MakeVertexColour(colour, 1.0f) & 0xFFFFFF);
  double x0, y0;
  int64_t columns, rows;
  TileRun(x, A, htiled, areaX, areaW, &x0, &columns);
  TileRun(y, B, vtiled, areaY, areaH, &y0, &rows);
  // A bound no real view reaches; it keeps a hostile scale from queueing billions of quads.
  if (columns * rows > (1 << 22)) return false;
  float u1 = e->width * e->reciprocalWidth, v1 = e->height * e->reciprocalHeight;
  for (int64_t i = 0; i < columns; ++i)
    for (int64_t j = 0; j < rows; ++j) {
      Corner p[4];
      RectCorners(p, -xorig * xs, -yorig * ys, (e->width - xorig) * xs, (e->height - yorig) * ys,
                  float(x0 + double(i) * A), float(y0 + double(j) * B), 0, 1);
      // A failure part-way returns false although earlier tiles have already been written to the
      // batch.
      if (!EmitFan(e, p, 0, 0, u1, v1, {c, c, c, c})) return false;
    }
  return true;
}
