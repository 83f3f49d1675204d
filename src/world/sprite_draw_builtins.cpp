#include "world/sprite_draw_builtins.h"

#include <cmath>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/script_value.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "world/instance.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

float R(const ScriptValue& v) { return static_cast<float>(v.real); }
uint32_t C(const ScriptValue& v) { return static_cast<uint32_t>(qv::RoundToInt32(v.real)); }

// The sprite of the first argument and the frame of the second: a negative frame takes the
// calling instance's. Null after reporting a sprite that does not exist.
const CSprite* SpriteAndFrame(CInstance* self, const ScriptValue* a, int32_t* frame) {
  int32_t sprite = qv::TruncToInt32(a[0].real);
  int32_t sub = qv::SaturateToInt<int32_t>(std::floor(static_cast<float>(a[1].real)));
  if (sub < 0 && self != nullptr) sub = qv::SaturateToInt<int32_t>(std::floor(self->image_index));
  *frame = sub;
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return nullptr;
  }
  return Sprite_Data(sprite);
}

#define ARGS ScriptValue&, CInstance* self, CInstance*, int argc, ScriptValue* a

void F_DrawSelf(ScriptValue&, CInstance* self, CInstance*, int, ScriptValue*) { Native_DrawSelf(self); }

void F_DrawSprite(ARGS) {
  int32_t frame;
  if (argc < 4) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame)) s->DrawSimple(frame, R(a[2]), R(a[3]));
}

void F_DrawSpriteExt(ARGS) {
  int32_t frame;
  if (argc < 9) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    s->Draw(frame, R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), C(a[7]), R(a[8]));
}

void F_DrawSpriteStretched(ARGS) {
  int32_t frame;
  if (argc < 6) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    s->DrawStretched(frame, R(a[2]), R(a[3]), R(a[4]), R(a[5]), kWhite, GR_GetDrawAlpha());
}

void F_DrawSpriteStretchedExt(ARGS) {
  int32_t frame;
  if (argc < 8) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    s->DrawStretched(frame, R(a[2]), R(a[3]), R(a[4]), R(a[5]), C(a[6]), R(a[7]));
}

void F_DrawSpritePart(ARGS) {
  int32_t frame;
  if (argc < 8) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    s->DrawPart(frame, R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), 1, 1, kWhite, GR_GetDrawAlpha());
}

void F_DrawSpritePartExt(ARGS) {
  int32_t frame;
  if (argc < 12) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    s->DrawPart(frame, R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]), C(a[10]), R(a[11]));
}

#undef ARGS

struct Entry {
  const char* name;
  BuiltinRoutine routine;
  int argCount;
};

constexpr Entry kFunctions[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
};

}  // namespace

void InitSpriteDrawFunctions() {
  for (const Entry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}

void Native_DrawSelf(CInstance* i) {
  if (i == nullptr) return;
  if (!Sprite_Exists(i->sprite_index)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  Sprite_Data(i->sprite_index)->Draw(qv::SaturateToInt<int32_t>(std::floor(i->image_index)), i->x, i->y,
                                     i->image_xscale, i->image_yscale, i->image_angle,
                                     static_cast<uint32_t>(i->image_blend), i->image_alpha);
}

void Native_DrawSpriteExt(CInstance* inst, int sprite, int subimage, float x, float y, float xscale, float yscale,
                          float rotation, int colour, float alpha) {
  if (subimage < 0 && inst != nullptr) subimage = qv::TruncToInt32(inst->image_index);
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  Sprite_Data(sprite)->Draw(subimage, x, y, xscale, yscale, rotation, static_cast<uint32_t>(colour), alpha);
}
