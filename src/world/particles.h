// Particle types and systems: how particles look, move, change and end, the sets of live
// particles with their emitters, attractors, destroyers, deflectors and changers, the per-step
// update, drawing, the depth queries of room drawing and the ready-made effects.
//
// Indices are slot numbers; a destroyed slot is reused by the next create (lowest first). Every
// operation ignores a bad index. Random numbers come from the shared generator in a fixed order,
// so seeded games repeat.
#pragma once

#include <cstdint>
#include <vector>

struct PlatformTexture;

constexpr int kParticleShapeCount = 14;
// A chain of step or death spawns that feeds itself would never end the ageing walk: one update
// creates at most this many particles.
constexpr int64_t kParticleCreateCapPerUpdate = 100000;

struct ParticleType {
  bool created = false;
  int32_t sprite = -1;
  bool animate = true, stretch = false, randomFrame = false;
  int32_t shape = 0;
  float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
  float xscale = 1, yscale = 1;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;
  int32_t stepType = 0, stepNumber = 0;
  float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
  float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
  float gravity = 0, gravityDirection = 270;
  float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
  bool orientationRelative = false;
  int32_t colourMode = 0;
  int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  float alpha1 = 1, alpha2 = 1, alpha3 = 1;
  bool additive = false;
};

struct Particle {
  bool alive = false;
  int32_t type = 0;
  int32_t age = 0, life = 0;
  float x = 0, y = 0, xprevious = 0, yprevious = 0;
  float speed = 0, direction = 0, orientation = 0;
  int32_t colour = 0;
  float alpha = 0, size = 0;
  int32_t startFrame = 0;
  int32_t seed = 0;
  // The bits of the last heading a step moved along (in degrees), with its sine and cosine: most
  // particles keep their heading, and these are the dearest part of a step.
  uint32_t stepHeadingBits = 0x7F800001u;  // a signalling NaN, which no sum gives: no step yet
  double stepSin = 0, stepCos = 1;
};

struct ParticleEmitter {
  bool created = false;
  int32_t number = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t distribution = 0, shape = 0, type = 0;
};
struct ParticleAttractor {
  bool created = false;
  float x = 0, y = 0, force = 0, distance = 0;
  int32_t kind = 0;
  bool additive = true;
};
struct ParticleDestroyer {
  bool created = false;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0;
};
struct ParticleDeflector {
  bool created = false;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t kind = 0;
  float friction = 0;
};
struct ParticleChanger {
  bool created = false;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0, typeFrom = -1, typeTo = -1, kind = 0;
};

struct ParticleSystem {
  bool created = false;
  std::vector<Particle> particles;  // oldest first
  std::vector<ParticleEmitter> emitters;
  std::vector<ParticleAttractor> attractors;
  std::vector<ParticleDestroyer> destroyers;
  std::vector<ParticleDeflector> deflectors;
  std::vector<ParticleChanger> changers;
  bool oldToNew = true;
  float depth = 0, x = 0, y = 0;
  bool automaticUpdate = true, automaticDraw = true;
};

// What the effects need of the current room and the frame driver.
struct EffectRoomInfo {
  bool present = false;  // false without a current room
  int32_t speed = 30;
  int32_t width = 0, height = 0;
  float fps = 30;  // measured frames per second
};

struct ParticleState {
  std::vector<ParticleType> types;
  std::vector<ParticleSystem> systems;
  PlatformTexture* shapeTextures[kParticleShapeCount] = {};
  int64_t createdThisUpdate = 0;
  bool updating = false;
  bool additiveOn = false;  // while one system is drawn
  // Effects.
  int32_t effectBelow = -1, effectAbove = -1;
  bool effectTypesCreated = false;
  int32_t effectTypes[35] = {};
};

ParticleState& Particle_State();

// ---- module life ----
void Particle_Init();
void Particle_CreateShapeTextures();
void Particle_FreeAll();

// ---- random ranges (distribution: 0 linear, 1 gaussian, 2 inverse gaussian) ----
float Particle_RandomInRange(float min, float max, int32_t distribution);

// ---- types ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t t);
bool ParticleType_Exists(int32_t t);
void ParticleType_Clear(int32_t t);
ParticleType* ParticleType_Get(int32_t t);  // null for a bad index
void ParticleType_Shape(int32_t t, int32_t shape);
void ParticleType_Sprite(int32_t t, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t t, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int32_t t, float xscale, float yscale);
void ParticleType_Life(int32_t t, int32_t min, int32_t max);
void ParticleType_Step(int32_t t, int32_t number, int32_t type);
void ParticleType_Death(int32_t t, int32_t number, int32_t type);
void ParticleType_Speed(int32_t t, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int32_t t, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int32_t t, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int32_t t, float amount, float direction);
void ParticleType_Color1(int32_t t, int32_t c);
void ParticleType_Color2(int32_t t, int32_t c1, int32_t c2);
void ParticleType_Color3(int32_t t, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_ColorMix(int32_t t, int32_t c1, int32_t c2);
void ParticleType_ColorRgb(int32_t t, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin, int32_t bmax);
void ParticleType_ColorHsv(int32_t t, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin, int32_t vmax);
void ParticleType_Alpha1(int32_t t, float a);
void ParticleType_Alpha2(int32_t t, float a1, float a2);
void ParticleType_Alpha3(int32_t t, float a1, float a2, float a3);
void ParticleType_Blend(int32_t t, bool additive);
void ParticleType_FreeAll();

// ---- systems ----
int32_t ParticleSystem_Create();
void ParticleSystem_Destroy(int32_t ps);
bool ParticleSystem_Exists(int32_t ps);
void ParticleSystem_Clear(int32_t ps);
ParticleSystem* ParticleSystem_Get(int32_t ps);  // null for a bad index
void ParticleSystem_DrawOrder(int32_t ps, bool oldToNew);
void ParticleSystem_Depth(int32_t ps, float depth);
void ParticleSystem_Position(int32_t ps, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t ps, bool on);
void ParticleSystem_AutomaticDraw(int32_t ps, bool on);
void ParticleSystem_CreateParticles(int32_t ps, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t ps, float x, float y, int32_t type, int32_t colour, int32_t count);
void ParticleSystem_ClearParticles(int32_t ps);
int32_t ParticleSystem_ParticleCount(int32_t ps);
void ParticleSystem_DestroyAll();

// ---- parts of a system ----
int32_t ParticleEmitter_Create(int32_t ps);
void ParticleEmitter_Destroy(int32_t ps, int32_t e);
void ParticleEmitter_DestroyAll(int32_t ps);
bool ParticleEmitter_Exists(int32_t ps, int32_t e);
void ParticleEmitter_Clear(int32_t ps, int32_t e);
void ParticleEmitter_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution);
void ParticleEmitter_Stream(int32_t ps, int32_t e, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t ps, int32_t e, int32_t type, int32_t number);

int32_t ParticleAttractor_Create(int32_t ps);
void ParticleAttractor_Destroy(int32_t ps, int32_t e);
void ParticleAttractor_DestroyAll(int32_t ps);
bool ParticleAttractor_Exists(int32_t ps, int32_t e);
void ParticleAttractor_Clear(int32_t ps, int32_t e);
void ParticleAttractor_Position(int32_t ps, int32_t e, float x, float y);
void ParticleAttractor_Force(int32_t ps, int32_t e, float force, float distance, int32_t kind, bool additive);

int32_t ParticleDestroyer_Create(int32_t ps);
void ParticleDestroyer_Destroy(int32_t ps, int32_t e);
void ParticleDestroyer_DestroyAll(int32_t ps);
bool ParticleDestroyer_Exists(int32_t ps, int32_t e);
void ParticleDestroyer_Clear(int32_t ps, int32_t e);
void ParticleDestroyer_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape);

int32_t ParticleDeflector_Create(int32_t ps);
void ParticleDeflector_Destroy(int32_t ps, int32_t e);
void ParticleDeflector_DestroyAll(int32_t ps);
bool ParticleDeflector_Exists(int32_t ps, int32_t e);
void ParticleDeflector_Clear(int32_t ps, int32_t e);
void ParticleDeflector_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax);
void ParticleDeflector_Kind(int32_t ps, int32_t e, int32_t kind);
void ParticleDeflector_Friction(int32_t ps, int32_t e, float friction);

int32_t ParticleChanger_Create(int32_t ps);
void ParticleChanger_Destroy(int32_t ps, int32_t e);
void ParticleChanger_DestroyAll(int32_t ps);
bool ParticleChanger_Exists(int32_t ps, int32_t e);
void ParticleChanger_Clear(int32_t ps, int32_t e);
void ParticleChanger_Region(int32_t ps, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape);
void ParticleChanger_Types(int32_t ps, int32_t e, int32_t from, int32_t to);
void ParticleChanger_Kind(int32_t ps, int32_t e, int32_t kind);

// ---- update (particle_update.cpp) ----
void ParticleSystem_Update(int32_t ps);
// Every system in use with automatic update, in index order (once per game step).
void ParticleSystem_UpdateAll();

// ---- drawing (particle_draw.cpp) ----
void ParticleSystem_Draw(int32_t ps);
// Depth queries for room drawing, which walks depths from the top down.
constexpr float kParticleNoDepth = -1000000000.0f;
float ParticleSystem_TopAutoDrawDepth();
float ParticleSystem_NextAutoDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- effects (effects.cpp) ----
float Effect_SpeedFactor();
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_ClearAll();

// ---- built-ins (particle_builtins.cpp) ----
void InitParticleFunctions();
