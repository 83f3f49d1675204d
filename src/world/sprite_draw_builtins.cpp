/*
 * Turns script calls that draw sprites and backgrounds into calls on the picture drawing layer.
 * Each built-in checks its argument count, resolves the first argument to a sprite or background,
 * narrows the rest to floats and colours, and hands one picture to a Picture_Draw form. Sprite
 * forms mostly share one look-up that also settles the frame, while background forms share another
 * that has no frame to settle. A resource that does not exist is reported and nothing is drawn.
 * The two native entry points at the end take plain values and make their own existence checks.
 */
#include "world/sprite_draw_builtins.h"

#include <cmath>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"
#include "data/background.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/picture_draw.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

// The blend for the stretched, part and tiled forms that take no colour argument; they pair it
// with the current draw alpha.
constexpr uint32_t kWhite = 0xFFFFFF;

// Reads the real member without looking at the value's kind. Narrowing to float keeps whole
// numbers exact only up to 2^24.
float R(const ScriptValue& v) { return static_cast<float>(v.real); }
// Goes through a signed integer, so -1 becomes 0xFFFFFFFF.
uint32_t C(const ScriptValue& v) { return static_cast<uint32_t>(qv::RoundToInt32(v.real)); }

// A frame below 0 or past the int range (rare): the floor, or the instance's for a negative one.
[[gnu::noinline]] int32_t OtherFrame(CInstance* self, float f) {
  // Floor, not truncation, decides what counts as negative: -0.25 becomes -1 and so takes the
  // instance's frame, where truncation would give frame 0.
  int32_t sub = qv::SaturateToInt<int32_t>(std::floor(f));
  // With image_index at 2.7 the result is 2. Without an instance the negative frame is passed on
  // as it is.
  if (sub < 0 && self != nullptr) sub = qv::SaturateToInt<int32_t>(std::floor(self->image_index));
  return sub;
}

// The sprite of the first argument and the frame of the second: a negative frame takes the
// calling instance's. Null after reporting a sprite that does not exist. Inlined: it is most of
// what a draw_sprite call does above the draw.
[[gnu::always_inline]] inline const CSprite* SpriteAndFrame(CInstance* self, const ScriptValue* a, int32_t* frame) {
  // Truncated, whereas a background index is rounded: 2.7 names sprite 2 but background 3.
  int32_t sprite = qv::TruncToInt32(a[0].real);
  // The range check must follow the narrowing: 2147483647 becomes 2147483648.0f as a float, fails
  // the check and is saturated in OtherFrame instead of overflowing the plain cast.
  const float f = static_cast<float>(a[1].real);
  // A frame from 0 up (nearly every draw) is its own floor.
  *frame = f >= 0 && f < 2147483648.0f ? static_cast<int32_t>(f) : OtherFrame(self, f);
  const CSprite* s = Sprite_Data(sprite);  // null for an index out of range or a deleted sprite
  if (s == nullptr) Error_ReportRuntime("Trying to draw non-existing sprite.", false);
  return s;
}

// The tiled forms cover the current room; with no room, as draw_surface_tiled, nothing.
DrawRect RoomArea() {
  const CRoom* room = Room_Current();
  if (room == nullptr) return DrawRect{};
  return DrawRect{0, 0, static_cast<float>(room->width), static_cast<float>(room->height)};
}

// The four corner colours of the general forms, from four consecutive arguments.
void Colours(const ScriptValue* a, uint32_t out[4]) {
  // Reads a[0] to a[3] unchecked, so the caller's argument count must already cover all four.
  for (int i = 0; i < 4; ++i) out[i] = C(a[i]);
}

// The background of the first argument (rounded), or null after reporting one that does not exist.
const CBackground* BackgroundToDraw(const ScriptValue* a) {
  const int32_t index = qv::RoundToInt32(a[0].real);
  if (!Background_Exists(index)) {
    Error_ReportRuntime("Trying to draw non-existing background.", false);
    return nullptr;
  }
  // Reached only for an index that exists, so callers need to test just for the null returned
  // above.
  return Background_Data(index);
}

// The result value and the other instance stay unnamed because no form here uses them; the result
// is left as the caller set it.
#define ARGS ScriptValue&, CInstance* self, CInstance*, int argc, ScriptValue* a

void F_DrawSelf(ScriptValue&, CInstance* self, CInstance*, int, ScriptValue*) { Native_DrawSelf(self); }

void F_DrawSprite(ARGS) {
  int32_t frame;
  // A short call returns silently, before any argument is read. The same guard opens each form
  // that takes arguments.
  if (argc < 4) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame)) Picture_DrawSimple(s->FramePicture(frame), R(a[2]), R(a[3]));
}

void F_DrawSpriteExt(ARGS) {
  int32_t frame;
  if (argc < 9) return;
  // After sprite and frame come position, the two scales, angle, colour and alpha, the same order
  // Native_DrawSelf takes from an instance.
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_Draw(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), C(a[7]), R(a[8]));
}

void F_DrawSpriteStretched(ARGS) {
  int32_t frame;
  if (argc < 6) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawStretched(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), kWhite, GR_GetDrawAlpha());
}

void F_DrawSpriteStretchedExt(ARGS) {
  int32_t frame;
  if (argc < 8) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawStretched(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), C(a[6]), R(a[7]));
}

void F_DrawSpritePart(ARGS) {
  int32_t frame;
  if (argc < 8) return;
  // The fixed 1, 1 stands where the extended form passes a[8] and a[9] as scales.
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawPart(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), 1, 1, kWhite,
                     GR_GetDrawAlpha());
}

void F_DrawSpritePartExt(ARGS) {
  int32_t frame;
  if (argc < 12) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawPart(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]),
                     C(a[10]), R(a[11]));
}

// The frame is only truncated here: a negative one wraps round the frames like any other.
void F_DrawSpritePos(ARGS) {
  (void)self;
  if (argc < 11) return;
  // Does not use SpriteAndFrame, so frame -1 stays -1 here instead of becoming the calling
  // instance's frame, and -0.5 truncates to 0.
  const int32_t sprite = qv::TruncToInt32(a[0].real);
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  float corners[8];
  // Arguments 2 to 9 are the corner numbers in call order, which leaves a[10] for alpha.
  for (int i = 0; i < 8; ++i) corners[i] = R(a[2 + i]);
  Picture_DrawPos(Sprite_Data(sprite)->FramePicture(qv::TruncToInt32(a[1].real)), corners, R(a[10]));
}

void F_DrawSpriteGeneral(ARGS) {
  int32_t frame;
  if (argc < 16) return;
  if (const CSprite* s = SpriteAndFrame(self, a, &frame)) {
    uint32_t colours[4];
    // Colours occupy arguments 11 to 14 and alpha is 15, hence the guard of 16.
    Colours(a + 11, colours);
    Picture_DrawGeneral(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]),
                        R(a[10]), colours, R(a[15]));
  }
}

void F_DrawSpriteTiled(ARGS) {
  int32_t frame;
  if (argc < 4) return;
  // Passed by address below, so it has to stay a local that outlives the draw call.
  const DrawRect area = RoomArea();
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawTiled(s->FramePicture(frame), R(a[2]), R(a[3]), 1, 1, true, true, kWhite, GR_GetDrawAlpha(), &area);
}

void F_DrawSpriteTiledExt(ARGS) {
  int32_t frame;
  if (argc < 8) return;
  const DrawRect area = RoomArea();
  if (const CSprite* s = SpriteAndFrame(self, a, &frame))
    Picture_DrawTiled(s->FramePicture(frame), R(a[2]), R(a[3]), R(a[4]), R(a[5]), true, true, C(a[6]), R(a[7]), &area);
}

#undef ARGS
// Redefined without a name for the calling instance: a background has no frame to borrow from it.
// With no frame argument either, each argument after the first sits one place lower than in the
// matching sprite form, and each count is one smaller.
#define ARGS ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* a

void F_DrawBackground(ARGS) {
  if (argc < 3) return;
  if (const CBackground* b = BackgroundToDraw(a)) Picture_DrawSimple(b->WholePicture(), R(a[1]), R(a[2]));
}

void F_DrawBackgroundExt(ARGS) {
  if (argc < 8) return;
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_Draw(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), C(a[6]), R(a[7]));
}

void F_DrawBackgroundStretched(ARGS) {
  if (argc < 5) return;
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawStretched(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), kWhite, GR_GetDrawAlpha());
}

void F_DrawBackgroundStretchedExt(ARGS) {
  if (argc < 7) return;
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawStretched(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), R(a[6]));
}

void F_DrawBackgroundPart(ARGS) {
  if (argc < 7) return;
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawPart(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), 1, 1, kWhite,
                     GR_GetDrawAlpha());
}

void F_DrawBackgroundPartExt(ARGS) {
  if (argc < 11) return;
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawPart(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), C(a[9]),
                     R(a[10]));
}

void F_DrawBackgroundGeneral(ARGS) {
  if (argc < 15) return;
  if (const CBackground* b = BackgroundToDraw(a)) {
    uint32_t colours[4];
    // Colours are arguments 10 to 13 and alpha is 14, one lower than in the sprite form.
    Colours(a + 10, colours);
    Picture_DrawGeneral(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]),
                        R(a[9]), colours, R(a[14]));
  }
}

void F_DrawBackgroundTiled(ARGS) {
  if (argc < 3) return;
  const DrawRect area = RoomArea();
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawTiled(b->WholePicture(), R(a[1]), R(a[2]), 1, 1, true, true, kWhite, GR_GetDrawAlpha(), &area);
}

void F_DrawBackgroundTiledExt(ARGS) {
  if (argc < 7) return;
  const DrawRect area = RoomArea();
  if (const CBackground* b = BackgroundToDraw(a))
    Picture_DrawTiled(b->WholePicture(), R(a[1]), R(a[2]), R(a[3]), R(a[4]), true, true, C(a[5]), R(a[6]), &area);
}

#undef ARGS

// Each count equals the argc guard inside its function, so change the two together.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
};

}  // namespace

// One flag covers the whole table, so a function that could run script code does not belong in it.
void InitSpriteDrawFunctions() {
  // Drawing reads an instance at most and runs no script code.
  Builtin_RegisterAll(kFunctions, BUILTIN_RUNS_NO_CODE);
}

void Native_DrawSelf(CInstance* i) {
  if (i == nullptr) return;
  // The check has to come first, because Sprite_Data gives null for a missing sprite and its
  // result is used directly below.
  if (!Sprite_Exists(i->sprite_index)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  // The frame is floored: 2.9 draws frame 2 and -0.3 gives -1.
  Picture_Draw(Sprite_Data(i->sprite_index)->FramePicture(qv::SaturateToInt<int32_t>(std::floor(i->image_index))),
               i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, static_cast<uint32_t>(i->image_blend),
               i->image_alpha);
}

void Native_DrawSpriteExt(CInstance* inst, int sprite, int subimage, float x, float y, float xscale, float yscale,
                          float rotation, int colour, float alpha) {
  // Truncates where the script form floors: an image_index of -0.5 gives frame 0 here but -1
  // there. With no instance a negative subimage goes through unchanged.
  if (subimage < 0 && inst != nullptr) subimage = qv::TruncToInt32(inst->image_index);
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  Picture_Draw(Sprite_Data(sprite)->FramePicture(subimage), x, y, xscale, yscale, rotation, static_cast<uint32_t>(colour),
               alpha);
}
