// Particle types, systems and parts, creation and bursts, the update steps, the built-ins'
// conversions and the effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/builtin_table.h"
#include "core/random.h"
#include "gfx/draw_primitives.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// Creates types, systems and their parts through the particle functions, steps them with the
// update calls and checks the particles that result. Each test starts with empty tables, no
// current room and a fixed random seed, so ids count from 0 and random outcomes repeat. A derived
// fixture reaches the same functions through the built-in table, with script numbers as arguments.
// The effect tests also set the current room and the frame rate, which decide the speed factor and
// where rain falls.
class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    Particle_FreeAll();
    Room_SetCurrent(nullptr);
    Random_SetSeed(12345);
  }
  void TearDown() override {
    Particle_FreeAll();
    Room_SetCurrent(nullptr);
  }
  // A system with one particle of a fresh type set up by `setup`.
  static int32_t One(int32_t& type, void (*setup)(int32_t)) {
    int32_t ps = ParticleSystem_Create();
    type = ParticleType_Create();
    // The type is set up before the particle is created, because the particle takes its own life,
    // speed and direction from it at that moment. Increments and wiggle are read from the type
    // again on each update.
    setup(type);
    ParticleSystem_CreateParticles(ps, 100, 100, type, 1);
    return ps;
  }
  static Particle& P(int32_t ps, size_t i = 0) { return ParticleSystem_Get(ps)->particles.at(i); }
};

TEST_F(Particles, SlotsAreReusedLowestFirstAndClearingKeepsTheAdditiveFlag) {
  EXPECT_EQ(ParticleType_Create(), 0);
  EXPECT_EQ(ParticleType_Create(), 1);
  EXPECT_EQ(ParticleType_Create(), 2);
  ParticleType_Blend(1, true);
  ParticleType_ColorRgb(1, 1, 2, 3, 4, 5, 6);
  ParticleType_Size(1, 3, 3, 0, 0);
  // Destroying and recreating slot 1 resets it only in part: colour[0], the minimum size and the
  // colour mode return to their defaults, while the additive flag, colour[3] and colour[5] keep
  // the old values.
  ParticleType_Destroy(1);
  EXPECT_FALSE(ParticleType_Exists(1));
  EXPECT_EQ(ParticleType_Create(), 1);
  const ParticleType& t = *ParticleType_Get(1);
  EXPECT_TRUE(t.additive);
  EXPECT_EQ(t.colour[3], 4);
  EXPECT_EQ(t.colour[5], 6);
  EXPECT_EQ(t.colour[0], 0xFFFFFF);
  EXPECT_EQ(t.sizeMin, 1);
  EXPECT_EQ(t.colourMode, 0);
  EXPECT_FALSE(ParticleType_Get(ParticleType_Create())->additive);  // an appended slot starts plain

  EXPECT_EQ(ParticleSystem_Create(), 0);
  EXPECT_EQ(ParticleSystem_Create(), 1);
  EXPECT_FALSE(ParticleSystem_Exists(-1));
  EXPECT_FALSE(ParticleSystem_Exists(1000));
  ParticleSystem_Destroy(0);
  // System 0 is gone, so an emitter for it is refused with -1. Within system 1, emitters take the
  // lowest free slot, as types do.
  EXPECT_EQ(ParticleEmitter_Create(0), -1);
  EXPECT_EQ(ParticleEmitter_Create(1), 0);
  EXPECT_EQ(ParticleEmitter_Create(1), 1);
  ParticleEmitter_Destroy(1, 0);
  EXPECT_EQ(ParticleEmitter_Create(1), 0);
  ParticleEmitter_DestroyAll(1);
  EXPECT_EQ(ParticleEmitter_Create(1), 0);
  ParticleChanger_Create(1);
  EXPECT_EQ(ParticleSystem_Get(1)->changers[0].typeFrom, -1);
  ParticleAttractor_Create(1);
  EXPECT_TRUE(ParticleSystem_Get(1)->attractors[0].additive);
}

TEST_F(Particles, SettersStoreAndShapeReplacesTheSprite) {
  int32_t t = ParticleType_Create();
  ParticleType_Sprite(t, 4, false, true, true);
  ParticleType_Shape(t, 6);
  EXPECT_EQ(ParticleType_Get(t)->sprite, -1);
  ParticleType_Sprite(t, 4, true, false, false);
  EXPECT_EQ(ParticleType_Get(t)->shape, 6);
  ParticleType_Alpha2(t, 1, 0);
  EXPECT_FLOAT_EQ(ParticleType_Get(t)->alpha1, 1);
  EXPECT_FLOAT_EQ(ParticleType_Get(t)->alpha2, 0.5f);
  EXPECT_FLOAT_EQ(ParticleType_Get(t)->alpha3, 0);
  ParticleType_Size(99, 1, 2, 3, 4);  // a bad index is ignored
}

TEST_F(Particles, CreationRangesAndMessages) {
  int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
  ParticleType_Size(t, 2, 1, 0, 0);  // max below min: always the minimum
  ParticleType_Life(t, 30, 60);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 500);
  int minLife = 1000, maxLife = 0;
  for (const Particle& p : ParticleSystem_Get(ps)->particles) {
    EXPECT_EQ(p.size, 2);
    minLife = std::min(minLife, p.life);
    maxLife = std::max(maxLife, p.life);
    EXPECT_GE(p.seed, 0);
    EXPECT_LT(p.seed, 100000);
  }
  // The upper bound is left out, so 30 to 60 gives lives of 30 to 59. With 500 particles over 30
  // values both ends are practically sure to turn up, and the fixed seed makes the outcome repeat.
  EXPECT_EQ(minLife, 30);
  EXPECT_EQ(maxLife, 59);
  ParticleSystem_CreateParticles(ps, 0, 0, 7, 5);  // no such type
  ParticleSystem_CreateParticles(9, 0, 0, t, 5);   // no such system
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 500);
  ParticleSystem_CreateParticlesColour(ps, 0, 0, t, 0x123456, 1);
  EXPECT_EQ(P(ps, 500).colour, 0x123456);
}

TEST_F(Particles, SeededCreationRepeats) {
  auto make = [] {
    // Tables and generator both start afresh, and the particles are returned by value because the
    // next run frees the system they came from.
    Particle_FreeAll();
    Random_SetSeed(7);
    int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Speed(t, 1, 5, 0, 0);
    ParticleType_ColorHsv(t, 0, 255, 100, 200, 50, 255);
    ParticleType_Sprite(t, -1, true, false, true);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 3);
    return ParticleSystem_Get(ps)->particles;
  };
  auto a = make(), b = make();
  ASSERT_EQ(a.size(), 3u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].speed, b[i].speed);
    EXPECT_EQ(a[i].colour, b[i].colour);
    EXPECT_EQ(a[i].startFrame, b[i].startFrame);
    EXPECT_EQ(a[i].seed, b[i].seed);
  }
  EXPECT_NE(a[0].speed, a[1].speed);
}

TEST_F(Particles, RandomRangesStayInsideAndClusterByDistribution) {
  int ends = 0, middle = 0;
  for (int i = 0; i < 2000; ++i) {
    float g = Particle_RandomInRange(10, 20, 1), ig = Particle_RandomInRange(10, 20, 2);
    ASSERT_GE(g, 10);
    ASSERT_LE(g, 20);
    ASSERT_GE(ig, 10);
    ASSERT_LE(ig, 20);
    // The middle half of 10 to 20 is 12.5 to 17.5. An even spread would put about 1000 of 2000
    // values there, so more than 1500 shows that distribution 1 gathers in the middle;
    // distribution 2 is counted outside that half in the same way.
    if (std::fabs(g - 15) < 2.5f) ++middle;
    if (std::fabs(ig - 15) > 2.5f) ++ends;
  }
  EXPECT_GT(middle, 1500);
  EXPECT_GT(ends, 1500);
  EXPECT_EQ(Particle_RandomInRange(5, 5, 0), 5);
}

TEST_F(Particles, BurstsChanceAndRegions) {
  int32_t ps = ParticleSystem_Create(), t = ParticleType_Create(), e = ParticleEmitter_Create(ps);
  // The line runs from (0, 0) to (100, 50), so y is half of x for each particle.
  ParticleEmitter_Region(ps, e, 0, 100, 0, 50, 3, 0);  // line: on the diagonal
  ParticleEmitter_Burst(ps, e, t, 20);
  for (const Particle& p : ParticleSystem_Get(ps)->particles) EXPECT_NEAR(p.y, p.x / 2, 1e-3);
  ParticleSystem_ClearParticles(ps);

  ParticleEmitter_Region(ps, e, -10, 10, -10, 10, 1, 0);  // ellipse: inside the circle
  ParticleEmitter_Burst(ps, e, t, 200);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 200);
  for (const Particle& p : ParticleSystem_Get(ps)->particles) EXPECT_LE(p.x * p.x + p.y * p.y, 100.01f);
  ParticleSystem_ClearParticles(ps);

  ParticleEmitter_Region(ps, e, 0, 1, 0, 1, 0, 0);
  // A negative number is a chance: -4 creates a particle in about one burst of four, so 400 bursts
  // give about 100. The standard deviation is near 8.7, which makes 30 a wide margin.
  for (int i = 0; i < 400; ++i) ParticleEmitter_Burst(ps, e, t, -4);
  EXPECT_NEAR(ParticleSystem_ParticleCount(ps), 100, 30);
  ParticleSystem_ClearParticles(ps);
  ParticleEmitter_Burst(ps, e, t, INT32_MIN);  // -number must not overflow
  EXPECT_LE(ParticleSystem_ParticleCount(ps), 1);
}

// ---- update ----

TEST_F(Particles, MotionSpeedWiggleAndGravity) {
  int32_t t;
  int32_t ps = One(t, [](int32_t t) { ParticleType_Speed(t, 2, 2, 0, 0); });
  ParticleSystem_Update(ps);
  EXPECT_FLOAT_EQ(P(ps).x, 102);
  EXPECT_FLOAT_EQ(P(ps).y, 100);

  // The living particle keeps its speed of 2 and picks up the new wiggle of 1 from the type, so
  // its steps swing between 1 and 3; 20 updates are enough to reach both ends.
  ParticleType_Speed(t, 2, 2, 0, 1);
  float lo = 10, hi = 0;
  for (int i = 0; i < 20; ++i) {
    float before = P(ps).x;
    ParticleSystem_Update(ps);
    lo = std::min(lo, P(ps).x - before);
    hi = std::max(hi, P(ps).x - before);
  }
  EXPECT_NEAR(lo, 1, 1e-3);
  EXPECT_NEAR(hi, 3, 1e-3);

  // Direction 270 points down, where y grows. Gravity is added before the move, so the first step
  // already covers 0.5 and the second runs at speed 1.
  ps = One(t, [](int32_t t) { ParticleType_Gravity(t, 0.5f, 270); });
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(ps).speed, 0.5, 1e-5);
  EXPECT_NEAR(P(ps).direction, 270, 1e-3);
  EXPECT_NEAR(P(ps).y, 100.5, 1e-4);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(ps).speed, 1.0, 1e-5);
}

// Each step moves along the heading the particle has then, whether it kept the last one or not.
TEST_F(Particles, EachStepMovesAlongTheHeadingOfThatStep) {
  int32_t t;
  // The turn of 90 degrees is applied before the move: from heading 0 the first step goes up to y
  // 98, then left, down and right, back to the start.
  int32_t ps = One(t, [](int32_t t) { ParticleType_Speed(t, 2, 2, 0, 0), ParticleType_Direction(t, 0, 0, 90, 0); });
  const struct {
    float x, y;
  } after[] = {{100, 98}, {98, 98}, {98, 100}, {100, 100}};
  for (const auto& a : after) {
    ParticleSystem_Update(ps);
    EXPECT_NEAR(P(ps).x, a.x, 1e-4);
    EXPECT_NEAR(P(ps).y, a.y, 1e-4);
  }
  ParticleType_Direction(t, 0, 0, 0, 0);
  P(ps).direction = 180;  // as a deflector or changer would turn it
  // With no turn from the type, the heading written above has to steer the very next step, so
  // components kept from the previous heading must not be used: x goes from 100 to 98, then 96.
  for (float x : {98.0f, 96.0f}) {
    ParticleSystem_Update(ps);
    EXPECT_NEAR(P(ps).x, x, 1e-4);
    EXPECT_NEAR(P(ps).y, 100, 1e-4);
  }
}

TEST_F(Particles, DeflectorAndAttractor) {
  int32_t t;
  int32_t ps = One(t, [](int32_t t) { ParticleType_Speed(t, 2, 2, 0, 0), ParticleType_Direction(t, 30, 30, 0, 0); });
  int32_t d = ParticleDeflector_Create(ps);
  ParticleDeflector_Region(ps, d, 0, 200, 0, 200);
  ParticleSystem_Update(ps);
  // Speed 2 at 30 degrees rises by 2 x sin 30 = 1, to y 99. The deflector turns 30 into 360 - 30 =
  // 330 and puts y at 101.
  EXPECT_NEAR(P(ps).direction, 330, 1e-4);
  EXPECT_FLOAT_EQ(P(ps).y, 100 + 1.0f);  // moved up by 1, mirrored back about y 100

  ps = One(t, [](int32_t) {});
  int32_t a = ParticleAttractor_Create(ps);
  ParticleAttractor_Position(ps, a, 150, 100);
  // The particle is 50 from the attractor, half of its reach of 100, so a force of 1 pulls it by
  // 0.5. With the additive flag off the pull shifts the position and leaves the speed alone; with
  // it on, the pull goes into the speed.
  ParticleAttractor_Force(ps, a, 1, 100, 1, false);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(ps).x, 100.5, 1e-4);
  EXPECT_EQ(P(ps).speed, 0);  // a displacement only
  ParticleAttractor_Force(ps, a, 1, 100, 1, true);
  ParticleSystem_Update(ps);
  EXPECT_GT(P(ps).speed, 0.4f);
}

TEST_F(Particles, ColourAndAlphaOverLife) {
  int32_t t;
  int32_t ps = One(t, [](int32_t t) {
    ParticleType_Life(t, 10, 10);
    ParticleType_Alpha3(t, 1, 0.5f, 0);
    ParticleType_Color2(t, 0x0000FF, 0xFF0000);
  });
  EXPECT_EQ(P(ps).alpha, 1);
  for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
  EXPECT_FLOAT_EQ(P(ps).alpha, 0.5f);
  for (int i = 0; i < 4; ++i) ParticleSystem_Update(ps);
  ASSERT_EQ(P(ps).age, 9);  // the last age at which it lives: nine tenths of the way to blue
  EXPECT_EQ(uint32_t(P(ps).colour), GR_MergeColour(0x0000FF, 0xFF0000, 0.9f));
  ParticleSystem_Update(ps);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
}

TEST_F(Particles, DeathAndStepSpawningAndTheCap) {
  int32_t t = ParticleType_Create(), child = ParticleType_Create(), ps = ParticleSystem_Create();
  ParticleType_Life(t, 1, 1);
  ParticleType_Life(child, 100, 100);
  // Here -3 is a chance of one in three per death. With a life of 1 the 3000 particles die in the
  // first update and leave about 1000 children; the standard deviation is near 26, so 120 is a
  // wide margin.
  ParticleType_Death(t, -3, child);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 3000);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(ParticleSystem_ParticleCount(ps), 1000, 120);
  for (const Particle& p : ParticleSystem_Get(ps)->particles) EXPECT_EQ(p.type, child);

  // A type whose step spawns itself never ends the walk on its own; the cap ends it.
  ParticleSystem_ClearParticles(ps);
  ParticleType_Step(child, 1, child);
  ParticleSystem_CreateParticles(ps, 0, 0, child, 1);
  // Particles added during an update are themselves stepped in it, so the list grows as fast as it
  // is walked. The original particle, with a life of 100, is the 1 in the expected count.
  ParticleSystem_Update(ps);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 1 + kParticleCreateCapPerUpdate);
}

TEST_F(Particles, ChangersAndDestroyers) {
  int32_t t;
  int32_t ps = One(t, [](int32_t) {});
  int32_t c = ParticleChanger_Create(ps);
  ParticleChanger_Region(ps, c, 0, 200, 0, 200, 0);
  ParticleSystem_Update(ps);  // types -1 and -1 change nothing
  EXPECT_EQ(P(ps).type, t);

  int32_t other = ParticleType_Create();
  ParticleType_Speed(other, 3, 3, 0, 0);
  ParticleChanger_Types(ps, c, t, other);
  ParticleChanger_Kind(ps, c, 2);  // motion only
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(ps).type, other);
  EXPECT_EQ(P(ps).speed, 3);
  EXPECT_EQ(P(ps).age, 2);  // motion only: the age goes on

  ParticleChanger_Types(ps, c, other, 55);  // a missing target kills with kind 0
  ParticleChanger_Kind(ps, c, 0);
  ParticleSystem_Update(ps);
  ParticleSystem_Update(ps);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);

  // An ellipse destroyer over 100 x 50 keeps the region's corners.
  ParticleChanger_DestroyAll(ps);
  int32_t d = ParticleDestroyer_Create(ps);
  ParticleDestroyer_Region(ps, d, 0, 100, 0, 50, 1);
  // Of the three particles only the centre one is inside the ellipse. For (2, 2), 48 / 50 squared
  // plus 23 / 25 squared is 1.77, above 1, and (98, 48) gives the same, so both survive in their
  // old order.
  ParticleSystem_CreateParticles(ps, 50, 25, t, 1);
  ParticleSystem_CreateParticles(ps, 2, 2, t, 1);
  ParticleSystem_CreateParticles(ps, 98, 48, t, 1);
  ParticleSystem_Update(ps);
  ASSERT_EQ(ParticleSystem_ParticleCount(ps), 2);
  EXPECT_EQ(P(ps, 0).x, 2);
  EXPECT_EQ(P(ps, 1).x, 98);
}

TEST_F(Particles, StreamsAndAutomaticUpdate) {
  int32_t ps = ParticleSystem_Create(), quiet = ParticleSystem_Create(), t = ParticleType_Create();
  int32_t e = ParticleEmitter_Create(ps);
  ParticleEmitter_Region(ps, e, 0, 10, 0, 10, 0, 0);
  ParticleEmitter_Stream(ps, e, t, 4);
  // With automatic update off, UpdateAll passes the system by and its particle stays at age 0,
  // while the streaming system gains 4 per call.
  ParticleSystem_AutomaticUpdate(quiet, false);
  ParticleSystem_CreateParticles(quiet, 0, 0, t, 1);
  ParticleSystem_UpdateAll();
  ParticleSystem_UpdateAll();
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 8);
  EXPECT_EQ(ParticleSystem_Get(quiet)->particles[0].age, 0);
}

// ---- built-ins ----

class ParticleBuiltins : public Particles {
 protected:
  static void SetUpTestSuite() {
    // The look-up keeps the functions from being registered twice when they are already in the
    // table, for instance when the tests are repeated in one process.
    if (!Code_Function_Lookup("part_type_create", nullptr)) InitParticleFunctions();
  }
  static double Call(const char* name, std::initializer_list<double> args) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Lookup(name, &id)) << name;
    const BuiltinFunction* f = Code_Function_Get(id);
    // The number of arguments has to match the registration exactly, and argv has room for 8 of
    // them.
    EXPECT_EQ(f->argCount, static_cast<int32_t>(args.size())) << name;
    ScriptValue argv[8];
    int n = 0;
    for (double d : args) argv[n++] = ScriptValue_Real(d);
    ScriptValue result = ScriptValue_Real(0);
    f->routine(result, nullptr, nullptr, n, argv);
    return result.real;
  }
};

TEST_F(ParticleBuiltins, ConversionsAndAliases) {
  double t = Call("part_type_create", {});
  // Halves go to the even number: 10.5 becomes 10 and 11.5 becomes 12.
  Call("part_type_life", {t, 10.5, 11.5});
  EXPECT_EQ(ParticleType_Get(0)->lifeMin, 10);
  EXPECT_EQ(ParticleType_Get(0)->lifeMax, 12);
  double ps = Call("part_system_create", {});
  // A number counts as true from 0.5 upwards, so 0.49 is false.
  Call("part_system_draw_order", {ps, 0.49});
  EXPECT_FALSE(ParticleSystem_Get(0)->oldToNew);
  Call("part_system_draw_order", {ps, 0.5});
  EXPECT_TRUE(ParticleSystem_Get(0)->oldToNew);
  EXPECT_EQ(Call("part_type_exists", {-1}), 0);
  EXPECT_EQ(Call("part_system_exists", {1000}), 0);
  Call("part_type_color", {t, 1, 2, 3});
  EXPECT_EQ(ParticleType_Get(0)->colourMode, 2);
  Call("part_type_alpha", {t, 0.1, 0.2, 0.3});
  EXPECT_FLOAT_EQ(ParticleType_Get(0)->alpha2, 0.2f);
  Call("part_particles_create", {ps, 5, 5, t, 3});
  EXPECT_EQ(Call("part_particles_count", {ps}), 3);
  Call("part_system_destroy", {ps});
  EXPECT_EQ(Call("part_emitter_create", {ps}), -1);
}

TEST_F(ParticleBuiltins, RegisteredInOrder) {
  int32_t first = -1, last = -1;
  ASSERT_TRUE(Code_Function_Lookup("part_type_create", &first));
  ASSERT_TRUE(Code_Function_Lookup("effect_clear", &last));
  // The difference of 81 pins 82 ids from the first function to the last, so registering another
  // one in between breaks this check.
  EXPECT_EQ(last - first, 81);
}

// ---- effects ----

// The effects read the current room and the measured frame rate: this room stands in.
CRoom g_room;
// Makes g_room the current room. It is a global, so the pointer handed over stays valid until
// TearDown clears it.
void SetRoom(int32_t speed, int32_t width, int32_t height, int32_t fps) {
  g_room.speed = speed;
  g_room.width = width;
  g_room.height = height;
  g_RunState.fps = fps;
  Room_SetCurrent(&g_room);
}

TEST_F(Particles, EffectSpeedFactor) {
  struct Case {
    int32_t speed;
    float fps, f;
  };
  // The factor is 30 over the frame rate. A rate of 55 is near enough to the room speed of 60 to
  // count as 60, giving 30 / 60 = 0.5 instead of 0.545, while 40 is taken as measured: 30 / 40 =
  // 0.75.
  for (Case c : {Case{30, 30, 1}, Case{60, 30, 1}, Case{60, 60, 0.5f}, Case{60, 55, 0.5f}, Case{60, 40, 0.75f}}) {
    SetRoom(c.speed, 640, 480, c.fps);
    EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.f) << c.speed << " " << c.fps;
  }
  Room_SetCurrent(nullptr);
  EXPECT_EQ(Effect_SpeedFactor(), 1);
}

TEST_F(Particles, ExplosionScaledByTheSpeedFactor) {
  for (float fps : {30.0f, 60.0f}) {
    Particle_FreeAll();
    SetRoom(60, 640, 480, fps);
    Effect_Create(true, 0, 50, 60, 0, 0x00FF00);
    const ParticleState& st = Particle_State();
    const ParticleSystem& below = *ParticleSystem_Get(st.effectBelow);
    EXPECT_EQ(below.depth, 100000);
    EXPECT_EQ(ParticleSystem_Get(st.effectAbove)->depth, -100000);
    ASSERT_EQ(below.particles.size(), 21u);
    for (size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(below.particles[i].colour, 0x00FF00);
      // At 30 frames per second the factor is 1 and at 60 it is 0.5, so the speed halves from 2 to
      // 1 while the lives double: from 10 up to 15 they become 20 up to 30, with the upper end
      // left out.
      EXPECT_FLOAT_EQ(below.particles[i].speed, fps == 30 ? 2 : 1);
      EXPECT_GE(below.particles[i].life, fps == 30 ? 10 : 20);
      EXPECT_LE(below.particles[i].life, fps == 30 ? 14 : 29);
    }
    EXPECT_EQ(below.particles[20].colour, 0);
  }
}

TEST_F(Particles, EffectKindsAndWeather) {
  SetRoom(30, 500, 400, 30);
  Effect_Create(false, 12, 0, 0, 1, 0);  // systems and types only
  EXPECT_TRUE(Particle_State().effectTypesCreated);
  EXPECT_EQ(ParticleSystem_ParticleCount(Particle_State().effectAbove), 0);
  EXPECT_EQ(ParticleType_Get(34) != nullptr, true);

  Effect_Create(false, 10, -5000, -5000, 2, 0xFFFFFF);  // rain ignores x and y
  Effect_Create(false, 11, -5000, -5000, 2, 0xFFFFFF);
  const ParticleSystem& above = *ParticleSystem_Get(Particle_State().effectAbove);
  ASSERT_EQ(above.particles.size(), 9u + 7u);
  for (size_t i = 0; i < above.particles.size(); ++i) {
    const Particle& p = above.particles[i];
    // The first nine are rain and start at x 0 or more; the seven of kind 11 may start up to 60
    // left of the room. Both start above its top edge, which is y 0.
    EXPECT_GE(p.x, i < 9 ? 0 : -60);
    EXPECT_LT(p.x, 600);
    EXPECT_GE(p.y, -30);
    EXPECT_LT(p.y, -10);
  }
  EXPECT_EQ(above.particles[0].life, 80);
  Effect_ClearAll();
  EXPECT_EQ(ParticleSystem_ParticleCount(Particle_State().effectAbove), 0);

  Room_SetCurrent(nullptr);  // no room: nowhere for rain to fall
  Effect_Create(false, 10, 0, 0, 2, 0);
  EXPECT_EQ(ParticleSystem_ParticleCount(Particle_State().effectAbove), 0);
  // Unlike rain, this kind does not need a room: it still makes its 75 particles, with the speed
  // factor fallen back to 1.
  Effect_Create(true, 3, 0, 0, 0, 0);
  EXPECT_EQ(ParticleSystem_ParticleCount(Particle_State().effectBelow), 75);
}

}  // namespace

namespace {

// FNV-1a over every live particle's state, in array (draw) order.
uint32_t StateHash(int32_t ps) {
  // Fields are mixed one by one, so padding between them stays out of the hash. Floats go in as
  // raw bits, so even a difference in the last bit shows, and the order of the particles counts
  // too.
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  };
  for (const Particle& p : ParticleSystem_Get(ps)->particles) {
    mix(&p.type, 4), mix(&p.age, 4), mix(&p.life, 4), mix(&p.x, 4), mix(&p.y, 4), mix(&p.speed, 4);
    mix(&p.direction, 4), mix(&p.colour, 4), mix(&p.alpha, 4), mix(&p.size, 4), mix(&p.seed, 4);
  }
  return h;
}

TEST_F(Particles, SeededEffectsRepeatExactly) {
  SetRoom(60, 640, 480, 60);
  // The seed fixes the sequence of random numbers, so the expected count and hash hold only while
  // creation and update make the same random calls in the same order; one extra call shifts the
  // values that follow.
  Random_SetSeed(2101988);
  Effect_Create(true, 0, 100, 100, 1, 0x2040C0);
  Effect_Create(true, 3, 200, 100, 2, 0xFFFFFF);
  Effect_Create(true, 5, 300, 200, 0, 0x808080);
  const int32_t below = Particle_State().effectBelow;
  for (int i = 0; i < 12; ++i) ParticleSystem_UpdateAll();
  EXPECT_EQ(ParticleSystem_ParticleCount(below), 277);
  EXPECT_EQ(StateHash(below), 2999025466u);
}

}  // namespace
