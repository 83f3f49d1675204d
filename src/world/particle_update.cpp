// One step of a particle system: ageing and spawning, motion, deflectors, changers, destroyers,
// appearance and stream emitters, in that order.
#include <cmath>
#include <cstring>

#include "core/random.h"
#include "gfx/draw_primitives.h"
#include "world/particle_internal.h"
#include "world/particles.h"

namespace {

// Advances particle systems by one step, working in place on the particle array. Particles that
// end are first marked not alive and then removed by Compact, which keeps the rest oldest first.
// Type settings are read afresh from the type table at each step, while the particle holds its own
// age, motion and look. ParticleSystem_Update runs the passes and marks the state as updating,
// which makes the creation code enforce its cap on spawned particles.
constexpr double kPi = 3.1415927410125732;
// Built on pi rounded to float precision; a more exact value would slightly alter every path.
constexpr double kDegToRad = kPi / 180.0;

const ParticleType kNoType = [] {
  ParticleType t;
  return t;
}();

// A destroyed type's slot still holds its cleared record; a type outside the table reads as
// the defaults.
const ParticleType& TypeOf(const Particle& p, const std::vector<ParticleType>& types = Particle_State().types) {
  if (p.type >= 0 && static_cast<size_t>(p.type) < types.size()) return types[p.type];
  return kNoType;
}

// n > 0 makes n, n < 0 one with chance 1 in -n.
void Spawn(int32_t ps, float x, float y, int32_t type, int32_t n) {
  if (n > 0) {
    ParticleSystem_CreateParticles(ps, x, y, type, n);
  } else if (n < 0) {
    // Scaling the draw by -n and cutting the fraction gives 0 once in -n times. Negating as a
    // double avoids overflow for the smallest int32_t.
    if (static_cast<int64_t>(Random_Real(1) * -static_cast<double>(n)) == 0)
      ParticleSystem_CreateParticles(ps, x, y, type, 1);
  }
}

// Moves survivors forward in order: A, dead, C becomes A, C. Nothing is copied when none have
// died.
void Compact(std::vector<Particle>& ps) {
  size_t live = 0;
  while (live < ps.size() && ps[live].alive) ++live;
  for (size_t i = live; i < ps.size(); ++i)
    if (ps[i].alive) ps[live++] = ps[i];
  ps.resize(live);
}

void Age(int32_t ps) {
  // Spawning appends and may move the array: the system is looked up again after a spawn.
  std::vector<Particle>* list = &ParticleSystem_Get(ps)->particles;
  const std::vector<ParticleType>& types = Particle_State().types;
  // The size is read again on each pass, so particles spawned here are aged in this same step. A
  // type that spawns itself is stopped by the creation cap.
  for (size_t i = 0; i < list->size(); ++i) {
    Particle& p = (*list)[i];
    if (!p.alive) continue;  // killed by a changer: it must not spawn its death particles again
    ++p.age;
    const ParticleType& t = TypeOf(p, types);
    // Age rises before the test, so a life of 3 ends in the third update. A dying particle makes
    // its death spawn and no step spawn.
    const bool dies = p.age >= p.life;
    if (dies) p.alive = false;
    const int32_t n = dies ? t.deathNumber : t.stepNumber;
    if (n == 0) continue;
    Spawn(ps, p.x, p.y, dies ? t.deathType : t.stepType, n);
    list = &ParticleSystem_Get(ps)->particles;
  }
  Compact(*list);
}

// The direction kept for a zero vector is the previous one.
void DirectionFromVector(Particle& p, double vx, double vy) {
  // With y growing downwards, the angle from atan2 is flipped: (1, -1) gives -45 and becomes 45,
  // while (1, 1) gives 45 and becomes 315.
  if (vx != 0) {
    double c = std::atan2(vy, vx) / kDegToRad;
    p.direction = static_cast<float>(c <= 0 ? -c : 360 - c);
  } else if (vy > 0) {
    p.direction = 270;
  } else if (vy < 0) {
    p.direction = 90;
  }
  // Wraps into one turn, which also covers the direction kept for a zero vector.
  p.direction -= 360.0f * std::floor(p.direction / 360.0f);
  p.speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
}

// Turns a phase from 0 to 4 into a wave from -1 up to 1 and back: 0 gives -1, 2 gives 1, 3 gives
// 0.
float Triangle(float p) { return (p > 2 ? 4 - p : p) - 1; }

// The sine and cosine of an angle in degrees, with one argument reduction for both; the values
// are those sin and cos give.
void SinCosDegrees(double degrees, double* s, double* c) { sincos(degrees * kDegToRad, s, c); }

void Move(ParticleSystem& sys) {
  const bool anyAttractor = !sys.attractors.empty();
  const std::vector<ParticleType>& types = Particle_State().types;
  const ParticleType* gravityOf = nullptr;  // the type whose gravity vector gx, gy hold
  double gx = 0, gy = 0;
  for (Particle& p : sys.particles) {
    const ParticleType& t = TypeOf(p, types);
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t.speedIncrement;
    if (p.speed < 0) p.speed = 0;
    p.direction += t.directionIncrement;
    p.orientation += t.orientationIncrement;
    double dx = 0, dy = 0;
    // Without gravity or attractors the direction and speed skip the round trip through a vector,
    // which would cost time and add rounding.
    if (t.gravity != 0 || anyAttractor) {
      double s, c;
      SinCosDegrees(p.direction, &s, &c);
      double vx = p.speed * c;
      double vy = -p.speed * s;
      if (t.gravity != 0) {
        // Neighbouring particles often share a type, so the gravity vector is worked out again
        // only when the type changes.
        if (gravityOf != &t) {
          gravityOf = &t;
          double s, c;
          SinCosDegrees(t.gravityDirection, &s, &c);
          gx = t.gravity * c;
          gy = -t.gravity * s;
        }
        vx += gx;
        vy += gy;
      }
      for (const ParticleAttractor& a : sys.attractors) {
        if (!a.created) continue;
        double ax = a.x - p.xprevious, ay = a.y - p.yprevious;
        double dist = std::sqrt(ax * ax + ay * ay);
        // Also keeps the divisions below from dividing by zero.
        if (dist > a.distance || dist == 0 || a.force == 0 || a.distance == 0) continue;
        double px = a.force * ax / dist, py = a.force * ay / dist;
        // With distance 10 and the particle 5 away, k is 0.5: kind 1 halves the pull and kind 2
        // quarters it.
        double k = (a.distance - dist) / a.distance;
        if (a.kind == 1) px *= k, py *= k;
        if (a.kind == 2) px *= k * k, py *= k * k;
        // Velocity is stored back in the particle and carries on; dx and dy move it in this step
        // only.
        if (a.additive) {
          vx += px, vy += py;
        } else {
          dx += px, dy += py;
        }
      }
      DirectionFromVector(p, vx, vy);
    }
    // The wiggles repeat every 24 and 20 steps, shifted by the seed. They bend this step's heading
    // and speed without being stored in the particle.
    float w24 = Triangle(static_cast<float>((p.age + p.seed * 3) % 24) / 6);
    float w20 = Triangle(static_cast<float>((p.age + p.seed * 4) % 20) / 5);
    double ms = p.speed + t.speedWiggle * w20;
    const float heading = p.direction + t.directionWiggle * w24;
    uint32_t bits;
    std::memcpy(&bits, &heading, sizeof bits);
    // Comparing bits lets the starting NaN pattern count as different, so the first step always
    // computes the sine and cosine.
    if (bits != p.stepHeadingBits) {
      SinCosDegrees(heading, &p.stepSin, &p.stepCos);
      p.stepHeadingBits = bits;
    }
    p.x = static_cast<float>(p.x + p.stepCos * ms + dx);
    p.y = static_cast<float>(p.y - p.stepSin * ms + dy);
  }
}

template <typename Region>
bool ValidRegion(const Region& r) {
  // The strict comparison rules out zero width or height, which InShape divides by, so this test
  // must come before it.
  return r.created && r.xmin < r.xmax && r.ymin < r.ymax;
}
template <typename Region>
bool Inside(const Region& r, const Particle& p) {
  return p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}
// The particle against the region's shape (0 and 3 need nothing more than the box).
template <typename Region>
bool InShape(const Region& r, const Particle& p) {
  // Scales the position to -1..1 across the region: for 100 to 200, x = 175 gives 0.5.
  double nx = (p.x - (double(r.xmin) + r.xmax) / 2) * 2 / (double(r.xmax) - r.xmin);
  double ny = (p.y - (double(r.ymin) + r.ymax) / 2) * 2 / (double(r.ymax) - r.ymin);
  if (r.shape == 1) return nx * nx + ny * ny <= 1;
  if (r.shape == 2) return std::fabs(nx) + std::fabs(ny) <= 1;
  return true;
}

void Deflect(ParticleSystem& sys) {
  for (const ParticleDeflector& d : sys.deflectors) {
    if (!ValidRegion(d)) continue;
    for (Particle& p : sys.particles) {
      if (!Inside(d, p)) continue;
      if (d.kind == 1) {
        // Mirrors left and right: 30 degrees becomes 150. The position is reflected about the
        // previous one, so moving from 10 to 14 ends at 6.
        p.direction = 180 - p.direction;
        if (p.direction < 0) p.direction += 360;
        p.x = 2 * p.xprevious - p.x;
      } else {
        p.direction = 360 - p.direction;
        p.y = 2 * p.yprevious - p.y;
      }
      p.speed -= d.friction;
      if (p.speed < 0) p.speed = 0;
    }
  }
}

void Change(int32_t ps) {
  // Copies of the changers: making particles draws random numbers but never touches the arrays.
  const std::vector<ParticleChanger> changers = ParticleSystem_Get(ps)->changers;
  for (const ParticleChanger& c : changers) {
    if (!ValidRegion(c)) continue;
    // Changers run in index order and see each other's results, so a particle turned from type 1
    // to 2 can be changed again by a later one in the same step.
    for (Particle& p : ParticleSystem_Get(ps)->particles) {
      if (!Inside(c, p) || !InShape(c, p) || p.type != c.typeFrom) continue;
      Particle n;  // all zero when the target type is missing
      if (const ParticleType* to = ParticleType_Get(c.typeTo)) {
        n = Particle_Make(*to, c.typeTo, p.x, p.y);
      } else {
        n.alive = false, n.type = 0, n.life = 0, n.age = 0;
      }
      p.type = n.type;
      // The replacement starts at age 0 in the same place. If the target type is missing, the
      // particle is marked dead and a later Compact removes it.
      if (c.kind == 0) {
        p = n;
      } else if (c.kind == 1) {
        p.colour = n.colour, p.alpha = n.alpha, p.size = n.size;
        p.startFrame = n.startFrame, p.orientation = n.orientation;
      } else {
        p.speed = n.speed, p.direction = n.direction;
      }
    }
  }
}

void Destroy(ParticleSystem& sys) {
  for (const ParticleDestroyer& d : sys.destroyers) {
    // A region of shape 3 destroys nothing. Particles removed by this pass leave no death
    // particles, as those come from Age.
    if (!ValidRegion(d) || d.shape == 3) continue;
    for (Particle& p : sys.particles)
      if (Inside(d, p) && InShape(d, p)) p.alive = false;
  }
  Compact(sys.particles);
}

void Appearance(ParticleSystem& sys) {
  const std::vector<ParticleType>& types = Particle_State().types;
  for (Particle& p : sys.particles) {
    const ParticleType& t = TypeOf(p, types);
    p.size += t.sizeIncrement;
    if (p.size < 0) p.size = 0;
    const int32_t a = p.age, l = p.life;
    if (a > 0 && l > 0) {
      const uint32_t c1 = uint32_t(t.colour[0]), c2 = uint32_t(t.colour[1]), c3 = uint32_t(t.colour[2]);
      if (t.colourMode == 1) {
        float f = static_cast<float>(a) / l;
        p.colour = int32_t(GR_MergeColour(c1, c2, f < 1 ? f : 1));
      } else if (t.colourMode == 2) {
        // f runs from 0 to 2 over the life, one unit per colour pair: at age 75 of 100 it is 1.5,
        // halfway from the second colour to the third.
        float f = 2.0f * a / l;
        if (f > 2)
          p.colour = int32_t(GR_MergeColour(c2, c3, 1));
        else if (f >= 1)
          p.colour = int32_t(GR_MergeColour(c2, c3, f - 1));
        else
          p.colour = int32_t(GR_MergeColour(c1, c2, f));
      }
    } else {
      // Age has already raised the age of survivors, so age 0 here means a changer has just
      // replaced the particle. Random colour modes draw again.
      p.colour = Particle_InitialColour(t);
    }
    if (l > 0) {
      float f = 2.0f * a / l;
      // Same two halves as the colours: alphas 1, 1, 0 at three quarters of the life give 0.5.
      p.alpha = f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (2 - f) * t.alpha2 + (f - 1) * t.alpha3;
    } else {
      p.alpha = t.alpha2;
    }
  }
}

void Streams(int32_t ps) {
  // Streams come last, so new particles keep their starting look and position until the next step.
  const std::vector<ParticleEmitter> emitters = ParticleSystem_Get(ps)->emitters;
  for (size_t e = 0; e < emitters.size(); ++e) {
    if (emitters[e].created && emitters[e].number != 0)
      ParticleEmitter_Burst(ps, static_cast<int32_t>(e), emitters[e].type, emitters[e].number);
  }
}

}  // namespace

void ParticleSystem_Update(int32_t ps) {
  if (!ParticleSystem_Exists(ps)) return;
  ParticleState& st = Particle_State();
  // Only the call that began the update resets the counter and clears the flag, so a nested call
  // shares its cap.
  const bool outer = !st.updating;
  if (outer) {
    st.updating = true;
    st.createdThisUpdate = 0;
  }
  Age(ps);
  Move(*ParticleSystem_Get(ps));
  if (!ParticleSystem_Get(ps)->deflectors.empty()) Deflect(*ParticleSystem_Get(ps));
  if (!ParticleSystem_Get(ps)->changers.empty()) Change(ps);
  if (!ParticleSystem_Get(ps)->destroyers.empty()) Destroy(*ParticleSystem_Get(ps));
  Appearance(*ParticleSystem_Get(ps));
  Streams(ps);
  if (outer) st.updating = false;
}

void ParticleSystem_UpdateAll() {
  // Each system is a separate outer update and so gets the full creation cap. The table is indexed
  // anew on every pass.
  for (size_t i = 0; i < Particle_State().systems.size(); ++i) {
    const ParticleSystem& s = Particle_State().systems[i];
    if (s.created && s.automaticUpdate) ParticleSystem_Update(static_cast<int32_t>(i));
  }
}
