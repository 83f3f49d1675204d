// Twelve ready-made particle effects in three sizes, drawn by two systems (far below and far
// above everything). Each preset rewrites its types' settings on every call, then makes its
// particles. Speeds, gravities, size increments and lives are scaled by the speed factor, so an
// effect looks alike at every step rate.
#include <cmath>

#include "core/random.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// Each name is the first slot of its effect in the shared type array, and the size is added to it:
// a large ellipse uses 9 + 2 = 11. Explosions take two slots a size, while rain and snow have one
// each for all sizes. Moving a base without the ones after it makes effects overwrite each other's
// types.
enum : int {
  kExplosion = 0,  // 6 types: small, medium, large, each first and second part
  kRing = 6,
  kEllipse = 9,
  kFirework = 12,
  kSmoke = 15,
  kSmokeUp = 18,
  kStar = 21,
  kSpark = 24,
  kFlare = 27,
  kCloud = 30,
  kRain = 33,
  kSnow = 34,
  kEffectTypeCount = 35,
};

// What the effects scale by: the current room's speed and size, and the measured frame rate.
EffectRoomInfo Room() {
  EffectRoomInfo info;
  const CRoom* room = Room_Current();
  // Both callers test present before they use the other fields.
  if (room == nullptr) return info;
  info.present = true;
  info.speed = room->speed;
  info.width = room->width;
  info.height = room->height;
  info.fps = static_cast<float>(g_RunState.fps);
  return info;
}

// Under the default rounding mode halves go to the even number: 12.5 gives 12 and 37.5 gives 38.
int32_t Nearest(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Holds the arguments of one effect while its particles are made. The types pointer borrows the
// array in the particle state, so these const methods still change settings shared by later calls.
// The size must be 0 to 2, because it indexes the tables without a check.
struct Preset {
  int32_t system;
  float x, y, f;
  int32_t size;  // 0 small, 1 medium, 2 large
  int32_t colour;
  int32_t* types;

  // Dividing the life while speeds are multiplied keeps the distance travelled: at f 0.5 a speed
  // of 4 over 10 steps becomes 2 over 20 steps.
  void Life(int32_t t, float a, float b) const { ParticleType_Life(t, Nearest(a / f), Nearest(b / f)); }
  void RandomOrientation(int32_t t) const { ParticleType_Orientation(t, 0, 360, 0, 0, false); }
  void AnyDirection(int32_t t) const { ParticleType_Direction(t, 0, 360, 0, 0); }
  void Make(int32_t t, float px, float py, int32_t c, int32_t n) const {
    ParticleSystem_CreateParticlesColour(system, px, py, t, c, n);
  }

  void Explosion() const {
    static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kInc1[3] = {0.05f, 0.1f, 0.2f}, kInc2[3] = {0.1f, 0.2f, 0.4f};
    static const float kSpeed[3] = {2, 4, 7}, kSpeedInc[3] = {-0.1f, -0.18f, -0.2f};
    static const float kLife[3][2] = {{10, 15}, {12, 17}, {15, 20}}, kLife2[3] = {15, 17, 20};
    // Two types per size: medium uses slots 2 and 3.
    int32_t t1 = types[kExplosion + 2 * size], t2 = types[kExplosion + 2 * size + 1];
    ParticleType_Shape(t1, 10);
    ParticleType_Size(t1, kSize[size], kSize[size], kInc1[size] * f, 0);
    RandomOrientation(t1);
    AnyDirection(t1);
    ParticleType_Speed(t1, kSpeed[size] * f, kSpeed[size] * f, kSpeedInc[size] * f, 0);
    ParticleType_Alpha2(t1, 0.6f, 0);
    Life(t1, kLife[size][0], kLife[size][1]);
    Make(t1, x, y, colour, 20);
    ParticleType_Shape(t2, 10);
    ParticleType_Size(t2, kSize[size], kSize[size], kInc2[size] * f, 0);
    RandomOrientation(t2);
    ParticleType_Alpha2(t2, 0.8f, 0);
    Life(t2, kLife2[size], kLife2[size]);
    // The second part is a single particle in colour 0 whatever colour the caller chose, and it is
    // given no speed.
    Make(t2, x, y, 0, 1);
  }

  void Ring(bool ellipse) const {
    static const float kRingInc[3] = {0.15f, 0.25f, 0.4f}, kEllipseInc[3] = {0.2f, 0.35f, 0.6f};
    static const float kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    int32_t t = types[(ellipse ? kEllipse : kRing) + size];
    ParticleType_Shape(t, 6);
    ParticleType_Alpha2(t, 1, 0);
    // Starts at nothing and grows. At f 0.5 a large ring gains 0.2 a step for 36 to 40 steps
    // instead of 0.4 for 18 to 20, so it ends equally big.
    ParticleType_Size(t, 0, 0, (ellipse ? kEllipseInc : kRingInc)[size] * f, 0);
    if (ellipse) ParticleType_Scale(t, 1, 0.5f);
    Life(t, kLife[size][0], kLife[size][1]);
    Make(t, x, y, colour, 1);
  }

  void Firework() const {
    static const float kSpeedMax[3] = {3, 6, 8}, kLife[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const int32_t kCount[3] = {75, 150, 250};
    int32_t t = types[kFirework + 1];  // one type serves every size
    ParticleType_Shape(t, 8);
    ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
    AnyDirection(t);
    ParticleType_Alpha2(t, 1, 0.4f);
    ParticleType_Speed(t, 0.5f * f, kSpeedMax[size] * f, 0, 0);
    Life(t, kLife[size][0], kLife[size][1]);
    // Direction 270 points down, in the middle of the range in which snow falls.
    ParticleType_Gravity(t, kGravity[size] * f, 270);
    Make(t, x, y, colour, kCount[size]);
  }

  void Smoke(bool rising) const {
    static const float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1}}, kLife[3] = {25, 30, 50};
    static const int32_t kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
    static const float kSpeed[3][2] = {{3, 4}, {5, 6}, {6, 7}};
    int32_t t = types[(rising ? kSmokeUp : kSmoke) + size];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSize[size][0], kSize[size][1], -0.01f * f, 0);
    ParticleType_Alpha2(t, 0.4f, 0);
    Life(t, kLife[size], kLife[size]);
    // Only rising smoke is given a direction and speed; the plain kind sets neither.
    if (rising) {
      ParticleType_Direction(t, 90, 90, 0, 0);
      ParticleType_Speed(t, kSpeed[size][0] * f, kSpeed[size][1] * f, 0, 0);
    }
    const int32_t d = kSpread[size];
    for (int32_t k = 0; k < kCount[size]; ++k) {
      // The vertical offset is drawn before the horizontal one; swapping the two would change
      // where the puffs land for the same random sequence. With a spread of 5, draws of 0 to 9 put
      // a puff -5 to 4 pixels from the centre.
      int32_t j = Random_Below(2 * d);
      int32_t i = Random_Below(2 * d);
      Make(t, x - d + i, y - d + j, colour, 1);
    }
  }

  void Pointed(int base, int32_t shape) const {
    static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kInc[3] = {-0.02f, -0.03f, -0.04f}, kLife[3] = {20, 25, 30};
    int32_t t = types[base + size];
    ParticleType_Shape(t, shape);
    RandomOrientation(t);
    // The small star's range is written reversed, so its size is always the minimum.
    float max = (base == kStar && size == 0) ? 0.3f : kSize[size];
    // Increment times life uses up the starting size, so the shape shrinks to about nothing as it
    // expires: at f 1, 0.4 - 0.02 * 20, 0.75 - 0.03 * 25 and 1.2 - 0.04 * 30 are all 0.
    ParticleType_Size(t, kSize[size], max, kInc[size] * f, 0);
    Life(t, kLife[size], kLife[size]);
    Make(t, x, y, colour, 1);
  }

  void Cloud() const {
    static const float kSize[3] = {2, 4, 8};
    int32_t t = types[kCloud + size];
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kSize[size], kSize[size], 0, 0);
    ParticleType_Scale(t, 1, 0.5f);
    // Transparent at both ends of its life and at most 0.3 in between, so a cloud fades in and
    // out.
    ParticleType_Alpha3(t, 0, 0.3f, 0);
    Life(t, 100, 100);
    Make(t, x, y, colour, 1);
  }

  // Rain and snow fall over the whole room; without a room there is nowhere to fall.
  void Weather(bool snow) const {
    // The caller's x and y play no part here; places come from the room's width and lives from its
    // height.
    EffectRoomInfo room = Room();
    if (!room.present) return;
    int32_t t = types[snow ? kSnow : kRain];
    if (snow) {
      ParticleType_Shape(t, 13);
      ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
      ParticleType_Alpha1(t, 0.6f);
      RandomOrientation(t);
      ParticleType_Speed(t, 2.5f * f, 3 * f, 0, 0);
      ParticleType_Direction(t, 240, 300, 0, 20);
      // Life follows the height so that flakes can cross the room: 480 pixels at f 1 give 240
      // steps, which at 2.5 to 3 a step is 600 to 720 pixels of travel. The Life helper is not
      // used because it would divide by f again.
      int32_t life = Nearest(room.height * 0.5f / f);
      ParticleType_Life(t, life, life);
    } else {
      ParticleType_Shape(t, 3);
      ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
      ParticleType_Orientation(t, 0, 0, 0, 0, true);
      ParticleType_Speed(t, 7 * f, 7 * f, 0, 0);
      ParticleType_Direction(t, 260, 260, 0, 0);
      ParticleType_Alpha1(t, 0.4f);
      // Rain is faster and needs fewer steps: a height of 480 gives 96, and 96 * 7 is 672 pixels.
      int32_t life = Nearest(room.height * 0.2f / f);
      ParticleType_Life(t, life, life);
    }
    static const int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
    const int32_t n = (snow ? kSnowCount : kRainCount)[size];
    for (int32_t k = 0; k < n; ++k) {
      // Starts 10 to 30 pixels above the top edge, so particles enter the room already falling.
      float py = static_cast<float>(Random_Real(20)) - 30;
      // The span is wider than the room to cover sideways drift. At width 640 rain starts between
      // 0 and 768, since it slants left, and snow between -60 and 708, since it can drift either
      // way.
      float px = static_cast<float>(Random_Real(1) * 1.2 * room.width) - (snow ? 60 : 0);
      Make(t, px, py, colour, 1);
    }
  }
};

// Has to run before a system id or type is used. The systems are looked up again on each call, so
// one that no longer exists is replaced, while the types are made once and guarded only by their
// flag.
void EnsureSystems() {
  ParticleState& st = Particle_State();
  if (!ParticleSystem_Exists(st.effectBelow)) {
    st.effectBelow = ParticleSystem_Create();
    ParticleSystem_Depth(st.effectBelow, 100000);
  }
  if (!ParticleSystem_Exists(st.effectAbove)) {
    st.effectAbove = ParticleSystem_Create();
    ParticleSystem_Depth(st.effectAbove, -100000);
  }
  if (!st.effectTypesCreated) {
    for (int i = 0; i < kEffectTypeCount; ++i) st.effectTypes[i] = ParticleType_Create();
    st.effectTypesCreated = true;
  }
}

}  // namespace


// Relates the step rate to 30 and uses the measured rate when the game runs well short of its room
// speed. Speed 60 at 60 fps gives 30 / 60 = 0.5; at 40 fps the ratio 1.5 is past 1.2, so it gives
// 30 / 40 = 0.75. The result is above 0 and at most 1, so dividing lives by it is well defined.
float Effect_SpeedFactor() {
  EffectRoomInfo room = Room();
  if (!room.present) return 1;
  const float rs = static_cast<float>(room.speed), fps = room.fps;
  if (rs > 30 && fps > 30) return 30 / (rs / fps < 1.2f ? rs : fps);
  return 1;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
  EnsureSystems();
  ParticleState& st = Particle_State();
  // Any size other than 0 or 2 becomes medium, which keeps the table lookups in range.
  Preset p{below ? st.effectBelow : st.effectAbove, x, y, Effect_SpeedFactor(), size == 0 ? 0 : (size == 2 ? 2 : 1),
           colour, st.effectTypes};
  // An unknown kind makes no particles, though the systems and types have been set up by then.
  switch (kind) {
    case 0: p.Explosion(); break;
    case 1: p.Ring(false); break;
    case 2: p.Ring(true); break;
    case 3: p.Firework(); break;
    case 4: p.Smoke(false); break;
    case 5: p.Smoke(true); break;
    case 6: p.Pointed(kStar, 4); break;
    case 7: p.Pointed(kSpark, 9); break;
    case 8: p.Pointed(kFlare, 8); break;
    case 9: p.Cloud(); break;
    case 10: p.Weather(false); break;
    case 11: p.Weather(true); break;
    default: break;
  }
}

// Empties both systems but keeps them and their types, so the next effect can reuse them.
void Effect_ClearAll() {
  ParticleState& st = Particle_State();
  ParticleSystem_ClearParticles(st.effectBelow);
  ParticleSystem_ClearParticles(st.effectAbove);
}
