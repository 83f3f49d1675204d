// Drawing particle systems: shape particles as two textured triangles each, sprite particles as
// the sprite's frame; the depth queries that room drawing walks from the top down.
#include <cmath>

#include "core/texture_page_entry.h"
#include "data/sprite.h"
#include "gfx/d3d_types.h"
#include "gfx/draw_primitives.h"
#include "gfx/matrices.h"
#include "gfx/particle_shapes.h"
#include "gfx/platform_texture.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "world/particles.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// A triangle wave over p from 0 to 4: 0 gives -1, 1 gives 0, 2 gives 1 and 3 gives 0 again.
float Triangle(float p) { return (p > 2 ? 4 - p : p) - 1; }

// Clamps before the cast, since converting a negative float to unsigned is undefined. The cast
// cuts the fraction: alpha 0.5 gives 127.5 and so 127.
uint32_t VertexColour(int32_t colour, float alpha) {
  float a = alpha * 255;
  uint32_t byte = a > 255 ? 255u : (a < 0 ? 0u : static_cast<uint32_t>(a));
  return GR_ColourToARGB(static_cast<uint32_t>(colour), static_cast<uint8_t>(byte));
}

struct Corner {
  float x, y, u, v;
};

// Two triangles (tl, tr, br), (br, bl, tl) around (cx, cy): offsets rotated by a degrees unless
// |a| < 0.01.
void PutQuad(const PlatformTexture* texture, float cx, float cy, const Corner (&offsets)[4], float a,
             uint32_t argb) {
  // Six vertices of 24 bytes: three position floats, the colour and two texture coordinates.
  // Without room nothing is drawn.
  auto* v = static_cast<VertexPosColourTex*>(GR_D3D_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, 6));
  if (!v) return;
  Corner c[4];
  const bool rotate = std::fabs(a) >= 0.01f;
  float cs = 1, sn = 0;
  if (rotate) {
    const float r = a * kDegToRad;
    cs = std::cos(r);
    sn = std::sin(r);
  }
  for (int i = 0; i < 4; ++i) {
    const Corner& o = offsets[i];
    // With y running down the screen, positive angles turn counter-clockwise: at 90 degrees an
    // offset of (10, 0) lands at (cx, cy - 10).
    c[i] = rotate ? Corner{cx + cs * o.x + sn * o.y, cy - sn * o.x + cs * o.y, o.u, o.v}
                  : Corner{cx + o.x, cy + o.y, o.u, o.v};
  }
  const int order[6] = {0, 1, 2, 2, 3, 0};
  const float z = g_Matrices.depth2D;
  for (int i = 0; i < 6; ++i) {
    const Corner& k = c[order[i]];
    v[i] = {k.x, k.y, z, argb, k.u, k.v};
  }
}

void DrawShape(const PlatformTexture* texture, const Particle& p, const ParticleType& t, float sx, float sy,
               float a, float s) {
  // The centre is cut to a whole pixel, 10.7 to 10, while sprite particles keep their fraction.
  const float cx = static_cast<float>(static_cast<int32_t>(p.x + sx));
  const float cy = static_cast<float>(static_cast<int32_t>(p.y + sy));
  const float hx = 32 * t.xscale * s, hy = 32 * t.yscale * s;
  const Corner offsets[4] = {{-hx, -hy, 0, 0}, {hx, -hy, 1, 0}, {hx, hy, 1, 1}, {-hx, hy, 0, 1}};
  PutQuad(texture, cx, cy, offsets, a, VertexColour(p.colour, p.alpha));
}

void DrawSpriteFrame(const CSprite& sprite, int32_t frame, const Particle& p, float x, float y, float xs, float ys,
                     float a) {
  const TexturePageEntry* e = sprite.FrameEntry(sprite.FrameIndex(frame));
  if (!e) return;
  const TextureEntry* tex = GR_Texture_Get(e->texture);
  if (!tex || !tex->texture) return;
  // Measured from the sprite's origin, so rotation turns about it. With targetX 2, origin 16,
  // scale 2 and width 10, left is -28 and right is -8.
  const float left = (e->targetX - sprite.xOrigin) * xs, top = (e->targetY - sprite.yOrigin) * ys;
  const float right = left + e->targetWidth * xs, bottom = top + e->targetHeight * ys;
  const float u0 = e->x * tex->reciprocalWidth, v0 = e->y * tex->reciprocalHeight;
  const float u1 = (e->x + e->width) * tex->reciprocalWidth, v1 = (e->y + e->height) * tex->reciprocalHeight;
  const Corner offsets[4] = {{left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1}};
  PutQuad(tex->texture, x, y, offsets, a, VertexColour(p.colour, p.alpha));
}

// False when drawing of this system stops at the particle.
bool DrawParticle(const Particle& p, float sx, float sy) {
  // Also keeps the stretched frame's division by life away from zero.
  if (p.life <= 0) return false;
  ParticleState& st = Particle_State();
  static const ParticleType kNoType;
  const ParticleType& t =
      (p.type >= 0 && static_cast<size_t>(p.type) < st.types.size()) ? st.types[p.type] : kNoType;
  const CSprite* sprite = Sprite_Exists(t.sprite) ? Sprite_Data(t.sprite) : nullptr;
  int32_t frame = 0;
  if (sprite) {
    if (sprite->frameCount <= 0) return false;
    // Stretching spreads the frames over the lifetime: 8 frames at age 15 of 60 add 8 * 15 / 60 =
    // 2. The product is taken in 64 bits so it cannot overflow.
    if (!t.animate)
      frame = p.startFrame;
    else if (t.stretch)
      frame = p.startFrame + static_cast<int32_t>(static_cast<int64_t>(sprite->frameCount) * p.age / p.life);
    else
      frame = p.startFrame + p.age;
  } else if (t.shape < 0 || t.shape >= kParticleShapeCount) {
    return false;
  }
  float a = p.orientation;
  if (t.orientationRelative) a += p.direction;
  // The wiggle repeats every 16 steps of age, and the seed shifts its phase so particles do not
  // sway together. Age 3 with seed 1 gives 5 * 0.25 = 1.25, hence a quarter of the wiggle.
  a += t.orientationWiggle * Triangle(static_cast<float>((p.age + 2 * p.seed) % 16) * 0.25f);
  const float s = p.size + t.sizeWiggle * Triangle(static_cast<float>((p.age + p.seed) % 16) * 0.25f);
  // Switches the blend mode just when the type's differs from the last one set, so runs of like
  // particles need no state change.
  if (t.additive != st.additiveOn) {
    GR_D3D_SetBlendMode(t.additive ? 1 : 0);
    st.additiveOn = t.additive;
  }
  if (sprite)
    DrawSpriteFrame(*sprite, frame, p, p.x + sx, p.y + sy, t.xscale * s, t.yscale * s, a);
  else
    DrawShape(st.shapeTextures[t.shape], p, t, sx, sy, a, s);
  return true;
}

}  // namespace

// Can be called again: each old texture is freed before its replacement is made. The static pixel
// buffer is refilled for each shape.
void Particle_CreateShapeTextures() {
  ParticleState& st = Particle_State();
  static uint32_t pixels[kParticleShapeSize * kParticleShapeSize];
  for (int k = 0; k < kParticleShapeCount; ++k) {
    if (st.shapeTextures[k]) GR_PlatformTexture_Free(st.shapeTextures[k]);
    GR_ParticleShapeImage(k, pixels);
    ImageDescription desc;
    st.shapeTextures[k] = GR_PlatformTexture_CreateFromPixels(pixels, kParticleShapeSize, kParticleShapeSize, &desc);
  }
}

void ParticleSystem_Draw(int32_t ps) {
  const ParticleSystem* sys = ParticleSystem_Get(ps);
  if (!sys) return;
  const bool interpolation = GR_D3D_GetInterpolation();
  ParticleState& st = Particle_State();
  st.additiveOn = false;
  const size_t n = sys->particles.size();
  for (size_t k = 0; k < n; ++k) {
    // Unless oldToNew is set the walk runs backwards: three particles go 2, 1, 0. The first one
    // DrawParticle refuses ends the system's drawing.
    const Particle& p = sys->particles[sys->oldToNew ? k : n - 1 - k];
    if (!DrawParticle(p, sys->x, sys->y)) break;
  }
  GR_D3D_SetBlendMode(0);
  st.additiveOn = false;
  GR_D3D_SetInterpolation(interpolation);
}

float ParticleSystem_TopAutoDrawDepth() { return ParticleSystem_NextAutoDrawDepth(INFINITY); }

// Finds the greatest depth strictly below the given one. With systems at 10, 5, 5 and -3, starting
// from the top gives 10, 5, -3 and then kParticleNoDepth, so equal depths come up once.
float ParticleSystem_NextAutoDrawDepth(float depth) {
  float best = kParticleNoDepth;
  bool found = false;
  for (const ParticleSystem& s : Particle_State().systems) {
    if (!s.created || !s.automaticDraw || !(s.depth < depth)) continue;
    if (!found || s.depth > best) best = s.depth, found = true;
  }
  return best;
}

// Draws each matching system in index order, which is why one visit per depth is enough for
// systems that share it.
void ParticleSystem_DrawAtDepth(float depth) {
  for (size_t i = 0; i < Particle_State().systems.size(); ++i) {
    const ParticleSystem& s = Particle_State().systems[i];
    if (s.created && s.automaticDraw && std::fabs(s.depth - depth) < 0.01f)
      ParticleSystem_Draw(static_cast<int32_t>(i));
  }
}
