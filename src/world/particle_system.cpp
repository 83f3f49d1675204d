// The type and system tables, every setter, particle creation and emitter bursts.
#include <cmath>

#include "core/console.h"
#include "core/random.h"
#include "gfx/draw_primitives.h"
#include "gfx/platform_texture.h"
#include "world/particle_internal.h"
#include "world/particles.h"
#include "world/world_state.h"

// Keeps the tables of particle types and systems in the world state, fills in their records and
// makes particles. Callers name a record by slot index, and the setters go through Slot, so a free
// or out-of-range index changes nothing. New particles travel from ParticleSystem_CreateParticles
// or ParticleEmitter_Burst through AppendParticles to Particle_Make, which draws their values from
// the type's ranges. A pointer from a lookup goes stale once its table grows or is freed.
ParticleState& Particle_State() { return World_State().particles; }

namespace {

ParticleState& S() { return Particle_State(); }

// Null for a negative, too large or unused index. The sign test comes first because a negative
// index cast to size_t would turn into a huge one.
template <typename T>
T* Slot(std::vector<T>& table, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= table.size() || !table[i].created) return nullptr;
  return &table[i];
}

// The lowest free slot, else a new one at the end; the record is fresh either way.
template <typename T>
int32_t TakeSlot(std::vector<T>& table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i].created) {
      // Destroying a part only drops its flag, so the old values are wiped here, on reuse.
      table[i] = T();
      table[i].created = true;
      return static_cast<int32_t>(i);
    }
  }
  // Growing the table may move its records, so no pointer into it may be kept across a create.
  table.emplace_back();
  table.back().created = true;
  return static_cast<int32_t>(table.size() - 1);
}

}  // namespace

// ---- random ----

float Particle_RandomInRange(float min, float max, int32_t distribution) {
  float d = max - min;
  // An empty, reversed or NaN range gives min without a draw, so widening a range from zero also
  // shifts the random sequence for everything after it.
  if (!(d > 0)) return min;
  constexpr float kSixth = 0.16666667f;
  if (distribution == 1 || distribution == 2) {
    float u;
    for (;;) {
      // Rejection sampling: u is spread evenly over -3 to 3 and kept with probability exp(-u*u/2),
      // near 1 at the centre and about 0.011 at the ends. The number of draws therefore varies
      // from call to call.
      u = static_cast<float>((Random_Real(1) - 0.5) * 6);
      float f = std::exp(-u * u * 0.5f);
      if (f > Random_Real(1)) break;
    }
    // Maps -3..3 onto the range, with the peak in the middle: u = 0 gives min + d / 2.
    if (distribution == 1) return min + (u + 3) * kSixth * d;
    // Moving the negative half up by 6 splits the bell, so results crowd at both ends: u = 0.6
    // lands at 0.1 of the range and u = -0.6 at 0.9.
    if (u < 0) u += 6;
    return min + u * kSixth * d;
  }
  return min + static_cast<float>(Random_Real(1)) * d;
}

// The 64-bit parameter lets a caller negate the smallest int32_t without overflow.
int32_t Particle_RandomBelow(int64_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(static_cast<uint64_t>(Random_Next32()) % static_cast<uint64_t>(n));
}

int32_t Particle_InitialColour(const ParticleType& t) {
  switch (t.colourMode) {
    case 3:
    case 4: {
      // Modes 3 and 4 read the colour words as three min/max pairs. Separate statements fix the
      // order of the draws, which function arguments would leave open.
      int32_t a = static_cast<int32_t>(Particle_RandomInRange(float(t.colour[0]), float(t.colour[1]), 0));
      int32_t b = static_cast<int32_t>(Particle_RandomInRange(float(t.colour[2]), float(t.colour[3]), 0));
      int32_t c = static_cast<int32_t>(Particle_RandomInRange(float(t.colour[4]), float(t.colour[5]), 0));
      if (t.colourMode == 3) return static_cast<int32_t>(GR_MakeColourRGB(a, b, c));
      return static_cast<int32_t>(GR_HSVToColour(uint8_t(a), uint8_t(b), uint8_t(c)));
    }
    case 5:
      // One draw picks a point between the two colours, and the particle keeps that mix.
      return static_cast<int32_t>(
          GR_MergeColour(uint32_t(t.colour[0]), uint32_t(t.colour[1]), static_cast<float>(Random_Real(1))));
    // Modes 0, 1 and 2 start from the first colour; for 1 and 2 the update then blends onwards
    // with age.
    default:
      return t.colour[0];
  }
}

Particle Particle_Make(const ParticleType& t, int32_t type, float x, float y) {
  Particle p;
  p.alive = true;
  p.type = type;
  p.x = p.xprevious = x;
  p.y = p.yprevious = y;
  // The order of the draws from here down decides what a seeded game produces, so a new random
  // field belongs after the existing ones.
  p.speed = Particle_RandomInRange(t.speedMin, t.speedMax, 0);
  p.direction = Particle_RandomInRange(t.directionMin, t.directionMax, 0);
  p.orientation = Particle_RandomInRange(t.orientationMin, t.orientationMax, 0);
  // The fraction is cut off, so a range of 10 to 12 yields 10 or 11 with about equal chance.
  p.life = static_cast<int32_t>(Particle_RandomInRange(float(t.lifeMin), float(t.lifeMax), 0));
  p.age = 0;
  p.colour = Particle_InitialColour(t);
  p.alpha = t.alpha1;
  p.size = Particle_RandomInRange(t.sizeMin, t.sizeMax, 0);
  // Without randomFrame no number is drawn, so this flag also changes the sequence.
  p.startFrame = t.randomFrame ? Particle_RandomBelow(10000) : 0;
  // Sets the phase of the speed and direction wiggle, so particles born together don't sway in
  // step. The bound keeps the multiples taken in Move far inside int32_t.
  p.seed = Particle_RandomBelow(100000);
  return p;
}

// Appends up to count particles; false when the per-update cap stopped it.
static void AppendParticles(int32_t ps, float x, float y, int32_t type, int64_t count, bool withColour,
                            int32_t colour) {
  // The pointers to the system and type stay good through the loop, since it grows only the
  // system's own particle array. References to single particles do not, so a caller holding one
  // must fetch it again.
  ParticleSystem* sys = ParticleSystem_Get(ps);
  if (!sys) {
    Core_GeneralLog()->Output("part_particles_create :: particle system does not exist!\n");
    return;
  }
  const ParticleType* t = ParticleType_Get(type);
  if (!t) {
    Core_GeneralLog()->Output("part_particles_create :: particle type does not exist!\n");
    return;
  }
  ParticleState& st = S();
  for (int64_t i = 0; i < count; ++i) {
    // The cap counts only during an update and is shared by every spawn in it. Once it is reached
    // the rest of the request is dropped; outside an update there is no limit.
    if (st.updating) {
      if (st.createdThisUpdate >= kParticleCreateCapPerUpdate) return;
      ++st.createdThisUpdate;
    }
    Particle p = Particle_Make(*t, type, x, y);
    // Overriding afterwards leaves the type's own colour draws in place, so both creation calls
    // use up the same random numbers.
    if (withColour) p.colour = colour;
    sys->particles.push_back(p);
  }
}

void ParticleSystem_CreateParticles(int32_t ps, float x, float y, int32_t type, int32_t count) {
  AppendParticles(ps, x, y, type, count, false, 0);
}
void ParticleSystem_CreateParticlesColour(int32_t ps, float x, float y, int32_t type, int32_t colour,
                                          int32_t count) {
  AppendParticles(ps, x, y, type, count, true, colour);
}

// ---- module life ----

void Particle_Init() {
  // Resets the tables but leaves the shape textures loaded, unlike Particle_FreeAll.
  ParticleType_FreeAll();
  ParticleSystem_DestroyAll();
  // The effects' systems and types went with the tables.
  S().effectBelow = S().effectAbove = -1;
  S().effectTypesCreated = false;
}

void Particle_FreeAll() {
  ParticleType_FreeAll();
  ParticleSystem_DestroyAll();
  ParticleState& st = S();
  // Iterating by reference lets the array entry itself become null, so a second call frees nothing
  // twice.
  for (PlatformTexture*& t : st.shapeTextures) {
    if (t) GR_PlatformTexture_Free(t);
    t = nullptr;
  }
  st.effectBelow = st.effectAbove = -1;
  st.effectTypesCreated = false;
}

// ---- types ----

ParticleType* ParticleType_Get(int32_t t) { return Slot(S().types, t); }

int32_t ParticleType_Create() {
  std::vector<ParticleType>& table = S().types;
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i].created) {
      // A reused slot keeps what clearing keeps (the additive flag, colour words 4..6).
      table[i].created = true;
      // The flag has to be set before this call, because ParticleType_Clear finds its record
      // through ParticleType_Get, which rejects unused slots.
      ParticleType_Clear(static_cast<int32_t>(i));
      return static_cast<int32_t>(i);
    }
  }
  table.emplace_back();
  table.back().created = true;
  return static_cast<int32_t>(table.size() - 1);
}

void ParticleType_Destroy(int32_t t) {
  if (ParticleType* p = ParticleType_Get(t)) {
    // Clearing must come before the flag drops, or it would find no record. Live particles of this
    // type go on reading the slot, and from now on see mostly default values.
    ParticleType_Clear(t);
    p->created = false;
  }
}

bool ParticleType_Exists(int32_t t) { return ParticleType_Get(t) != nullptr; }

void ParticleType_Clear(int32_t t) {
  ParticleType* p = ParticleType_Get(t);
  if (!p) return;
  ParticleType fresh;
  fresh.created = true;
  // The additive flag and the last three colour words outlive a clear; everything else returns to
  // the defaults.
  fresh.additive = p->additive;
  for (int i = 3; i < 6; ++i) fresh.colour[i] = p->colour[i];
  *p = fresh;
}

// Declares p and leaves the calling setter when the index is bad, so it fits void functions only.
// The semicolon after the use completes the return.
#define WITH_TYPE(t) \
  ParticleType* p = ParticleType_Get(t); \
  if (!p) return

void ParticleType_Shape(int32_t t, int32_t shape) {
  WITH_TYPE(t);
  p->shape = shape;
  // Choosing a shape drops the sprite, while ParticleType_Sprite leaves the shape number as it
  // was.
  p->sprite = -1;
}
void ParticleType_Sprite(int32_t t, int32_t sprite, bool animate, bool stretch, bool random) {
  WITH_TYPE(t);
  p->sprite = sprite;
  p->animate = animate;
  p->stretch = stretch;
  p->randomFrame = random;
}
// Min and max matter only at birth. The increment is read from the type at every step, so changing
// it affects living particles too.
void ParticleType_Size(int32_t t, float min, float max, float increment, float wiggle) {
  WITH_TYPE(t);
  p->sizeMin = min, p->sizeMax = max, p->sizeIncrement = increment, p->sizeWiggle = wiggle;
}
void ParticleType_Scale(int32_t t, float xscale, float yscale) {
  WITH_TYPE(t);
  p->xscale = xscale, p->yscale = yscale;
}
// Counted in updates. With max at or below min, each particle gets min.
void ParticleType_Life(int32_t t, int32_t min, int32_t max) {
  WITH_TYPE(t);
  p->lifeMin = min, p->lifeMax = max;
}
// A positive number spawns that many at every step the particle survives; a negative one spawns a
// single particle with chance 1 in -number; 0 turns it off.
void ParticleType_Step(int32_t t, int32_t number, int32_t type) {
  WITH_TYPE(t);
  p->stepNumber = number, p->stepType = type;
}
// Same number rule as ParticleType_Step, applied once when the life runs out: -4 leaves one
// particle after about a quarter of the deaths.
void ParticleType_Death(int32_t t, int32_t number, int32_t type) {
  WITH_TYPE(t);
  p->deathNumber = number, p->deathType = type;
}
void ParticleType_Speed(int32_t t, float min, float max, float increment, float wiggle) {
  WITH_TYPE(t);
  p->speedMin = min, p->speedMax = max, p->speedIncrement = increment, p->speedWiggle = wiggle;
}
// Degrees: 0 points towards larger x and 90 towards smaller y, as Move subtracts the sine from y.
void ParticleType_Direction(int32_t t, float min, float max, float increment, float wiggle) {
  WITH_TYPE(t);
  p->directionMin = min, p->directionMax = max, p->directionIncrement = increment, p->directionWiggle = wiggle;
}
void ParticleType_Orientation(int32_t t, float min, float max, float increment, float wiggle, bool relative) {
  WITH_TYPE(t);
  p->orientationMin = min, p->orientationMax = max, p->orientationIncrement = increment;
  p->orientationWiggle = wiggle, p->orientationRelative = relative;
}
// Added to the velocity at every step. The default direction of 270 pulls towards larger y.
void ParticleType_Gravity(int32_t t, float amount, float direction) {
  WITH_TYPE(t);
  p->gravity = amount, p->gravityDirection = direction;
}
void ParticleType_Color1(int32_t t, int32_t c) {
  WITH_TYPE(t);
  p->colourMode = 0, p->colour[0] = c;
}
// Mode 1 blends from c1 to c2 over the life.
void ParticleType_Color2(int32_t t, int32_t c1, int32_t c2) {
  WITH_TYPE(t);
  p->colourMode = 1, p->colour[0] = c1, p->colour[1] = c2;
}
// Mode 2 passes through c2 at half the life.
void ParticleType_Color3(int32_t t, int32_t c1, int32_t c2, int32_t c3) {
  WITH_TYPE(t);
  p->colourMode = 2, p->colour[0] = c1, p->colour[1] = c2, p->colour[2] = c3;
}
void ParticleType_ColorMix(int32_t t, int32_t c1, int32_t c2) {
  WITH_TYPE(t);
  p->colourMode = 5, p->colour[0] = c1, p->colour[1] = c2;
}
// The array reference lets callers pass a braced list, and more than six values will not compile.
static void SixWords(ParticleType* p, int32_t mode, const int32_t (&w)[6]) {
  p->colourMode = mode;
  for (int i = 0; i < 6; ++i) p->colour[i] = w[i];
}
void ParticleType_ColorRgb(int32_t t, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                           int32_t bmax) {
  WITH_TYPE(t);
  SixWords(p, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void ParticleType_ColorHsv(int32_t t, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                           int32_t vmax) {
  WITH_TYPE(t);
  SixWords(p, 4, {hmin, hmax, smin, smax, vmin, vmax});
}
void ParticleType_Alpha1(int32_t t, float a) {
  WITH_TYPE(t);
  p->alpha1 = p->alpha2 = p->alpha3 = a;
}
// The middle value is the average, so the two halves of the fade form one straight line: 1 and 0
// give 0.5 at half life.
void ParticleType_Alpha2(int32_t t, float a1, float a2) {
  WITH_TYPE(t);
  p->alpha1 = a1, p->alpha2 = (a1 + a2) / 2, p->alpha3 = a2;
}
void ParticleType_Alpha3(int32_t t, float a1, float a2, float a3) {
  WITH_TYPE(t);
  p->alpha1 = a1, p->alpha2 = a2, p->alpha3 = a3;
}
void ParticleType_Blend(int32_t t, bool additive) {
  WITH_TYPE(t);
  p->additive = additive;
}
#undef WITH_TYPE

// Swapping with an empty vector releases the memory, which clear() need not do. Particles still
// alive then fall back to the default type in the update.
void ParticleType_FreeAll() { std::vector<ParticleType>().swap(S().types); }

// ---- systems ----

ParticleSystem* ParticleSystem_Get(int32_t ps) { return Slot(S().systems, ps); }

int32_t ParticleSystem_Create() { return TakeSlot(S().systems); }

void ParticleSystem_Destroy(int32_t ps) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) {
    // Clearing first frees the particles and parts at once instead of when the slot is reused.
    ParticleSystem_Clear(ps);
    s->created = false;
  }
}

bool ParticleSystem_Exists(int32_t ps) { return ParticleSystem_Get(ps) != nullptr; }

// Drops particles and parts and also resets depth, position, draw order and the automatic flags;
// the index stays valid.
void ParticleSystem_Clear(int32_t ps) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) {
    *s = ParticleSystem();
    s->created = true;
  }
}

void ParticleSystem_DrawOrder(int32_t ps, bool oldToNew) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) s->oldToNew = oldToNew;
}
void ParticleSystem_Depth(int32_t ps, float depth) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) s->depth = depth;
}
void ParticleSystem_Position(int32_t ps, float x, float y) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) s->x = x, s->y = y;
}
// When off, ParticleSystem_UpdateAll skips the system and a direct ParticleSystem_Update still
// steps it.
void ParticleSystem_AutomaticUpdate(int32_t ps, bool on) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) s->automaticUpdate = on;
}
void ParticleSystem_AutomaticDraw(int32_t ps, bool on) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) s->automaticDraw = on;
}
// Emitters and the other parts stay, so a streaming emitter refills the system at the next update.
void ParticleSystem_ClearParticles(int32_t ps) {
  if (ParticleSystem* s = ParticleSystem_Get(ps)) std::vector<Particle>().swap(s->particles);
}
int32_t ParticleSystem_ParticleCount(int32_t ps) {
  ParticleSystem* s = ParticleSystem_Get(ps);
  return s ? static_cast<int32_t>(s->particles.size()) : 0;
}
void ParticleSystem_DestroyAll() { std::vector<ParticleSystem>().swap(S().systems); }

// ---- parts: the same four operations for each kind ----

#define PART_OPERATIONS(Prefix, Record, member)                                          \
  static Record* Prefix##_Get(int32_t ps, int32_t e) {                                   \
    ParticleSystem* s = ParticleSystem_Get(ps);                                          \
    return s ? Slot(s->member, e) : nullptr;                                             \
  }                                                                                      \
  int32_t Prefix##_Create(int32_t ps) {                                                  \
    ParticleSystem* s = ParticleSystem_Get(ps);                                          \
    return s ? TakeSlot(s->member) : -1;                                                 \
  }                                                                                      \
  void Prefix##_Destroy(int32_t ps, int32_t e) {                                         \
    if (Record* r = Prefix##_Get(ps, e)) r->created = false;                             \
  }                                                                                      \
  void Prefix##_DestroyAll(int32_t ps) {                                                 \
    if (ParticleSystem* s = ParticleSystem_Get(ps)) std::vector<Record>().swap(s->member); \
  }                                                                                      \
  bool Prefix##_Exists(int32_t ps, int32_t e) { return Prefix##_Get(ps, e) != nullptr; } \
  void Prefix##_Clear(int32_t ps, int32_t e) {                                           \
    if (Record* r = Prefix##_Get(ps, e)) {                                               \
      *r = Record();                                                                     \
      r->created = true;                                                                 \
    }                                                                                    \
  }

// Each use defines a lookup private to this file and the public operations for one kind. Create
// returns -1 when the system is missing. Destroy leaves a hole in the array so that other indices
// keep their meaning, hence loops over parts must test created.
PART_OPERATIONS(ParticleEmitter, ParticleEmitter, emitters)
PART_OPERATIONS(ParticleAttractor, ParticleAttractor, attractors)
PART_OPERATIONS(ParticleDestroyer, ParticleDestroyer, destroyers)
PART_OPERATIONS(ParticleDeflector, ParticleDeflector, deflectors)
PART_OPERATIONS(ParticleChanger, ParticleChanger, changers)
#undef PART_OPERATIONS

void ParticleEmitter_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution) {
  if (ParticleEmitter* r = ParticleEmitter_Get(ps, e)) {
    r->xmin = xmin, r->xmax = xmax, r->ymin = ymin, r->ymax = ymax;
    r->shape = shape, r->distribution = distribution;
  }
}
// Takes effect in the update, which passes number on to ParticleEmitter_Burst: 0 stops the stream
// and a negative number means an occasional single particle.
void ParticleEmitter_Stream(int32_t ps, int32_t e, int32_t type, int32_t number) {
  if (ParticleEmitter* r = ParticleEmitter_Get(ps, e)) r->type = type, r->number = number;
}

void ParticleEmitter_Burst(int32_t ps, int32_t e, int32_t type, int32_t number) {
  const ParticleEmitter* found = ParticleEmitter_Get(ps, e);
  if (!found) return;
  const ParticleEmitter r = *found;  // creation may move the system's arrays
  int64_t n = number;
  if (n < 0) {
    // For number = -4 this draws 0 to 3 and goes on only at 0, so one particle appears in about a
    // quarter of the calls.
    if (Particle_RandomBelow(-n) != 0) return;
    n = 1;
  }
  for (int64_t i = 0; i < n; ++i) {
    float u, v;
    // Picks a point in the unit square and tries again until it lies inside the shape.
    for (;;) {
      u = Particle_RandomInRange(0, 1, r.distribution);
      v = Particle_RandomInRange(0, 1, r.distribution);
      // With both coordinates pushed to the ends, points would gather in the corners. Redrawing
      // one of them evenly spreads them along all four edges.
      if (r.distribution == 2 && r.shape != 3) {
        if (Random_Real(1) < 0.5)
          u = static_cast<float>(Random_Real(1));
        else
          v = static_cast<float>(Random_Real(1));
      }
      // The circle of radius 0.5 in the unit square becomes an ellipse filling the region.
      if (r.shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
      // A diamond touching the middle of each side: (0.1, 0.1) sums to 0.8 and is rejected.
      if (r.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
      // A line from (xmin, ymin) to (xmax, ymax). The draw for v has still been used up.
      if (r.shape == 3) v = u;
      break;
    }
    // Creating one at a time interleaves position draws with the particle's own, an order seeded
    // games depend on. For xmin 100, xmax 200 and u 0.25, x is 125.
    ParticleSystem_CreateParticles(ps, r.xmin + u * (r.xmax - r.xmin), r.ymin + v * (r.ymax - r.ymin), type, 1);
  }
}

void ParticleAttractor_Position(int32_t ps, int32_t e, float x, float y) {
  if (ParticleAttractor* r = ParticleAttractor_Get(ps, e)) r->x = x, r->y = y;
}
// Kind 0 pulls evenly within distance, 1 fades linearly to nothing at the edge and 2 fades with
// the square. Additive pulls change the particle's lasting velocity; others shift it for the step
// only.
void ParticleAttractor_Force(int32_t ps, int32_t e, float force, float distance, int32_t kind, bool additive) {
  if (ParticleAttractor* r = ParticleAttractor_Get(ps, e)) {
    r->force = force, r->distance = distance, r->kind = kind, r->additive = additive;
  }
}
// The update ignores a region unless min is below max on both axes; the same holds for deflectors
// and changers.
void ParticleDestroyer_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax,
                              int32_t shape) {
  if (ParticleDestroyer* r = ParticleDestroyer_Get(ps, e)) {
    r->xmin = xmin, r->xmax = xmax, r->ymin = ymin, r->ymax = ymax, r->shape = shape;
  }
}
void ParticleDeflector_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax) {
  if (ParticleDeflector* r = ParticleDeflector_Get(ps, e)) r->xmin = xmin, r->xmax = xmax, r->ymin = ymin, r->ymax = ymax;
}
// Kind 1 mirrors horizontal motion, any other value vertical motion.
void ParticleDeflector_Kind(int32_t ps, int32_t e, int32_t kind) {
  if (ParticleDeflector* r = ParticleDeflector_Get(ps, e)) r->kind = kind;
}
// Taken off the speed at every step spent inside the region, not once per bounce.
void ParticleDeflector_Friction(int32_t ps, int32_t e, float friction) {
  if (ParticleDeflector* r = ParticleDeflector_Get(ps, e)) r->friction = friction;
}
void ParticleChanger_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape) {
  if (ParticleChanger* r = ParticleChanger_Get(ps, e)) {
    r->xmin = xmin, r->xmax = xmax, r->ymin = ymin, r->ymax = ymax, r->shape = shape;
  }
}
void ParticleChanger_Types(int32_t ps, int32_t e, int32_t from, int32_t to) {
  if (ParticleChanger* r = ParticleChanger_Get(ps, e)) r->typeFrom = from, r->typeTo = to;
}
// Kind 0 replaces the whole particle, 1 its look, and any other value its speed and direction. The
// type number changes in each case.
void ParticleChanger_Kind(int32_t ps, int32_t e, int32_t kind) {
  if (ParticleChanger* r = ParticleChanger_Get(ps, e)) r->kind = kind;
}
