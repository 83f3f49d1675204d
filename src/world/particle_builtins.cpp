// The part_* and effect_* built-ins. I rounds (halves to even), R narrows to single precision,
// B is true from 0.5 up. None reports an error: the operations ignore bad indices.
#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "world/particles.h"

namespace {

// Single precision holds whole numbers exactly up to 16777216; 16777217 arrives as 16777216.
float R(const ScriptValue& v) { return static_cast<float>(v.real); }
// Used for indices, counts and colours alike: 2.5 becomes 2 and 3.5 becomes 4, so a fractional
// index picks a neighbour and is not refused.
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
// The test is on the value and not on being non-zero: 0.4 and -1 are both false.
bool B(const ScriptValue& v) { return v.real >= 0.5; }

// The parameter list shared by the wrappers. The two instances and the int have no names, so a
// wrapper cannot see who called it or with how many arguments; the count in kFunctions must cover
// the highest a[n] it reads.
#define ARGS ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* a
// Widens the operation's answer to double and stores it as a real, so indices, counts and yes/no
// answers reach the script as the same kind of value.
#define RESULT(expr) result = ScriptValue_Real(static_cast<double>(expr))
// Writes nothing: it marks the parameter as used, and result keeps whatever the caller put there.
#define NO_RESULT (void)result

// Registered with no arguments, so a must not be indexed here. The returned number is what the
// script passes back as a[0] to the other part_type built-ins.
void F_PartTypeCreate(ARGS) { (void)a; RESULT(ParticleType_Create()); }
void F_PartTypeDestroy(ARGS) { NO_RESULT; ParticleType_Destroy(I(a[0])); }
// The explicit 1 or 0 gives the script a number that B would read back as the same truth value.
void F_PartTypeExists(ARGS) { RESULT(ParticleType_Exists(I(a[0])) ? 1 : 0); }
void F_PartTypeClear(ARGS) { NO_RESULT; ParticleType_Clear(I(a[0])); }
void F_PartTypeShape(ARGS) { NO_RESULT; ParticleType_Shape(I(a[0]), I(a[1])); }
// Two rounded indices come first, then three flags read through B, so 0.5 already switches a flag
// on.
void F_PartTypeSprite(ARGS) { NO_RESULT; ParticleType_Sprite(I(a[0]), I(a[1]), B(a[2]), B(a[3]), B(a[4])); }
// Just the type index is rounded; the four values after it keep their fractions.
void F_PartTypeSize(ARGS) { NO_RESULT; ParticleType_Size(I(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_PartTypeScale(ARGS) { NO_RESULT; ParticleType_Scale(I(a[0]), R(a[1]), R(a[2])); }
// Both bounds are rounded on their own, so 10.4 and 10.6 arrive as 10 and 11.
void F_PartTypeLife(ARGS) { NO_RESULT; ParticleType_Life(I(a[0]), I(a[1]), I(a[2])); }
void F_PartTypeStep(ARGS) { NO_RESULT; ParticleType_Step(I(a[0]), I(a[1]), I(a[2])); }
void F_PartTypeDeath(ARGS) { NO_RESULT; ParticleType_Death(I(a[0]), I(a[1]), I(a[2])); }
void F_PartTypeSpeed(ARGS) { NO_RESULT; ParticleType_Speed(I(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
void F_PartTypeDirection(ARGS) { NO_RESULT; ParticleType_Direction(I(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }
// Takes one argument more than the speed and direction wrappers: the sixth is a flag and goes
// through B, not R.
void F_PartTypeOrientation(ARGS) {
  NO_RESULT;
  ParticleType_Orientation(I(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), B(a[5]));
}
void F_PartTypeGravity(ARGS) { NO_RESULT; ParticleType_Gravity(I(a[0]), R(a[1]), R(a[2])); }
void F_PartTypeColorMix(ARGS) { NO_RESULT; ParticleType_ColorMix(I(a[0]), I(a[1]), I(a[2])); }
// The type index plus six whole numbers, seven in all. The HSV wrapper below has the same layout,
// so the two differ in the operation called and not in how arguments are read.
void F_PartTypeColorRgb(ARGS) {
  NO_RESULT;
  ParticleType_ColorRgb(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]));
}
void F_PartTypeColorHsv(ARGS) {
  NO_RESULT;
  ParticleType_ColorHsv(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]));
}
void F_PartTypeColor1(ARGS) { NO_RESULT; ParticleType_Color1(I(a[0]), I(a[1])); }
void F_PartTypeColor2(ARGS) { NO_RESULT; ParticleType_Color2(I(a[0]), I(a[1]), I(a[2])); }
// Registered twice, as part_type_color3 and as part_type_color, so a change here alters both
// names.
void F_PartTypeColor3(ARGS) { NO_RESULT; ParticleType_Color3(I(a[0]), I(a[1]), I(a[2]), I(a[3])); }
void F_PartTypeAlpha1(ARGS) { NO_RESULT; ParticleType_Alpha1(I(a[0]), R(a[1])); }
void F_PartTypeAlpha2(ARGS) { NO_RESULT; ParticleType_Alpha2(I(a[0]), R(a[1]), R(a[2])); }
// Also serves two names, part_type_alpha3 and part_type_alpha. The three alphas stay fractional,
// while the colours above are rounded to whole numbers.
void F_PartTypeAlpha3(ARGS) { NO_RESULT; ParticleType_Alpha3(I(a[0]), R(a[1]), R(a[2]), R(a[3])); }
void F_PartTypeBlend(ARGS) { NO_RESULT; ParticleType_Blend(I(a[0]), B(a[1])); }

void F_PartSystemCreate(ARGS) { (void)a; RESULT(ParticleSystem_Create()); }
void F_PartSystemDestroy(ARGS) { NO_RESULT; ParticleSystem_Destroy(I(a[0])); }
void F_PartSystemExists(ARGS) { RESULT(ParticleSystem_Exists(I(a[0])) ? 1 : 0); }
void F_PartSystemClear(ARGS) { NO_RESULT; ParticleSystem_Clear(I(a[0])); }
void F_PartSystemDrawOrder(ARGS) { NO_RESULT; ParticleSystem_DrawOrder(I(a[0]), B(a[1])); }
// Depth is narrowed to a float, the type in which the depth queries compare and
// ParticleSystem_DrawAtDepth matches within 0.01.
void F_PartSystemDepth(ARGS) { NO_RESULT; ParticleSystem_Depth(I(a[0]), R(a[1])); }
void F_PartSystemPosition(ARGS) { NO_RESULT; ParticleSystem_Position(I(a[0]), R(a[1]), R(a[2])); }
void F_PartSystemAutomaticUpdate(ARGS) { NO_RESULT; ParticleSystem_AutomaticUpdate(I(a[0]), B(a[1])); }
void F_PartSystemAutomaticDraw(ARGS) { NO_RESULT; ParticleSystem_AutomaticDraw(I(a[0]), B(a[1])); }
void F_PartSystemUpdate(ARGS) { NO_RESULT; ParticleSystem_Update(I(a[0])); }
// Calls the same ParticleSystem_Draw that drawing by depth uses. That function does not look at
// automaticDraw, so a system drawn automatically and through this call is drawn twice.
void F_PartSystemDrawit(ARGS) { NO_RESULT; ParticleSystem_Draw(I(a[0])); }
// The position keeps its fraction, while the system index and the last two arguments are rounded.
// The colour variant below adds a sixth argument, also rounded.
void F_PartParticlesCreate(ARGS) {
  NO_RESULT;
  ParticleSystem_CreateParticles(I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4]));
}
void F_PartParticlesCreateColor(ARGS) {
  NO_RESULT;
  ParticleSystem_CreateParticlesColour(I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4]), I(a[5]));
}
void F_PartParticlesClear(ARGS) { NO_RESULT; ParticleSystem_ClearParticles(I(a[0])); }
void F_PartParticlesCount(ARGS) { RESULT(ParticleSystem_ParticleCount(I(a[0]))); }

// The same five built-ins for each kind of part.
#define PART_BUILTINS(Name, Prefix)                                                          \
  void F_Part##Name##Create(ARGS) { RESULT(Prefix##_Create(I(a[0]))); }                      \
  void F_Part##Name##Destroy(ARGS) { NO_RESULT; Prefix##_Destroy(I(a[0]), I(a[1])); }        \
  void F_Part##Name##DestroyAll(ARGS) { NO_RESULT; Prefix##_DestroyAll(I(a[0])); }           \
  void F_Part##Name##Exists(ARGS) { RESULT(Prefix##_Exists(I(a[0]), I(a[1])) ? 1 : 0); }     \
  void F_Part##Name##Clear(ARGS) { NO_RESULT; Prefix##_Clear(I(a[0]), I(a[1])); }
// These five lines define 25 wrappers; this one yields F_PartEmitterCreate, F_PartEmitterDestroy
// and so on. Create and DestroyAll take just the system index, the other three the system and then
// the part. Those names appear nowhere else but in kFunctions, so a search for a definition ends
// at the macro.
PART_BUILTINS(Emitter, ParticleEmitter)
PART_BUILTINS(Attractor, ParticleAttractor)
PART_BUILTINS(Destroyer, ParticleDestroyer)
PART_BUILTINS(Deflector, ParticleDeflector)
PART_BUILTINS(Changer, ParticleChanger)
#undef PART_BUILTINS

void F_PartEmitterRegion(ARGS) {
  NO_RESULT;
  // Eight arguments: system and emitter, four fractional bounds, then two whole-number selectors.
  // The destroyer and changer regions take one selector, and the deflector region none.
  ParticleEmitter_Region(I(a[0]), I(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), I(a[6]), I(a[7]));
}
// Burst and stream read their four arguments alike, all rounded, so a fractional last argument
// such as 0.4 arrives as 0.
void F_PartEmitterBurst(ARGS) { NO_RESULT; ParticleEmitter_Burst(I(a[0]), I(a[1]), I(a[2]), I(a[3])); }
void F_PartEmitterStream(ARGS) { NO_RESULT; ParticleEmitter_Stream(I(a[0]), I(a[1]), I(a[2]), I(a[3])); }
void F_PartAttractorPosition(ARGS) { NO_RESULT; ParticleAttractor_Position(I(a[0]), I(a[1]), R(a[2]), R(a[3])); }
// The fifth argument is a whole number and the sixth a flag, so swapping them would still compile
// but change how both are read.
void F_PartAttractorForce(ARGS) {
  NO_RESULT;
  ParticleAttractor_Force(I(a[0]), I(a[1]), R(a[2]), R(a[3]), I(a[4]), B(a[5]));
}
void F_PartDestroyerRegion(ARGS) {
  NO_RESULT;
  ParticleDestroyer_Region(I(a[0]), I(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), I(a[6]));
}
void F_PartDeflectorRegion(ARGS) {
  NO_RESULT;
  ParticleDeflector_Region(I(a[0]), I(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]));
}
void F_PartDeflectorKind(ARGS) { NO_RESULT; ParticleDeflector_Kind(I(a[0]), I(a[1]), I(a[2])); }
// The last argument is fractional here, while the kind wrapper above rounds its own.
void F_PartDeflectorFriction(ARGS) { NO_RESULT; ParticleDeflector_Friction(I(a[0]), I(a[1]), R(a[2])); }
void F_PartChangerRegion(ARGS) {
  NO_RESULT;
  ParticleChanger_Region(I(a[0]), I(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), I(a[6]));
}
void F_PartChangerKind(ARGS) { NO_RESULT; ParticleChanger_Kind(I(a[0]), I(a[1]), I(a[2])); }
// The first two arguments choose the system and the changer; the last two are also rounded, as
// type indices are elsewhere.
void F_PartChangerTypes(ARGS) { NO_RESULT; ParticleChanger_Types(I(a[0]), I(a[1]), I(a[2]), I(a[3])); }

// Below and above share Effect_Create and differ in its leading flag alone, true meaning below.
// Position keeps its fraction; the other three arguments are rounded.
void F_EffectCreateBelow(ARGS) { NO_RESULT; Effect_Create(true, I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4])); }
void F_EffectCreateAbove(ARGS) { NO_RESULT; Effect_Create(false, I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4])); }
void F_EffectClear(ARGS) { NO_RESULT; (void)a; Effect_ClearAll(); }

#undef ARGS
#undef RESULT
#undef NO_RESULT

// The registration order is part of the game-data contract (function ids).
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"part_type_create", F_PartTypeCreate, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1},
    {"part_type_exists", F_PartTypeExists, 1},
    {"part_type_clear", F_PartTypeClear, 1},
    {"part_type_shape", F_PartTypeShape, 2},
    {"part_type_sprite", F_PartTypeSprite, 5},
    {"part_type_size", F_PartTypeSize, 5},
    {"part_type_scale", F_PartTypeScale, 3},
    {"part_type_life", F_PartTypeLife, 3},
    {"part_type_step", F_PartTypeStep, 3},
    {"part_type_death", F_PartTypeDeath, 3},
    {"part_type_speed", F_PartTypeSpeed, 5},
    {"part_type_direction", F_PartTypeDirection, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6},
    {"part_type_gravity", F_PartTypeGravity, 3},
    {"part_type_color_mix", F_PartTypeColorMix, 3},
    {"part_type_color_rgb", F_PartTypeColorRgb, 7},
    {"part_type_color_hsv", F_PartTypeColorHsv, 7},
    {"part_type_color1", F_PartTypeColor1, 2},
    {"part_type_color2", F_PartTypeColor2, 3},
    {"part_type_color3", F_PartTypeColor3, 4},
    {"part_type_color", F_PartTypeColor3, 4},
    {"part_type_alpha1", F_PartTypeAlpha1, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4},
    {"part_type_alpha", F_PartTypeAlpha3, 4},
    {"part_type_blend", F_PartTypeBlend, 2},
    {"part_system_create", F_PartSystemCreate, 0},
    {"part_system_destroy", F_PartSystemDestroy, 1},
    {"part_system_exists", F_PartSystemExists, 1},
    {"part_system_clear", F_PartSystemClear, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2},
    {"part_system_depth", F_PartSystemDepth, 2},
    {"part_system_position", F_PartSystemPosition, 3},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},
    {"part_system_update", F_PartSystemUpdate, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1},
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_color", F_PartParticlesCreateColor, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
    {"part_emitter_create", F_PartEmitterCreate, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4},
    {"part_attractor_create", F_PartAttractorCreate, 1},
    {"part_attractor_destroy", F_PartAttractorDestroy, 2},
    {"part_attractor_destroy_all", F_PartAttractorDestroyAll, 1},
    {"part_attractor_exists", F_PartAttractorExists, 2},
    {"part_attractor_clear", F_PartAttractorClear, 2},
    {"part_attractor_position", F_PartAttractorPosition, 4},
    {"part_attractor_force", F_PartAttractorForce, 6},
    {"part_destroyer_create", F_PartDestroyerCreate, 1},
    {"part_destroyer_destroy", F_PartDestroyerDestroy, 2},
    {"part_destroyer_destroy_all", F_PartDestroyerDestroyAll, 1},
    {"part_destroyer_exists", F_PartDestroyerExists, 2},
    {"part_destroyer_clear", F_PartDestroyerClear, 2},
    {"part_destroyer_region", F_PartDestroyerRegion, 7},
    {"part_deflector_create", F_PartDeflectorCreate, 1},
    {"part_deflector_destroy", F_PartDeflectorDestroy, 2},
    {"part_deflector_destroy_all", F_PartDeflectorDestroyAll, 1},
    {"part_deflector_exists", F_PartDeflectorExists, 2},
    {"part_deflector_clear", F_PartDeflectorClear, 2},
    {"part_deflector_region", F_PartDeflectorRegion, 6},
    {"part_deflector_kind", F_PartDeflectorKind, 3},
    {"part_deflector_friction", F_PartDeflectorFriction, 3},
    {"part_changer_create", F_PartChangerCreate, 1},
    {"part_changer_destroy", F_PartChangerDestroy, 2},
    {"part_changer_destroy_all", F_PartChangerDestroyAll, 1},
    {"part_changer_exists", F_PartChangerExists, 2},
    {"part_changer_clear", F_PartChangerClear, 2},
    {"part_changer_region", F_PartChangerRegion, 7},
    {"part_changer_kind", F_PartChangerKind, 3},
    {"part_changer_types", F_PartChangerTypes, 4},
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};
// Catches a row added or lost, but not two rows swapped, which would shift function ids just as
// badly. The 82 names lead to 80 wrappers, because part_type_color and part_type_alpha are second
// names.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 82);

}  // namespace

// The one function here with external linkage; the wrappers and the table are reached through this
// registration. It passes the array itself, so the row count travels with its type.
void InitParticleFunctions() {
  Builtin_RegisterAll(kFunctions);
}
